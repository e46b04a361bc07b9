#include "orvald/internal/du/tree_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/list_folder.h"
#include "common/nul.h"
#include "common/path.h"
#include "common/processors.h"
#include "common/status.h"
#include "common/stop.h"
#include "common/work_queue.h"

namespace orvald::du {
namespace {

struct LinkKey {
  dev_t dev;
  dev_t rdev;
  ino_t ino;

  bool operator==(const LinkKey&) const = default;

  template <typename H>
  friend H AbslHashValue(H h, const LinkKey& key) {
    return H::combine(std::move(h), key.dev, key.rdev, key.ino);
  }
};

// A file with more than one hard link: counted the first time its key shows up.
struct LinkedFile {
  LinkKey key;
  uint64_t size;
};

// A worker merges its hard-linked files into the walk's set once this many have piled up, so
// a tree full of hard links cannot swell what a worker holds.
constexpr size_t kLinkedPerMerge = 1024;

std::string TrimTrailingSlashes(absl::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// SizePolicy::kFailOnAnyError: the folders are listed by many workers at once, each adding
// up what it finds on its own and taking the lock only for errors and for hard links.
class DiskUsage {
 public:
  explicit DiskUsage(std::stop_token stop)
      : threads_(2 * common::Processors()),
        stop_(std::move(stop)),
        found_(threads_) {}

  absl::StatusOr<uint64_t> Measure(std::string top) {
    queue_.Push(Folder{std::move(top), true});
    queue_.Run(
        threads_, [this](size_t worker, Folder& folder) { Visit(folder, found_[worker]); }, stop_);
    uint64_t total = 0;
    for (Found& found : found_) {
      total += found.bytes;
      Merge(found);
    }
    if (stop_.stop_requested()) return common::StoppingError();
    if (!errors_.empty()) {
      return common::Error(absl::StrCat("errors: [", absl::StrJoin(errors_, " "), "]"));
    }
    return total + linked_bytes_;
  }

 private:
  struct Folder {
    std::string path;
    bool top = false;  // not yet examined: it may be no folder at all
  };
  using Queue = common::WorkQueue<Folder>;

  // What one worker has found. Sizes of files with a single link are summed right away; only
  // hard-linked files are kept one by one. A cache line each, as the workers write them all
  // the time.
  struct alignas(64) Found {
    uint64_t bytes = 0;
    std::vector<LinkedFile> linked;
  };

  void Add(const struct stat& st, Found& found) {
    const auto size = static_cast<uint64_t>(st.st_size);
    if (st.st_nlink == 1) {
      found.bytes += size;
      return;
    }
    found.linked.push_back({{st.st_dev, st.st_rdev, st.st_ino}, size});
    if (found.linked.size() >= kLinkedPerMerge) Merge(found);
  }

  void Merge(Found& found) {
    std::lock_guard lock(mu_);
    for (const LinkedFile& file : found.linked) {
      if (seen_.insert(file.key).second) linked_bytes_ += file.size;
    }
    found.linked.clear();
  }

  void Fail(std::string error) {
    std::lock_guard lock(mu_);
    errors_.push_back(std::move(error));
  }

  void Visit(const Folder& folder, Found& found) {
    if (folder.top) {
      struct stat st;
      if (lstat(folder.path.c_str(), &st) != 0) {
        Fail(absl::StrCat("lstat ", folder.path, ": ", common::ErrnoText(errno)));
        return;
      }
      if (S_ISREG(st.st_mode)) Add(st, found);
      if (!S_ISDIR(st.st_mode)) return;
    }
    List(folder.path, found);
  }

  // Adds the regular files of `dir` to `found` and queues its sub-folders.
  void List(const std::string& dir, Found& found) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      Fail(absl::StrCat(dir, ": ", common::ErrnoText(errno)));
      return;
    }
    const int err = common::ForEachEntry(fd, [&](const char* name, unsigned char type) {
      if (stop_.stop_requested()) return false;
      // The entry type spares a status call for folders and for what is never counted
      // (links, devices, sockets, pipes). File systems that do not know it say DT_UNKNOWN.
      switch (type) {
        case DT_DIR:
          queue_.Push(Folder{common::JoinPath(dir, name)});
          return true;
        case DT_REG:
        case DT_UNKNOWN:
          break;
        default:
          return true;
      }
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(absl::StrCat("lstat ", common::JoinPath(dir, name), ": ", common::ErrnoText(errno)));
      } else if (S_ISREG(st.st_mode)) {
        Add(st, found);
      } else if (S_ISDIR(st.st_mode)) {
        queue_.Push(Folder{common::JoinPath(dir, name)});
      }
      return true;
    });
    if (err != 0) Fail(absl::StrCat(dir, ": ", common::ErrnoText(err)));
    close(fd);
  }

  const size_t threads_;
  const std::stop_token stop_;
  // Last in, first out: the newest sub-folders are probably still in the cache, and the queue
  // stays short on wide trees.
  Queue queue_{Queue::kNewestFirst};
  std::vector<Found> found_;  // one per worker

  std::mutex mu_;
  std::vector<std::string> errors_;  // in the order they arrived; guarded by mu_
  absl::flat_hash_set<LinkKey> seen_;  // guarded by mu_
  uint64_t linked_bytes_ = 0;          // guarded by mu_
};

// SizePolicy::kSkipUnreadable and kStopAtFirstError: one thread, depth first. Each path is
// examined when its turn comes, so with sorted listings the entries are met in lexical order.
absl::StatusOr<uint64_t> EntrySizes(const std::string& path, SizePolicy policy,
                                    const std::stop_token& stop) {
  const bool stop_at_error = policy == SizePolicy::kStopAtFirstError;
  uint64_t total = 0;
  absl::Status error;
  common::WorkQueue<std::string> queue(common::WorkQueue<std::string>::kNewestFirst);
  queue.Push(path);
  std::vector<common::FolderEntry> entries;
  queue.Run(
      1,
      [&](size_t, std::string& entry) {
        if (!error.ok()) return;
        struct stat st;
        if (lstat(entry.c_str(), &st) != 0) {
          if (stop_at_error) error = common::PathError("lstat", entry, errno);
          return;
        }
        if (!S_ISDIR(st.st_mode)) {
          total += static_cast<uint64_t>(st.st_size);
          return;
        }
        // Sorted and whole when the walk stops at errors; as read and in part otherwise.
        entries.clear();
        std::string dir = entry;
        if (stop_at_error) {
          dir = common::JoinPath(entry, ".");
          absl::StatusOr<std::vector<common::FolderEntry>> sorted = common::ReadDir(dir);
          if (!sorted.ok()) return;
          entries = std::move(*sorted);
        } else {
          (void)common::ListFolder(dir, &entries);
        }
        // Newest first: queued backwards, the first entry is the next one examined.
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
          queue.Push(common::JoinPath(dir, e->name));
        }
      },
      stop);
  if (!error.ok()) return error;
  return total;
}

}  // namespace

absl::StatusOr<uint64_t> TreeSize(absl::string_view path, SizePolicy policy,
                                  std::stop_token stop) {
  if (common::HoldsNul(path)) return common::NulError("measure", path);
  absl::StatusOr<uint64_t> size = policy == SizePolicy::kFailOnAnyError
                                      ? DiskUsage(stop).Measure(TrimTrailingSlashes(path))
                                      : EntrySizes(std::string(path), policy, stop);
  if (size.ok() && stop.stop_requested()) return common::StoppingError();
  return size;
}

}  // namespace orvald::du

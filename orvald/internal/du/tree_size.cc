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
#include "common/open_folder.h"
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
    queue_.Push(Folder{{std::move(top), nullptr}, true});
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
    common::PendingFolder folder;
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

  void Visit(Folder& item, Found& found) {
    const std::string& dir = item.folder.path;
    if (item.top) {
      struct stat st;
      if (lstat(dir.c_str(), &st) != 0) {
        Fail(absl::StrCat("lstat ", dir, ": ", common::ErrnoText(errno)));
        return;
      }
      if (S_ISREG(st.st_mode)) Add(st, found);
      if (!S_ISDIR(st.st_mode)) return;
    }
    const int fd = item.folder.Open(O_NOFOLLOW);
    if (fd < 0) {
      Fail(absl::StrCat(dir, ": ", common::ErrnoText(errno)));
      return;
    }
    List(dir, std::make_shared<const common::OpenFolder>(fd), found);
  }

  // Adds the regular files of the folder `dir`, open as `folder`, to `found` and queues its
  // sub-folders.
  void List(const std::string& dir, const std::shared_ptr<const common::OpenFolder>& folder,
            Found& found) {
    const int fd = folder->fd();
    const int err = common::ForEachEntry(fd, [&](const char* name, unsigned char type) {
      if (stop_.stop_requested()) return false;
      // The entry type spares a status call for folders and for what is never counted
      // (links, devices, sockets, pipes). File systems that do not know it say DT_UNKNOWN.
      switch (type) {
        case DT_DIR:
          queue_.Push(Folder{{common::JoinPath(dir, name), folder}});
          return true;
        case DT_REG:
        case DT_UNKNOWN:
          break;
        default:
          return true;
      }
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int cause = errno;
        Fail(absl::StrCat("lstat ", common::JoinPath(dir, name), ": ", common::ErrnoText(cause)));
      } else if (S_ISREG(st.st_mode)) {
        Add(st, found);
      } else if (S_ISDIR(st.st_mode)) {
        queue_.Push(Folder{{common::JoinPath(dir, name), folder}});
      }
      return true;
    });
    if (err != 0) Fail(absl::StrCat(dir, ": ", common::ErrnoText(err)));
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

// SizePolicy::kSkipUnreadable and kStopAtFirstError: one thread, depth first.
//
// Every entry of a folder is examined when the folder is listed, with the folder still open;
// only its sub-folders are queued, to be opened from it in their turn. For kStopAtFirstError
// the listing is sorted, and an entry whose status cannot be read is queued too, in its place,
// as the error it gave: it is met only once everything before it in lexical order has been
// walked, so the error that ends the walk is the first one in that order. The entries after it
// in its folder no longer matter and are not examined.
class EntrySizes {
 public:
  EntrySizes(SizePolicy policy, const std::stop_token& stop)
      : stop_at_error_(policy == SizePolicy::kStopAtFirstError), stop_(stop) {}

  absl::StatusOr<uint64_t> Measure(const std::string& path) {
    queue_.Push(Item{{path, nullptr}, true, {}});
    queue_.Run(1, [this](size_t, Item& item) { Visit(item); }, stop_);
    if (!error_.ok()) return error_;
    return total_;
  }

 private:
  // A folder to list, or the error of an entry reached in its turn.
  struct Item {
    common::PendingFolder folder;
    bool top = false;  // not yet examined: it may be no folder at all
    absl::Status error;
  };
  using Queue = common::WorkQueue<Item>;

  void Visit(Item& item) {
    if (!error_.ok()) return;
    if (!item.error.ok()) {
      error_ = std::move(item.error);
      return;
    }
    if (item.top) {
      struct stat st;
      if (lstat(item.folder.path.c_str(), &st) != 0) {
        if (stop_at_error_) error_ = common::PathError("lstat", item.folder.path, errno);
        return;
      }
      if (!S_ISDIR(st.st_mode)) {
        total_ += static_cast<uint64_t>(st.st_size);
        return;
      }
      // Entries below are named as JoinPath names them.
      if (stop_at_error_) item.folder.path = common::JoinPath(item.folder.path, ".");
    }
    // The root opens as lstat saw it (a link named with a trailing slash is followed); no link
    // below it is.
    const int fd = item.folder.Open(item.top ? 0 : O_NOFOLLOW);
    if (fd < 0) return;  // passed over
    List(item.folder.path, std::make_shared<const common::OpenFolder>(fd));
  }

  void List(const std::string& dir, const std::shared_ptr<const common::OpenFolder>& folder) {
    const int fd = folder->fd();
    below_.clear();
    // Adds the entry to the total or queues it; false once nothing after it matters.
    auto examine = [&](const char* name, unsigned char type) {
      // Without errors to report, a folder needs no status call: opening it tells.
      if (type != DT_DIR || stop_at_error_) {
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          const int cause = errno;
          if (!stop_at_error_) return true;
          below_.push_back(
              Item{{}, false, common::PathError("lstat", common::JoinPath(dir, name), cause)});
          return false;
        }
        if (!S_ISDIR(st.st_mode)) {
          total_ += static_cast<uint64_t>(st.st_size);
          return true;
        }
      }
      below_.push_back(Item{{common::JoinPath(dir, name), folder}, false, {}});
      return true;
    };
    if (!stop_at_error_) {
      // As read, and in part when the listing fails part-way.
      (void)common::ForEachEntry(fd, [&](const char* name, unsigned char type) {
        return !stop_.stop_requested() && examine(name, type);
      });
    } else {
      // Sorted, and whole or not at all.
      entries_.clear();
      if (common::ListOpenFolder(fd, &entries_) != 0) return;
      common::SortByName(entries_);
      for (const common::FolderEntry& e : entries_) {
        if (stop_.stop_requested() || !examine(e.name.c_str(), e.type)) break;
      }
    }
    // Newest first: queued backwards, the first of them is the next one taken.
    for (auto it = below_.rbegin(); it != below_.rend(); ++it) queue_.Push(std::move(*it));
  }

  const bool stop_at_error_;
  const std::stop_token& stop_;
  Queue queue_{Queue::kNewestFirst};
  uint64_t total_ = 0;
  absl::Status error_;
  std::vector<Item> below_;                 // what List queues, in lexical order
  std::vector<common::FolderEntry> entries_;  // the listing List sorts
};

}  // namespace

absl::StatusOr<uint64_t> TreeSize(absl::string_view path, SizePolicy policy,
                                  std::stop_token stop) {
  if (common::HoldsNul(path)) return common::NulError("measure", path);
  absl::StatusOr<uint64_t> size = policy == SizePolicy::kFailOnAnyError
                                      ? DiskUsage(stop).Measure(TrimTrailingSlashes(path))
                                      : EntrySizes(policy, stop).Measure(std::string(path));
  if (size.ok() && stop.stop_requested()) return common::StoppingError();
  return size;
}

}  // namespace orvald::du

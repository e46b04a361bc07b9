#include "orvald/internal/du/parallel_du.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/channel.h"
#include "common/path.h"
#include "common/nul.h"
#include "common/status.h"
#include "common/stop.h"

namespace orvald::du {
namespace {

// A file with more than one hard link: the caller counts it the first time its key shows up.
struct LinkedFile {
  dev_t dev;
  dev_t rdev;
  ino_t ino;
  uint64_t size;
};

// What a worker has found since it last sent a result. Sizes of files with a single link are
// summed right away; only hard-linked files travel one by one, so no path and no per-file
// allocation crosses the result queue.
struct Found {
  uint64_t bytes = 0;
  std::vector<LinkedFile> linked;
};

// A worker sends what it has once this many hard-linked files have piled up, so a tree full of
// hard links cannot swell a result.
constexpr size_t kLinkedPerResult = 1024;

// Room for a few hundred directory entries per getdents64 call.
constexpr size_t kListBufferSize = 32 * 1024;

void Add(const struct stat& st, Found& found) {
  const auto size = static_cast<uint64_t>(st.st_size);
  if (st.st_nlink == 1) {
    found.bytes += size;
  } else {
    found.linked.push_back({st.st_dev, st.st_rdev, st.st_ino, size});
  }
}

// One walk of one tree. Start() examines the top path and starts the workers; the results and
// errors channels then carry everything found until the walk closes them: once every folder
// has been listed, the workers send what they still hold and end, and the last one closes.
//
// Folders waiting to be listed sit in `pending_`, which has no bound: a worker hands over all
// sub-folders of a listing at once and never waits for room, so workers cannot all block on
// each other. At most one listing per worker runs at a time. The result and error channels
// are bounded, so a slow consumer holds the workers back.
class Walk {
 public:
  Walk(unsigned processors, std::stop_token stop)
      : worker_count_(2 * processors), stop_(std::move(stop)), results_(4 * processors),
        errors_(8) {}

  ~Walk() { Join(); }

  common::Channel<Found>& results() { return results_; }
  common::Channel<std::string>& errors() { return errors_; }

  void Start(std::string top) {
    struct stat st;
    if (lstat(top.c_str(), &st) != 0) {
      errors_.Send(absl::StrCat("lstat ", top, ": ", common::ErrnoText(errno)));
      Close();
      return;
    }
    if (S_ISREG(st.st_mode)) {
      Found found;
      Add(st, found);
      results_.Send(std::move(found));
    }
    if (!S_ISDIR(st.st_mode)) {
      Close();
      return;
    }
    {
      std::lock_guard lock(mu_);
      pending_.push_back(std::move(top));
      outstanding_ = 1;
      running_ = worker_count_;
    }
    for (unsigned i = 0; i < worker_count_; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error& e) {
        // Fewer workers still finish the walk; none at all would leave the caller waiting.
        bool none;
        {
          std::lock_guard lock(mu_);
          running_ -= worker_count_ - i;
          none = running_ == 0;
        }
        if (none) {
          errors_.Send(absl::StrCat("start walk: ", common::ErrnoText(e.code().value())));
          Close();
        }
        break;
      }
    }
  }

  void Join() {
    for (std::jthread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

 private:
  void Close() {
    results_.Close();
    errors_.Close();
  }

  void Work() {
    std::unique_ptr<char[]> buffer(new char[kListBufferSize]);
    std::vector<std::string> subfolders;
    std::string dir;
    // Sizes add up here across listings and go to the caller when the walk is over (or when
    // enough hard-linked files pile up), so the caller is woken a handful of times per walk
    // rather than once per folder.
    Found found;
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      more_.wait(lock, [this] { return !pending_.empty() || outstanding_ == 0; });
      --idle_;
      if (pending_.empty()) break;  // every folder has been listed
      // Last in, first out: the newest sub-folders are probably still in the cache, and the
      // pending list stays short on wide trees.
      dir = std::move(pending_.back());
      pending_.pop_back();
      lock.unlock();

      List(dir, buffer.get(), found, subfolders);

      lock.lock();
      const size_t added = subfolders.size();
      for (std::string& sub : subfolders) pending_.push_back(std::move(sub));
      subfolders.clear();
      outstanding_ = outstanding_ + added - 1;
      if (outstanding_ == 0) {
        more_.notify_all();
      } else {
        // This worker takes one of them itself.
        for (size_t i = 1; i < added && i <= idle_; ++i) more_.notify_one();
      }
    }
    lock.unlock();
    if (found.bytes != 0 || !found.linked.empty()) results_.Send(std::move(found));
    // The last worker out closes the queues: by then every worker has sent all it found.
    lock.lock();
    if (--running_ == 0) Close();
  }

  // Adds the regular files of `dir` to `found` and appends its sub-folders to `subfolders`.
  void List(const std::string& dir, char* buffer, Found& found,
            std::vector<std::string>& subfolders) {
    // Once stopped, every folder still waiting is taken as empty: the walk drains at once.
    if (stop_.stop_requested()) return;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      errors_.Send(absl::StrCat(dir, ": ", common::ErrnoText(errno)));
      return;
    }
    while (!stop_.stop_requested()) {
      const ssize_t n = getdents64(fd, buffer, kListBufferSize);
      if (n == 0) break;
      if (n < 0) {
        errors_.Send(absl::StrCat(dir, ": ", common::ErrnoText(errno)));
        break;
      }
      for (ssize_t offset = 0; offset < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
          continue;
        }
        // The entry type spares a status call for folders and for what is never counted
        // (links, devices, sockets, pipes). File systems that do not know it say DT_UNKNOWN.
        switch (entry->d_type) {
          case DT_DIR:
            subfolders.push_back(common::JoinPath(dir, name));
            continue;
          case DT_REG:
          case DT_UNKNOWN:
            break;
          default:
            continue;
        }
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          errors_.Send(absl::StrCat("lstat ", common::JoinPath(dir, name), ": ", common::ErrnoText(errno)));
          continue;
        }
        if (S_ISREG(st.st_mode)) {
          Add(st, found);
          if (found.linked.size() >= kLinkedPerResult) {
            results_.Send(std::move(found));
            found = Found();
          }
        } else if (S_ISDIR(st.st_mode)) {
          subfolders.push_back(common::JoinPath(dir, name));
        }
      }
    }
    close(fd);
  }

  const unsigned worker_count_;
  const std::stop_token stop_;
  common::Channel<Found> results_;
  common::Channel<std::string> errors_;

  std::mutex mu_;
  std::condition_variable more_;         // pending_ grew, or the walk ended
  std::vector<std::string> pending_;     // guarded by mu_
  size_t outstanding_ = 0;               // queued or being listed; guarded by mu_
  size_t idle_ = 0;                      // workers waiting on more_; guarded by mu_
  unsigned running_ = 0;                 // workers not yet ended; guarded by mu_
  std::vector<std::jthread> workers_;    // only Start and Join touch it, on the caller's thread
};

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

std::string TrimTrailingSlashes(absl::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

absl::StatusOr<uint64_t> ParallelDu(absl::string_view path, std::stop_token stop) {
  if (common::HoldsNul(path)) return common::NulError("measure", path);
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  Walk walk(processors, stop);

  // The only writer of `errors`; joined before anyone reads it.
  std::vector<std::string> errors;
  std::jthread collector;
  try {
    collector = std::jthread([&walk, &errors] {
      while (std::optional<std::string> error = walk.errors().Receive()) {
        errors.push_back(std::move(*error));
      }
    });
  } catch (const std::system_error& e) {
    return common::Error(absl::StrCat("errors: [start walk: ", common::ErrnoText(e.code().value()), "]"));
  }

  walk.Start(TrimTrailingSlashes(path));

  // The link set belongs to this thread alone. Equal keys mean equal "dev:rdev:ino" texts,
  // so the numbers themselves serve as the key.
  absl::flat_hash_set<LinkKey> seen;
  uint64_t total = 0;
  while (std::optional<Found> found = walk.results().Receive()) {
    total += found->bytes;
    for (const LinkedFile& file : found->linked) {
      if (seen.insert({file.dev, file.rdev, file.ino}).second) total += file.size;
    }
  }
  collector.join();
  walk.Join();

  if (stop.stop_requested()) return common::StoppingError();
  if (!errors.empty()) {
    return common::Error(absl::StrCat("errors: [", absl::StrJoin(errors, " "), "]"));
  }
  return total;
}

}  // namespace orvald::du

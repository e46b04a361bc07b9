#include "orvald/internal/linecount/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "common/status.h"
#include "orvald/internal/linecount/database.h"
#include "orvald/internal/linecount/ignore.h"

namespace orvald::linecount {
namespace {

constexpr const char* kIgnoreFiles[] = {".gitignore", ".ignore"};

bool IsPlainWord(const std::string& pattern) {
  return pattern.find_first_of("\\^$.|?*+()[]{}") == std::string::npos;
}

struct Folder {
  std::string path;
  std::shared_ptr<const IgnoreChain> ignores;
};

// The folders still to list, shared by the walking threads. The walk is over when the queue
// is empty and no thread is listing a folder (which might add more).
class FolderQueue {
 public:
  void Push(Folder folder) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      folders_.push_back(std::move(folder));
    }
    cv_.notify_one();
  }

  // The next folder, or false when the walk is over. A true answer must be followed by Done().
  bool Pop(Folder* folder) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return !folders_.empty() || busy_ == 0; });
    if (folders_.empty()) return false;
    *folder = std::move(folders_.front());
    folders_.pop_front();
    ++busy_;
    return true;
  }

  void Done() {
    std::lock_guard<std::mutex> lock(mu_);
    if (--busy_ == 0 && folders_.empty()) cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Folder> folders_;
  int busy_ = 0;
};

std::string ReadSmallFile(int dir_fd, const char* name, int* err) {
  std::string text;
  int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *err = errno;
    return text;
  }
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *err = errno;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

class Walker {
 public:
  Walker(common::Channel<SourceFileJob>& out, const WalkOptions& options)
      : out_(out), options_(options), db_(Database::Get()) {}

  void Run(Folder root) {
    queue_.Push(std::move(root));
    std::vector<std::jthread> threads;
    for (int i = 0; i < std::max(1, options_.threads); ++i) {
      threads.emplace_back([this] {
        Folder folder;
        while (queue_.Pop(&folder)) {
          List(folder);
          queue_.Done();
        }
      });
    }
  }

  // Sends `path` as a job when it is a countable file.
  void Consider(std::string path, absl::string_view name, int64_t size) {
    absl::Span<const Language* const> candidates = db_.Candidates(name);
    if (candidates.empty()) return;
    SourceFileJob job;
    job.name = std::string(name);
    job.path = std::move(path);
    job.size = size;
    job.candidates = candidates;
    out_.Send(std::move(job));
  }

 private:
  void Report(absl::Status status) {
    if (options_.report) options_.report(status);
  }

  void List(const Folder& folder) {
    int dir_fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
      Report(common::Error(absl::StrCat(folder.path, ": ", common::ErrnoText(errno))));
      return;
    }
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr) {
      Report(common::Error(absl::StrCat(folder.path, ": ", common::ErrnoText(errno))));
      close(dir_fd);
      return;
    }

    // This folder's ignore files apply to everything in it, so read them first.
    std::shared_ptr<const IgnoreChain> ignores = folder.ignores;
    for (const char* name : kIgnoreFiles) {
      struct stat st;
      if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      int err = 0;
      std::string text = ReadSmallFile(dir_fd, name, &err);
      if (err != 0) {
        Report(common::Error(absl::StrCat(folder.path, "/", name, ": ", common::ErrnoText(err))));
        continue;
      }
      auto chain = std::make_shared<IgnoreChain>(*ignores);
      chain->push_back(std::make_shared<IgnoreFile>(folder.path, text));
      ignores = std::move(chain);
    }

    std::string path;
    while (dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      path.assign(folder.path);
      if (path.empty() || path.back() != '/') path.push_back('/');
      path.append(name);
      const Exclusions& ex = *options_.exclusions;
      if (ex.Match(name) || ex.Match(path)) continue;

      unsigned char type = entry->d_type;
      struct stat st;
      bool have_stat = false;
      if (type == DT_UNKNOWN) {
        if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        have_stat = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        if (!ignores->empty() && IsIgnored(*ignores, path, true)) continue;
        queue_.Push({path, ignores});
        continue;
      }
      if (type != DT_REG) continue;  // links, devices, sockets, pipes
      if (!ignores->empty() && IsIgnored(*ignores, path, false)) continue;
      if (db_.Candidates(name).empty()) continue;
      if (!have_stat && fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(st.st_mode)) continue;
      Consider(path, name, st.st_size);
    }
    closedir(dir);
  }

  common::Channel<SourceFileJob>& out_;
  const WalkOptions& options_;
  const Database& db_;
  FolderQueue queue_;
};

}  // namespace

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) {
    if (IsPlainWord(p)) {
      words_.push_back(p);
    } else {
      regexes_.emplace_back(p, std::regex::ECMAScript | std::regex::optimize);
    }
  }
}

bool Exclusions::Match(absl::string_view text) const {
  for (const std::string& w : words_) {
    if (absl::StrContains(text, w)) return true;
  }
  for (const std::regex& r : regexes_) {
    if (std::regex_search(text.begin(), text.end(), r)) return true;
  }
  return false;
}

const Exclusions& DefaultExclusions() {
  static const Exclusions* ex = new Exclusions({"vendor", "node_modules", "third_party"});
  return *ex;
}

absl::Status Walk(const std::string& root, common::Channel<SourceFileJob>& out,
                  const WalkOptions& options) {
  // The root is followed when it is a link; nothing below it is.
  struct stat st;
  if (stat(root.c_str(), &st) != 0) {
    return common::Error(absl::StrCat("stat ", root, ": ", common::ErrnoText(errno)));
  }
  Walker walker(out, options);
  if (S_ISDIR(st.st_mode)) {
    walker.Run({root, std::make_shared<IgnoreChain>()});
  } else if (S_ISREG(st.st_mode)) {
    const Exclusions& ex = *options.exclusions;
    absl::string_view name = absl::string_view(root).substr(root.rfind('/') + 1);
    if (!ex.Match(name) && !ex.Match(root)) walker.Consider(root, name, st.st_size);
  }
  return absl::OkStatus();
}

}  // namespace orvald::linecount

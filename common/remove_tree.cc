#include "common/remove_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "common/nul.h"
#include "common/status.h"
#include "common/stop.h"

namespace common {
namespace {

struct Entry {
  std::string name;
  unsigned char type;  // d_type; DT_UNKNOWN when the file system tells none
};

// A folder being emptied: open, listed in full, its entries handed out one by one.
struct OpenFolder {
  DIR* dir;
  std::string path;  // full path, for error texts
  std::string name;  // its name in the folder above, for the final unlinkat
  std::vector<Entry> entries;
  size_t next = 0;
};

// One removal. Folders are held on an explicit stack rather than the C++ stack, so the depth
// of a tree is bounded by the open-file limit (an error) and never by the thread's stack (a
// crash).
class Remover {
 public:
  explicit Remover(const RemoveTreeOptions& options) : options_(options) {}

  absl::Status Run(const std::string& parent, const std::string& name, const std::string& path) {
    const int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) {
      if (errno == ENOENT) return absl::OkStatus();
      return PathError("open", parent, errno);
    }
    const int top = Visit(parent_fd, name, path, DT_UNKNOWN);
    if (top >= 0) Push(top, name, path);
    while (!stack_.empty()) {
      if (options_.stop.stop_requested()) {
        for (OpenFolder& open_folder : stack_) closedir(open_folder.dir);
        stack_.clear();
        close(parent_fd);
        return Annotate(absl::StrCat("remove ", path), StoppingError());
      }
      OpenFolder& folder = stack_.back();
      if (folder.next < folder.entries.size()) {
        Entry& e = folder.entries[folder.next++];
        std::string entry_path = absl::StrCat(folder.path, "/", e.name);
        const int fd = Visit(dirfd(folder.dir), e.name, entry_path, e.type);
        // Push may move the stack: `folder` and `e` are not used after it.
        if (fd >= 0) Push(fd, std::move(e.name), std::move(entry_path));
        continue;
      }
      const std::string done_name = std::move(folder.name);
      const std::string done_path = std::move(folder.path);
      closedir(folder.dir);
      stack_.pop_back();
      const int above = stack_.empty() ? parent_fd : dirfd(stack_.back().dir);
      if (unlinkat(above, done_name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        // After a failure below, this is ENOTEMPTY, which the first error already explains.
        Fail(PathError("unlinkat", done_path, errno));
      }
    }
    close(parent_fd);
    return first_error_;
  }

 private:
  // Removes the entry `name` of the folder `dir_fd` when it is not a folder; when it is one,
  // opens it and returns the descriptor (the caller empties and removes it). Returns -1 when
  // there is nothing more to do for the entry.
  //
  // An entry may be swapped for one of another kind between looking at it and acting on it;
  // each swap seen sends it round once more, a bounded number of times. Whatever it turns out
  // to be, a link is never opened: O_NOFOLLOW makes openat fail on it, and it is unlinked.
  int Visit(int dir_fd, const std::string& name, const std::string& path, unsigned char type) {
    constexpr int kRounds = 3;
    bool folder = type == DT_DIR;
    bool kind_known = type != DT_UNKNOWN;
    for (int round = 1;; ++round) {  // the last round always ends the entry
      const bool last = round == kRounds;
      if (folder) {
        const int fd =
            openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return fd;
        const int err = errno;
        if (err == ENOENT) return -1;
        if (!last && (err == ENOTDIR || err == ELOOP)) {
          folder = false;
          kind_known = false;
          continue;
        }
        // A folder that cannot be listed can still go when it is empty.
        if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return -1;
        Fail(PathError("openat", path, err));
        return -1;
      }
      // A size is wanted for every non-folder; without sizes only an unknown kind needs a look.
      if (options_.on_size || !kind_known) {
        struct stat st;
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          const int err = errno;
          if (err == ENOENT) return -1;
          if (options_.on_stat_error) options_.on_stat_error(path, PathError("lstat", path, err));
          // Unlinking may still work; if the entry is a folder, unlinkat says so.
        } else if (!last && S_ISDIR(st.st_mode)) {
          folder = true;
          continue;
        } else if (options_.on_size && !S_ISDIR(st.st_mode)) {
          options_.on_size(static_cast<uint64_t>(st.st_size));
        }
      }
      if (unlinkat(dir_fd, name.c_str(), 0) == 0) return -1;
      const int err = errno;
      if (err == ENOENT) return -1;
      if (!last && err == EISDIR) {
        folder = true;
        continue;
      }
      Fail(PathError("unlinkat", path, err));
      return -1;
    }
  }

  // Takes over `fd` and lists the folder in full before any of it is removed: some file
  // systems skip entries when a folder changes while it is being read.
  void Push(int fd, std::string name, std::string path) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      Fail(PathError("fdopendir", path, errno));
      close(fd);
      return;
    }
    OpenFolder folder{dir, std::move(path), std::move(name), {}, 0};
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir);
      if (e == nullptr) {
        // What was listed before the failure is still removed.
        if (errno != 0) Fail(PathError("readdirent", folder.path, errno));
        break;
      }
      const absl::string_view entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      folder.entries.push_back(Entry{std::string(entry), e->d_type});
    }
    stack_.push_back(std::move(folder));
  }

  void Fail(absl::Status error) {
    if (first_error_.ok()) first_error_ = std::move(error);
  }

  const RemoveTreeOptions& options_;
  std::vector<OpenFolder> stack_;
  absl::Status first_error_;
};

}  // namespace

absl::Status RemoveTree(const std::string& path, const RemoveTreeOptions& options) {
  if (HoldsNul(path)) return NulError("remove", path);
  if (path.empty() || path.front() != '/') {
    return Error(absl::StrCat("remove ", path, ": path is not absolute"));
  }
  // "/a/b/" names b, as it does for rm; a link named so is still removed, not followed.
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return PathError("remove", path, EINVAL);
  const std::string trimmed = path.substr(0, end + 1);
  const size_t slash = trimmed.rfind('/');
  const std::string name = trimmed.substr(slash + 1);
  if (name == "." || name == "..") return PathError("remove", path, EINVAL);
  // parent + "/" + name is `trimmed` again, so error texts below the top name the path as
  // given (less its trailing slashes).
  const std::string parent = trimmed.substr(0, slash);
  Remover remover(options);
  return remover.Run(parent.empty() ? "/" : parent, name, trimmed);
}

}  // namespace common

#ifndef COMMON_TESTING_DEEP_FOLDER_H_
#define COMMON_TESTING_DEEP_FOLDER_H_

// Test-only: a folder so far below a test's folder that its path is longer than PATH_MAX.
// Every call that takes a path fails there with ENAMETOOLONG, so the chain of folders leading
// to it is made, filled and removed through folder descriptors (mkdirat, openat), and a walk
// reaches it only when it works that way too.
//
//   TempTree tree;
//   DeepFolder deep(tree.Path("in"));     // declared after the tree: removed before it
//   deep.File("sub/f", 100);              // deep.Path("sub/f") is its path, as text

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/remove_tree.h"
#include "gtest/gtest.h"

namespace common::testing {

class DeepFolder {
 public:
  // Makes `top` when it is missing, then folders one inside the other below it, each named
  // with 200 letters, until the lowest lies more than PATH_MAX bytes below `top`.
  explicit DeepFolder(const std::string& top) {
    std::filesystem::create_directories(top);
    fd_ = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) ADD_FAILURE() << "open " << top << ": " << std::strerror(errno);
    const std::string name(200, 'd');
    first_ = top + "/" + name;
    path_ = top;
    while (fd_ >= 0 && path_.size() - top.size() <= PATH_MAX) {
      fd_ = Descend(fd_, name);
      path_ += "/" + name;
      ++levels_;
    }
  }

  // Removes the chain from its first folder down: std::filesystem, and so TempDir, cannot.
  ~DeepFolder() {
    for (const std::string& rel : locked_) fchmodat(fd_, rel.c_str(), 0755, 0);
    if (fd_ >= 0) close(fd_);
    const absl::Status removed = common::RemoveTree(first_);
    if (!removed.ok()) ADD_FAILURE() << removed;
  }

  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  // The lowest folder's path, as text.
  const std::string& path() const { return path_; }
  std::string Path(const std::string& rel) const { return path_ + "/" + rel; }

  // The lowest folder, open; it stays the DeepFolder's.
  int fd() const { return fd_; }

  // How many folders the chain below `top` has.
  int levels() const { return levels_; }

  // A folder `rel` below the lowest one, with the folders on its way.
  void Dir(const std::string& rel) { close(OpenDirs(rel, rel.size())); }

  // A file `rel` below the lowest folder holding `text`, with the folders on its way.
  void Text(const std::string& rel, const std::string& text) {
    const size_t slash = rel.rfind('/');
    const int dir = slash == std::string::npos ? dup(fd_) : OpenDirs(rel, slash);
    const char* name = rel.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    close(dir);
    ASSERT_GE(fd, 0) << rel << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << rel;
    close(fd);
  }

  void File(const std::string& rel, size_t size) { Text(rel, std::string(size, 'x')); }

  // Sets the mode of `rel`; 0755 is put back before the chain is removed.
  void Chmod(const std::string& rel, mode_t mode) {
    ASSERT_EQ(fchmodat(fd_, rel.c_str(), mode, 0), 0) << rel << ": " << std::strerror(errno);
    locked_.push_back(rel);
  }

 private:
  // Makes (if missing) and opens `name` in the open folder `dir`, which it closes.
  static int Descend(int dir, const std::string& name) {
    if (mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) {
      ADD_FAILURE() << "mkdirat " << name << ": " << std::strerror(errno);
    }
    // Everyone may walk down, whatever the umask.
    fchmodat(dir, name.c_str(), 0755, 0);
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ADD_FAILURE() << "openat " << name << ": " << std::strerror(errno);
    close(dir);
    return fd;
  }

  // The folders of the first `size` bytes of `rel`, made and opened one by one.
  int OpenDirs(const std::string& rel, size_t size) {
    int dir = dup(fd_);
    for (size_t start = 0; start < size && dir >= 0;) {
      size_t end = rel.find('/', start);
      if (end == std::string::npos || end > size) end = size;
      dir = Descend(dir, rel.substr(start, end - start));
      start = end + 1;
    }
    return dir;
  }

  std::string first_;
  std::string path_;
  int fd_ = -1;  // the lowest folder, open
  int levels_ = 0;
  std::vector<std::string> locked_;
};

}  // namespace common::testing

#endif  // COMMON_TESTING_DEEP_FOLDER_H_

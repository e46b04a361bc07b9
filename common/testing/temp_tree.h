#ifndef COMMON_TESTING_TEMP_TREE_H_
#define COMMON_TESTING_TEMP_TREE_H_

// Test-only: a temporary folder tree for tests that walk and size real files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"

namespace common::testing {

namespace fs = std::filesystem;

// One entry of a tree written as a table (see TempTree::Build).
struct TreeEntry {
  enum Kind { kDir, kFile, kSparse, kHardLink, kSymlink, kFifo } kind;
  std::string path;
  uint64_t size;       // kFile, kSparse
  std::string target;  // kHardLink, kSymlink: relative to the temporary root
};

inline TreeEntry Dir(std::string path) { return {TreeEntry::kDir, std::move(path), 0, ""}; }
inline TreeEntry File(std::string path, uint64_t size) {
  return {TreeEntry::kFile, std::move(path), size, ""};
}
inline TreeEntry Sparse(std::string path, uint64_t size) {
  return {TreeEntry::kSparse, std::move(path), size, ""};
}
inline TreeEntry HardLink(std::string path, std::string target) {
  return {TreeEntry::kHardLink, std::move(path), 0, std::move(target)};
}
inline TreeEntry Symlink(std::string path, std::string target) {
  return {TreeEntry::kSymlink, std::move(path), 0, std::move(target)};
}
inline TreeEntry Fifo(std::string path) { return {TreeEntry::kFifo, std::move(path), 0, ""}; }

// A temporary folder that everyone may read, removed with all it holds at the end.
class TempTree : public TempDir {
 public:
  explicit TempTree(const std::string& prefix = "orvald_test") : TempDir(prefix) {
    chmod(path().c_str(), 0755);
  }
  // Before TempDir removes the tree.
  ~TempTree() {
    for (const std::string& path : locked_) chmod(path.c_str(), 0755);
  }

  std::string Path(const std::string& rel) const { return *this / rel; }

  void Dir(const std::string& rel) { fs::create_directories(Path(rel)); }

  // A file of `size` bytes, written out.
  void File(const std::string& rel, size_t size) {
    Parent(rel);
    const std::string content(size, 'x');
    const int fd = open(Path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(size)) << rel;
    close(fd);
  }

  void Text(const std::string& rel, const std::string& text) {
    Parent(rel);
    const int fd = open(Path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << rel;
    close(fd);
  }

  // A file of `size` bytes that occupies (almost) no blocks.
  void Sparse(const std::string& rel, uint64_t size) {
    Parent(rel);
    const int fd = open(Path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << rel;
    close(fd);
  }

  void HardLink(const std::string& rel, const std::string& existing) {
    Parent(rel);
    fs::create_hard_link(Path(existing), Path(rel));
  }

  // A link whose text is the absolute path of `target` (which may not exist).
  void Symlink(const std::string& rel, const std::string& target) {
    Parent(rel);
    fs::create_symlink(Path(target), Path(rel));
  }

  // Sets the mode of a folder; the tree puts 0755 back before removing itself.
  void Chmod(const std::string& rel, mode_t mode) {
    ASSERT_EQ(chmod(Path(rel).c_str(), mode), 0) << rel;
    locked_.push_back(Path(rel));
  }

  // Hands `rel` and everything below it to user and group `id` (links themselves, never their
  // targets), so that a step running as that user (see child.h) may delete in it.
  void GiveTo(const std::string& rel, uid_t id) {
    ASSERT_EQ(lchown(Path(rel).c_str(), id, id), 0) << rel;
    for (const auto& e : fs::recursive_directory_iterator(Path(rel))) {
      ASSERT_EQ(lchown(e.path().c_str(), id, id), 0) << e.path();
    }
  }

  void Fifo(const std::string& rel) {
    Parent(rel);
    ASSERT_EQ(mkfifo(Path(rel).c_str(), 0644), 0) << rel;
  }

  // Writes `entries` in order.
  void Build(const std::vector<TreeEntry>& entries) {
    for (const TreeEntry& e : entries) {
      switch (e.kind) {
        case TreeEntry::kDir: Dir(e.path); break;
        case TreeEntry::kFile: File(e.path, e.size); break;
        case TreeEntry::kSparse: Sparse(e.path, e.size); break;
        case TreeEntry::kHardLink: HardLink(e.path, e.target); break;
        case TreeEntry::kSymlink: Symlink(e.path, e.target); break;
        case TreeEntry::kFifo: Fifo(e.path); break;
      }
    }
  }

  uint64_t LinkSize(const std::string& rel) const {
    struct stat st;
    if (lstat(Path(rel).c_str(), &st) != 0) ADD_FAILURE() << "lstat " << rel;
    return static_cast<uint64_t>(st.st_size);
  }

 private:
  void Parent(const std::string& rel) { fs::create_directories(fs::path(Path(rel)).parent_path()); }

  std::vector<std::string> locked_;
};

}  // namespace common::testing

#endif  // COMMON_TESTING_TEMP_TREE_H_

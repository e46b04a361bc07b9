/*
 * Runs PendingFolder::Open on real folders in a temporary tree, covering the root opened by path,
 * a sub-folder opened through its parent, and failures. Descriptors are probed directly, with
 * fstat for which folder is open and fcntl for whether one is still open.
 */
#include "common/open_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/testing/deep_folder.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace common {
namespace {

using testing::DeepFolder;
using testing::TempTree;

// The folder open as `fd`, as fstat sees it, is the one at `path` (opened by path).
bool SameFolder(int fd, const std::string& path) {
  struct stat a, b;
  // An inode number is unique only within its device, so both must match.
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

TEST(PendingFolderTest, TheRootOpensByItsPathAndASubFolderByItsName) {
  TempTree tree;
  tree.Dir("in/sub");
  PendingFolder root{tree.Path("in"), nullptr};
  const int fd = root.Open(O_NOFOLLOW);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SameFolder(fd, tree.Path("in")));
  // OpenFolder takes over `fd` and closes it when sub.Open lets go of the parent, so the test
  // closes only `sub_fd`.
  PendingFolder sub{tree.Path("in/sub"), std::make_shared<const OpenFolder>(fd)};
  const int sub_fd = sub.Open(O_NOFOLLOW);
  ASSERT_GE(sub_fd, 0);
  EXPECT_TRUE(SameFolder(sub_fd, tree.Path("in/sub")));
  EXPECT_EQ(sub.parent, nullptr);
  close(sub_fd);
}

TEST(PendingFolderTest, AFolderBelowPathMaxOpensFromTheFolderAbove) {
  TempTree tree;
  DeepFolder deep(tree.Path("in"));
  deep.Dir("sub");
  // Shows that the full path is too long for the system, so the success below must come from
  // opening by name.
  const int fd = open(deep.Path("sub").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // OpenFolder closes what it is given; dup hands it a descriptor of its own and leaves deep.fd()
  // open.
  PendingFolder sub{deep.Path("sub"), std::make_shared<const OpenFolder>(dup(deep.fd()))};
  const int sub_fd = sub.Open(0);
  EXPECT_GE(sub_fd, 0) << deep.Path("sub").size();
  if (sub_fd >= 0) close(sub_fd);
}

// The folder above closes with the last of its sub-folders that waited, and a failure to open
// keeps its own cause.
TEST(PendingFolderTest, TheFolderAboveClosesWithTheLastOpenedAndFailuresKeepTheirCause) {
  TempTree tree;
  tree.Dir("in/a");
  const int fd = open(tree.Path("in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto in = std::make_shared<const OpenFolder>(fd);
  PendingFolder a{tree.Path("in/a"), in};
  PendingFolder gone{tree.Path("in/gone"), in};
  // Drops the test's own reference, leaving `a` and `gone` as the only holders of the folder.
  in.reset();
  const int a_fd = a.Open(O_NOFOLLOW);
  ASSERT_GE(a_fd, 0);
  close(a_fd);
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "still wanted by in/gone";
  // This releases the last reference, so `fd` is closed inside Open, after openat has failed;
  // ENOENT must survive that close.
  EXPECT_EQ(gone.Open(O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed with the last";
}

TEST(PendingFolderTest, ARootHoldingANulOpensNothing) {
  TempTree tree;
  tree.Dir("in");
  // The explicit length 3 keeps the NUL and the text after it. Cut at the NUL, the path would name
  // the existing folder "in" and open.
  PendingFolder root{tree.Path("in") + std::string("\0/x", 3), nullptr};
  EXPECT_EQ(root.Open(0), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace common

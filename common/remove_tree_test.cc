/*
 * Builds small trees in a temporary folder, removes them with RemoveTree, and checks the status,
 * the sizes reported and what is left on disk. The table covers removals that succeed; the single
 * tests below it cover refused paths, a folder swapped mid-removal, permission failures,
 * descriptor limits and stopping. Tests that need another user or a lower limit do their work in a
 * callback and hand the outcome back as one text, its parts joined by "|". Folders are listed in
 * no fixed order, so the expectations hold whichever entry comes first.
 */
#include "common/remove_tree.h"

#include <dirent.h>
#include <errno.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/testing/child.h"
#include "common/testing/open_descriptors.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace common {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Dir;
using testing::Fifo;
using testing::File;
using testing::HardLink;
using testing::kNobody;
using testing::OpenDescriptorCount;
using testing::RunInChild;
using testing::RunWithLimit;
using testing::Symlink;
using testing::TempTree;
using testing::TreeEntry;

// Uses lstat so that a link counts as existing even when its target is gone; stat would follow it
// and report a dangling link as missing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Removes `path`, adding up the sizes reported.
absl::Status Remove(const std::string& path, uint64_t* total) {
  return RemoveTree(path, {.on_size = [total](uint64_t size) { *total += size; }});
}

// Hands `rel` and everything below it to the user nobody, so that a child running as nobody
// meets only the permission problems a test sets up on purpose.
struct TreeCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters gtest accepts there.
  std::string name;
  std::vector<TreeEntry> tree;
  std::string remove;               // relative to the temporary root
  uint64_t bytes;                   // file sizes expected in the total...
  std::vector<std::string> links;   // ...plus the own sizes of these links
  // Checked after the removal, relative to the temporary root like `kept` below.
  std::vector<std::string> gone;
  std::vector<std::string> kept;
};

// One test instance per TreeCase, each with a temporary tree of its own.
class RemoveTreeTableTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(RemoveTreeTableTest, RemovesAndCounts) {
  const TreeCase& c = GetParam();
  TempTree tree;
  tree.Build(c.tree);
  uint64_t want = c.bytes;
  // Must run before the removal, while the links can still be measured. Their sizes are not
  // constants in the table because a link's size is the length of its target text, which varies
  // with the temporary root.
  for (const std::string& link : c.links) want += tree.LinkSize(link);

  uint64_t total = 0;
  const absl::Status status = Remove(tree.Path(c.remove), &total);
  EXPECT_TRUE(status.ok()) << status;
  EXPECT_EQ(total, want);
  for (const std::string& rel : c.gone) EXPECT_FALSE(Exists(tree.Path(rel))) << rel;
  for (const std::string& rel : c.kept) EXPECT_TRUE(Exists(tree.Path(rel))) << rel;
}

// Sizes are added per entry met, not per inode: in the hard link case one 10-byte file has three
// names below t, which gives 30. In the link cases the 1000 bytes of outside/keep would show up in
// the total if a link were ever followed.
INSTANTIATE_TEST_SUITE_P(
    RemoveTree, RemoveTreeTableTest,
    ::testing::Values(
        TreeCase{"FilesAndAnEmptyFolder",
                 {File("t/a", 10), File("t/sub/b", 20), Dir("t/empty")},
                 "t", 30, {}, {"t"}, {}},
        TreeCase{"LinkInsideToAFolderOutsideGoesButNotItsTarget",
                 {File("outside/keep", 1000), File("t/a", 1), Symlink("t/link", "outside")},
                 "t", 1, {"t/link"}, {"t"}, {"outside/keep"}},
        TreeCase{"PathThatIsALinkRemovesTheLinkOnly",
                 {File("outside/keep", 1000), Symlink("link", "outside")},
                 "link", 0, {"link"}, {"link"}, {"outside/keep"}},
        TreeCase{"TrailingSlashOnALinkStillRemovesTheLinkOnly",
                 {File("outside/keep", 1000), Symlink("link", "outside")},
                 "link/", 0, {"link"}, {"link"}, {"outside/keep"}},
        TreeCase{"DanglingLink", {Symlink("t/link", "nowhere")}, "t", 0, {"t/link"}, {"t"}, {}},
        TreeCase{"MissingPathIsAlreadyRemoved", {Dir("t")}, "t/missing", 0, {}, {}, {"t"}},
        TreeCase{"MissingParentIsAlreadyRemoved", {}, "no/such/path", 0, {}, {}, {}},
        TreeCase{"SingleFile", {File("f", 7), File("g", 3)}, "f", 7, {}, {"f"}, {"g"}},
        TreeCase{"HardLinksCountOncePerLinkMet",
                 {File("t/a", 10), HardLink("t/b", "t/a"), HardLink("t/sub/c", "t/a")},
                 "t", 30, {}, {"t"}, {}},
        TreeCase{"HardLinkOutsideKeepsTheData",
                 {File("t/a", 10), HardLink("keep", "t/a")}, "t", 10, {}, {"t"}, {"keep"}},
        TreeCase{"FifoIsRemovedNotOpened", {Fifo("t/pipe"), File("t/a", 4)}, "t", 4, {},
                 {"t"}, {}}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

TEST(RemoveTreeTest, RelativePathIsRefused) {
  EXPECT_EQ(RemoveTree("rel/x").message(), "remove rel/x: path is not absolute");
  EXPECT_EQ(RemoveTree("").message(), "remove : path is not absolute");
  EXPECT_EQ(RemoveTree("./x").message(), "remove ./x: path is not absolute");
}

// Trailing slashes are cut before the last name is looked at, so "t/./" is refused just as "t/."
// is, and "///" has no name left at all. The error still quotes the path as it was passed in.
TEST(RemoveTreeTest, DotsAndTheRootAreRefusedAndNothingIsTouched) {
  TempTree tree;
  tree.File("t/a", 1);
  for (const std::string& path :
       {tree.Path("t/."), tree.Path("t/./"), tree.Path("t/a/.."), tree.Path("t/.."),
        std::string("/"), std::string("///")}) {
    const absl::Status status = RemoveTree(path);
    EXPECT_EQ(status.message(), absl::StrCat("remove ", path, ": invalid argument"));
  }
  EXPECT_TRUE(Exists(tree.Path("t/a")));
}

// The parent is opened with O_DIRECTORY, so a file in its place fails there and the error names
// the parent, not f/x. Only a missing parent counts as already removed.
TEST(RemoveTreeTest, ParentThatIsAFileIsAnError) {
  TempTree tree;
  tree.File("f", 1);
  EXPECT_EQ(RemoveTree(tree.Path("f/x")).message(),
            absl::StrCat("open ", tree.Path("f"), ": not a directory"));
  EXPECT_TRUE(Exists(tree.Path("f")));
}

// A folder swapped for a link after it was listed as a folder: the link goes, its target
// stays. The swap is done from the size callback while the other folder is being emptied.
TEST(RemoveTreeTest, FolderSwappedForALinkDuringTheRemovalIsNotFollowed) {
  TempTree tree;
  tree.Build({File("t/x/a", 1), File("t/y/a", 2), File("outside/keep", 1000), Dir("moved")});
  uint64_t total = 0;
  std::string swapped;
  const absl::Status status = RemoveTree(
      tree.Path("t"), {.on_size = [&](uint64_t size) {
        total += size;
        // The callback runs again for the new link's own size and for later files; only the first
        // call may swap.
        if (!swapped.empty()) return;
        // The sizes tell the folders apart: 1 means t/x/a was met, so t/x is open and t/y is still
        // waiting in the list of t. Swapping the open folder would not exercise the stale entry.
        swapped = size == 1 ? "t/y" : "t/x";  // the folder not being emptied right now
        // The real folder moves out of the tree with its file still inside, so the check on
        // moved/folder/a shows that nothing went on deleting through the old name.
        std::filesystem::rename(tree.Path(swapped), tree.Path("moved/folder"));
        tree.Symlink(swapped, "outside");
      }});
  EXPECT_TRUE(status.ok()) << status;
  EXPECT_FALSE(Exists(tree.Path("t")));
  EXPECT_TRUE(Exists(tree.Path("outside/keep")));
  EXPECT_TRUE(Exists(tree.Path("moved/folder/a")));
  // The first file, then the link's own size (the text of its target path).
  EXPECT_EQ(total, (swapped == "t/y" ? 1 : 2) + tree.Path("outside").size());
}

// Mode 0555 lets the folder be listed and its file be looked at, but not unlinked. So f is counted
// although it stays: 10 + 20 + 5 = 35. Removing locked and then t fails as well, since neither is
// empty, but the first error is the one returned. The final 0 is the change in open descriptors.
TEST(RemoveTreeTest, UndeletableEntryIsCountedNamedAndTheRestGoes) {
  TempTree tree;
  tree.Build({File("w/t/a", 10), File("w/t/locked/f", 20), File("w/t/z/b", 5)});
  tree.GiveTo("w", kNobody);
  tree.Chmod("w/t/locked", 0555);
  const std::string out = RunInChild(true, [&] {
    const int fds = OpenDescriptorCount();
    uint64_t total = 0;
    const absl::Status status = Remove(tree.Path("w/t"), &total);
    return absl::StrCat(status.message(), "|", total, "|", OpenDescriptorCount() - fds);
  });
  EXPECT_EQ(out, absl::StrCat("unlinkat ", tree.Path("w/t/locked/f"), ": permission denied|35|0"));
  EXPECT_TRUE(Exists(tree.Path("w/t/locked/f")));
  EXPECT_FALSE(Exists(tree.Path("w/t/a")));
  EXPECT_FALSE(Exists(tree.Path("w/t/z")));
}

// Without search permission the name f can be listed, but both fstatat and unlinkat on it fail.
// The first failure goes to on_stat_error only and the second becomes the result. The size of f
// was never learned, so the total is 10 and not 30.
TEST(RemoveTreeTest, StatErrorIsReportedAndTheRemovalGoesOn) {
  TempTree tree;
  tree.Build({File("w/t/a", 10), File("w/t/nosearch/f", 20)});
  tree.GiveTo("w", kNobody);
  tree.Chmod("w/t/nosearch", 0444);  // listable, but its entries cannot be looked at
  const std::string out = RunInChild(true, [&] {
    std::vector<std::string> stat_errors;
    uint64_t total = 0;
    const absl::Status status = RemoveTree(
        tree.Path("w/t"), {.on_size = [&](uint64_t size) { total += size; },
                           .on_stat_error = [&](const std::string& path, const absl::Status& e) {
                             stat_errors.push_back(absl::StrCat(path, " -> ", e.message()));
                           }});
    return absl::StrCat(absl::StrJoin(stat_errors, ","), "|", status.message(), "|", total);
  });
  const std::string f = tree.Path("w/t/nosearch/f");
  EXPECT_EQ(out, absl::StrCat(f, " -> lstat ", f, ": permission denied|unlinkat ", f,
                              ": permission denied|10"));
  EXPECT_FALSE(Exists(tree.Path("w/t/a")));
}

// With mode 0 neither folder can be opened. Removing an empty folder needs write permission on its
// parent only, so w/t/empty still goes. For w/t/full that attempt fails too, and the error
// reported is the earlier one from openat, which tells the real cause.
TEST(RemoveTreeTest, UnreadableFolderIsRemovedWhenEmptyAndNamedWhenNot) {
  TempTree tree;
  tree.Build({Dir("w/t/empty"), File("w/t/full/f", 1)});
  tree.GiveTo("w", kNobody);
  tree.Chmod("w/t/empty", 0);
  tree.Chmod("w/t/full", 0);
  const std::string out = RunInChild(true, [&] {
    uint64_t total = 0;
    return std::string(Remove(tree.Path("w/t"), &total).message());
  });
  EXPECT_EQ(out, absl::StrCat("openat ", tree.Path("w/t/full"), ": permission denied"));
  EXPECT_FALSE(Exists(tree.Path("w/t/empty")));
  EXPECT_TRUE(Exists(tree.Path("w/t/full")));
}

// DeepPath(2) is "deep/d/d": `levels` counts the folders below deep, so a tree of 300 levels has
// 301 folders.
std::string DeepPath(int levels) {
  std::string rel = "deep";
  for (int i = 0; i < levels; ++i) rel += "/d";
  return rel;
}

// At the bottom all 301 folders are open at once, plus the parent of deep, so the test needs an
// open-file limit above that.
TEST(RemoveTreeTest, DeepTree) {
  TempTree tree;
  tree.File(DeepPath(300) + "/f", 3);
  uint64_t total = 0;
  const absl::Status status = Remove(tree.Path("deep"), &total);
  EXPECT_TRUE(status.ok()) << status;
  EXPECT_EQ(total, 3u);
  EXPECT_FALSE(Exists(tree.Path("deep")));
}

// The descent runs out of descriptors long before level 300, and the folders already open are then
// closed one by one on the way back. deep/a is removed whether it is listed before or after the
// deep branch, so the total is its 4 bytes; the 3 bytes of the file at the bottom are never
// reached.
TEST(RemoveTreeTest, TreeDeeperThanTheOpenFileLimitIsAnErrorNotACrash) {
  TempTree tree;
  tree.File(DeepPath(300) + "/f", 3);
  tree.File("deep/a", 4);
  const std::string out = RunWithLimit({RLIMIT_NOFILE, 64}, false, [&] {
    uint64_t total = 0;
    const absl::Status status = Remove(tree.Path("deep"), &total);
    return absl::StrCat(status.message(), "|", total);
  });
  // Only the start of the path is compared, as the level that fails depends on how many
  // descriptors were open beforehand.
  EXPECT_THAT(out, StartsWith("openat " + tree.Path("deep/d/d")));
  EXPECT_THAT(out, HasSubstr(": too many open files|4"));
  EXPECT_FALSE(Exists(tree.Path("deep/a")));
}

// Covers the different ways out: a full removal, a parent that cannot be opened, a single file
// that never reaches the folder stack, and a missing entry.
TEST(RemoveTreeTest, LeavesNoDescriptorOpen) {
  TempTree tree;
  tree.Build({File("t/a", 1), File("t/b/c", 1), Symlink("t/l", "t/b"), File("f", 1)});
  const int before = OpenDescriptorCount();
  EXPECT_TRUE(RemoveTree(tree.Path("t")).ok());
  EXPECT_FALSE(RemoveTree(tree.Path("f/x")).ok());
  EXPECT_TRUE(RemoveTree(tree.Path("f")).ok());
  EXPECT_TRUE(RemoveTree(tree.Path("missing")).ok());
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// The stop is requested while the first file is being handled. That file is still unlinked,
// because the token is looked at only between entries; the next turn of the loop then closes the
// open folders and returns. Hence exactly one size is reported, and t remains with the other
// files.
TEST(RemoveTreeTest, StopLeavesTheRestClosesEverythingAndSaysSo) {
  TempTree tree;
  tree.Build({File("t/a/1", 1), File("t/a/2", 1), File("t/b/c/d/3", 1), File("t/e", 1)});
  const int before = OpenDescriptorCount();
  std::stop_source stop;
  int sizes = 0;
  const absl::Status status = RemoveTree(tree.Path("t"), {.on_size =
                                                              [&](uint64_t) {
                                                                ++sizes;
                                                                stop.request_stop();
                                                              },
                                                          .stop = stop.get_token()});
  EXPECT_EQ(status.code(), absl::StatusCode::kCancelled);
  EXPECT_EQ(status.message(), absl::StrCat("remove ", tree.Path("t"), ": daemon stopping"));
  EXPECT_EQ(sizes, 1);
  EXPECT_TRUE(Exists(tree.Path("t")));
  EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace common

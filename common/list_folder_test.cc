#include "common/list_folder.h"

#include <dirent.h>
#include <errno.h>

#include <string>
#include <vector>

#include "common/status.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace common {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using testing::TempTree;

std::vector<std::string> Names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const FolderEntry& e : entries) names.push_back(e.name);
  return names;
}

TEST(ReadDirTest, SortsByNameInByteOrderWithTypes) {
  TempTree tree;
  tree.File("b", 1);
  tree.Dir("a");
  tree.File("B", 1);
  tree.Symlink("c", "a");
  absl::StatusOr<std::vector<FolderEntry>> entries = ReadDir(tree.Path(""));
  ASSERT_TRUE(entries.ok()) << entries.status();
  EXPECT_THAT(Names(*entries), ElementsAre("B", "a", "b", "c"));
  EXPECT_THAT(*entries, ElementsAre(Field(&FolderEntry::type, DT_REG),
                                    Field(&FolderEntry::type, DT_DIR),
                                    Field(&FolderEntry::type, DT_REG),
                                    Field(&FolderEntry::type, DT_LNK)));
}

TEST(ListFolderTest, AppendsAndFollowsALinkToTheFolderListed) {
  TempTree tree;
  tree.File("dir/x", 1);
  tree.Symlink("link", "dir");
  std::vector<FolderEntry> entries = {{"kept", DT_REG}};
  ASSERT_TRUE(ListFolder(tree.Path("link"), &entries).ok());
  EXPECT_THAT(Names(entries), ElementsAre("kept", "x"));
}

TEST(ListFolderTest, ErrorsNameTheFolderAndCarryTheErrno) {
  TempTree tree;
  tree.File("file", 1);
  std::vector<FolderEntry> entries;
  const absl::Status missing = ListFolder(tree.Path("missing"), &entries);
  EXPECT_EQ(missing.message(), "open " + tree.Path("missing") + ": no such file or directory");
  EXPECT_EQ(missing.code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(ErrnoOf(missing), ENOENT);
  EXPECT_EQ(ReadDir(tree.Path("file")).status().message(),
            "open " + tree.Path("file") + ": not a directory");
  EXPECT_EQ(ErrnoOf(absl::UnknownError("x")), 0);
}

}  // namespace
}  // namespace common

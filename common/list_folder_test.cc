/*
 * Checks folder listing against real temporary trees, from the sorted result down to the raw loop.
 * The cases cover order and entry types, appending to a filled vector, the text and errno of
 * failures, and the loop's early end, nesting and failed read. Trees are built first and then
 * listed by path or through a descriptor the test opens itself.
 */
#include "common/list_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

// Reduces entries to their names so that order and presence can be compared without the types.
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
  // Byte order puts capitals first: "B" is 0x42, "a" is 0x61.
  EXPECT_THAT(Names(*entries), ElementsAre("B", "a", "b", "c"));
  // The types follow the sorted names. "c" stays DT_LNK although it points to a folder, because
  // entries are not resolved.
  EXPECT_THAT(*entries, ElementsAre(Field(&FolderEntry::type, DT_REG),
                                    Field(&FolderEntry::type, DT_DIR),
                                    Field(&FolderEntry::type, DT_REG),
                                    Field(&FolderEntry::type, DT_LNK)));
}

TEST(ListFolderTest, AppendsAndFollowsALinkToTheFolderListed) {
  TempTree tree;
  tree.File("dir/x", 1);
  tree.Symlink("link", "dir");
  // An entry already present shows that listing adds to the vector and does not clear it.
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
  // The path exists but is a plain file, so O_DIRECTORY makes the open itself fail, and ReadDir
  // passes on ListFolder's status.
  EXPECT_EQ(ReadDir(tree.Path("file")).status().message(),
            "open " + tree.Path("file") + ": not a directory");
  // A status that was not built from an errno value gives 0.
  EXPECT_EQ(ErrnoOf(absl::UnknownError("x")), 0);
}

TEST(ForEachEntryTest, GivesNamesAndTypesEndsWhenAskedAndNests) {
  TempTree tree;
  tree.File("a/f", 1);
  tree.File("b/g", 1);
  const int fd = open(tree.Path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<std::string> seen;
  EXPECT_EQ(ForEachEntry(fd,
                         [&](const char* name, unsigned char type) {
                           // The root holds only the folders "a" and "b", so both outer entries
                           // must be DT_DIR.
                           EXPECT_EQ(type, DT_DIR);
                           seen.push_back(name);
                           // A listing from within a listing reads into a buffer of its own.
                           const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                           // Runs while the outer listing is between two entries. If both shared a
                           // buffer, the inner read could overwrite the outer record for "b"
                           // before it was reached.
                           EXPECT_EQ(ForEachEntry(sub,
                                                  [&](const char* inner, unsigned char) {
                                                    seen.push_back(inner);
                                                    return true;
                                                  }),
                                     0);
                           close(sub);
                           return true;
                         }),
            0);
  // The system's order is not fixed, so the names are sorted before comparing.
  std::sort(seen.begin(), seen.end());
  EXPECT_THAT(seen, ElementsAre("a", "b", "f", "g"));

  // false ends the listing; a second call goes on from where the descriptor stands.
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  int calls = 0;
  // The first call makes `calls` 1, and 1 < 1 is false, so the listing stops after one of the two
  // entries and still returns 0.
  EXPECT_EQ(ForEachEntry(fd, [&](const char*, unsigned char) { return ++calls < 1; }), 0);
  EXPECT_EQ(calls, 1);
  close(fd);

  // A descriptor that is no folder: the errno value of the failed read.
  const int file = open(tree.Path("a/f").c_str(), O_RDONLY | O_CLOEXEC);
  // Opened without O_DIRECTORY, so the open succeeds and the failure comes from reading entries.
  EXPECT_EQ(ForEachEntry(file, [](const char*, unsigned char) { return true; }), ENOTDIR);
  close(file);
}

}  // namespace
}  // namespace common

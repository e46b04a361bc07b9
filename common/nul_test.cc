#include "common/nul.h"

#include <filesystem>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "common/list_folder.h"
#include "common/read_file.h"
#include "common/remove_tree.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace common {
namespace {

using testing::TempTree;

// A C string ends at the NUL, so each of these would name the tree above the NUL if it reached
// the system: the whole home folder, or a sibling of what was named. Every entry point that
// hands a path to the system refuses it, and the tree stays whole.
TEST(NulTest, EveryEntryPointRefusesAPathHoldingANul) {
  TempTree tree;
  tree.File("home/me/keep", 1);
  tree.File("a/b/node_modules/keep", 1);
  tree.File("a/b/c/node_modules/keep", 1);
  const std::string nul("\0", 1);
  const std::string paths[] = {
      tree.Path("home/me") + nul + "x",
      tree.Path("a/b") + nul + "/c/node_modules",
      nul,
  };
  for (const std::string& path : paths) {
    const std::string quoted = Quote(path);
    EXPECT_EQ(RemoveTree(path), absl::InvalidArgumentError(
                                    absl::StrCat("remove ", quoted, ": holds a NUL byte")));
    std::vector<FolderEntry> entries;
    EXPECT_EQ(ListFolder(path, &entries),
              absl::InvalidArgumentError(absl::StrCat("open ", quoted, ": holds a NUL byte")));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(ReadFile(path).status(),
              absl::InvalidArgumentError(absl::StrCat("open ", quoted, ": holds a NUL byte")));
  }
  for (const char* kept : {"home/me/keep", "a/b/node_modules/keep", "a/b/c/node_modules/keep"}) {
    EXPECT_TRUE(std::filesystem::exists(tree.Path(kept))) << kept;
  }
}

TEST(NulTest, QuotesTheNulVisibly) {
  EXPECT_TRUE(HoldsNul(std::string("a\0b", 3)));
  EXPECT_FALSE(HoldsNul("/a/b"));
  EXPECT_EQ(NulError("remove", std::string("/a\0b", 4)),
            absl::InvalidArgumentError("remove \"/a\\x00b\": holds a NUL byte"));
}

}  // namespace
}  // namespace common

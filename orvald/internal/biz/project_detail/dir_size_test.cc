#include "orvald/internal/biz/project_detail/dir_size.h"

#include <string>

#include "absl/strings/str_cat.h"
#include "common/testing/child.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace orvald::project_detail {
namespace {

using common::testing::Dir;
using common::testing::File;
using common::testing::HardLink;
using common::testing::Symlink;
using common::testing::TempTree;

uint64_t SizeOf(const std::string& path) {
  absl::StatusOr<uint64_t> size = DirSize(path);
  EXPECT_TRUE(size.ok()) << size.status();
  return size.value_or(0);
}

TEST(DirSize, AddsEveryEntryThatIsNotAFolderAsItReportsItself) {
  TempTree tree;
  tree.Build({
      File("p/a", 100),
      File("p/src/b", 20),
      Dir("p/empty"),
      HardLink("p/src/b2", "p/src/b"),  // met twice, counted twice
      File("outside/big", 5000),
      Symlink("p/to_file", "outside/big"),  // the link's own size, not the target's
      Symlink("p/to_dir", "outside"),       // never entered
  });
  EXPECT_EQ(SizeOf(tree.Path("p")),
            100 + 20 + 20 + tree.LinkSize("p/to_file") + tree.LinkSize("p/to_dir"));
}

TEST(DirSize, ARootThatIsNotAFolderIsItsOwnSize) {
  TempTree tree;
  tree.Build({File("f", 42), Symlink("link", "f")});
  EXPECT_EQ(SizeOf(tree.Path("f")), 42u);
  EXPECT_EQ(SizeOf(tree.Path("link")), tree.LinkSize("link"));
  EXPECT_EQ(SizeOf(tree.Path("missing")), 0u);
}

// What may not be read adds nothing, and the walk goes on: a folder that cannot be listed,
// and the entries of a folder that can be listed but not searched.
TEST(DirSize, WalksOnThroughWhatItCannotRead) {
  TempTree tree;
  tree.Build({File("p/a", 10), File("p/locked/secret", 1000), File("p/blind/hidden", 100),
              File("p/z/b", 20)});
  tree.Chmod("p/locked", 0000);
  tree.Chmod("p/blind", 0444);
  const std::string seen = common::testing::RunInChild(
      /*as_nobody=*/true, [&] { return absl::StrCat(SizeOf(tree.Path("p"))); });
  EXPECT_EQ(seen, "30");
}

}  // namespace
}  // namespace orvald::project_detail

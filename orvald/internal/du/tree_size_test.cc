#include "orvald/internal/du/parallel_du.h"
#include "orvald/internal/du/tree_size.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/stop.h"
#include "common/testing/child.h"
#include "common/testing/deep_folder.h"
#include "common/testing/open_descriptors.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::du {
namespace {

using common::testing::DeepFolder;
using common::testing::TempTree;
using common::testing::TreeEntry;
using common::testing::Dir;
using common::testing::File;
using common::testing::Sparse;
using common::testing::HardLink;
using common::testing::Symlink;
using common::testing::Fifo;

struct SizeCase {
  const char* name;
  std::vector<TreeEntry> entries;
  std::string walk;  // relative to the temporary root
  uint64_t want;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTest, Total) {
  const SizeCase& c = GetParam();
  TempTree tree;
  tree.Build(c.entries);
  const absl::StatusOr<uint64_t> total = ParallelDu(tree.Path(c.walk));
  ASSERT_TRUE(total.ok()) << total.status();
  EXPECT_EQ(*total, c.want);
}

constexpr uint64_t kGiB = uint64_t{1} << 30;

INSTANTIATE_TEST_SUITE_P(
    ParallelDu, SizeTest,
    ::testing::Values(
        SizeCase{"HardLinkElsewhereInTreeCountsOnce",
                 {File("in/a/x", 10), HardLink("in/b/c/y", "in/a/x")},
                 "in", 10},
        SizeCase{"HardLinkWithTwinOutsideTreeCountsOnce",
                 {File("out/x", 7), HardLink("in/y", "out/x"), File("in/z", 3)},
                 "in", 10},
        SizeCase{"SymlinksToLargeFolderAndFileOutsideAddNothing",
                 {Sparse("out/big/blob", kGiB), File("in/small", 3), Symlink("in/big", "out/big"),
                  Symlink("in/blob", "out/big/blob")},
                 "in", 3},
        SizeCase{"SymlinkAsPathIsNotFollowed",
                 {File("out/f", 9), Symlink("link", "out")},
                 "link", 0},
        SizeCase{"OnlyHiddenFilesAreCounted",
                 {File("in/.a", 5), File("in/.cache/.b", 7)},
                 "in", 12},
        SizeCase{"FilePathGivesItsSize", {File("in/f", 42)}, "in/f", 42},
        SizeCase{"EmptyFolderIsZero", {Dir("in")}, "in", 0},
        SizeCase{"TrailingSlashIsDropped",
                 {File("in/a", 1), File("in/d/b", 2)},
                 "in/", 3},
        SizeCase{"ApparentSizeNotBlocks", {Sparse("in/s", kGiB)}, "in", kGiB},
        SizeCase{"OnlyRegularFilesCount",
                 {Fifo("in/pipe"), Dir("in/empty/deeper"), File("in/f", 4)},
                 "in", 4}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(ParallelDuTest, MissingPathIsExactlyOneError) {
  for (const char* path : {"/nonexistent/x", "/nonexistent/x/"}) {
    const absl::StatusOr<uint64_t> total = ParallelDu(path);
    ASSERT_FALSE(total.ok()) << path;
    EXPECT_EQ(total.status().code(), absl::StatusCode::kUnknown) << path;
    EXPECT_EQ(total.status().message(),
              "errors: [lstat /nonexistent/x: no such file or directory]");
  }
}

// Runs ParallelDu(path) in a child process as the unprivileged user 65534 (root passes every
// permission check) and returns "ok <total>" or "<code> <message>", and says so when the call
// left file descriptors open.
std::string DuAsNobody(const std::string& path) {
  return common::testing::RunInChild(true, [&] {
    const int open_before = common::testing::OpenDescriptorCount();
    const absl::StatusOr<uint64_t> total = ParallelDu(path);
    std::string report = total.ok() ? absl::StrCat("ok ", *total)
                                    : absl::StrCat(static_cast<int>(total.status().code()), " ",
                                                   total.status().message());
    if (common::testing::OpenDescriptorCount() != open_before) absl::StrAppend(&report, " (file descriptors left open)");
    return report;
  });
}

TEST(ParallelDuTest, UnreadablePartsFailTheWholeCallAndAreNamed) {
  TempTree tree;
  tree.File("in/a/f", 5);
  tree.File("in/locked/g", 6);
  tree.File("in/locked/sub/h", 6);
  tree.File("in/noexec/f", 7);  // listable, but its entries cannot be examined
  tree.Chmod("in/locked", 0);
  tree.Chmod("in/noexec", 0644);

  const std::string locked = absl::StrCat(tree.Path("in/locked"), ": permission denied");
  const std::string noexec =
      absl::StrCat("lstat ", tree.Path("in/noexec/f"), ": permission denied");
  const std::string code = absl::StrCat(static_cast<int>(absl::StatusCode::kUnknown));
  // The two errors may arrive in either order.
  const std::string report = DuAsNobody(tree.Path("in"));
  EXPECT_TRUE(report == absl::StrCat(code, " errors: [", locked, " ", noexec, "]") ||
              report == absl::StrCat(code, " errors: [", noexec, " ", locked, "]"))
      << report;
}

TEST(ParallelDuTest, UnreadableTopFolderIsOneError) {
  TempTree tree;
  tree.File("in/f", 5);
  tree.Chmod("in", 0);
  EXPECT_EQ(DuAsNobody(tree.Path("in")),
            absl::StrCat(static_cast<int>(absl::StatusCode::kUnknown), " errors: [",
                         tree.Path("in"), ": permission denied]"));
}

// Nobody owns no other process here, so a limit of one process leaves no room for a thread:
// the pool has none, and the caller sizes the tree alone.
TEST(ParallelDuTest, WithoutAPoolThreadTheCallerSizesAlone) {
  TempTree tree;
  tree.File("in/f", 5);
  tree.File("in/a/b/g", 7);
  const std::string report = common::testing::RunWithLimit({RLIMIT_NPROC, 1}, true, [&] {
    absl::StatusOr<uint64_t> size = ParallelDu(tree.Path("in"));
    return size.ok() ? absl::StrCat(*size) : std::string(size.status().message());
  });
  EXPECT_EQ(report, "12");
}

// A few thousand files in nested and hidden folders, with over a thousand hard links, symbolic
// links and empty files among them, sized by several walks at once.
TEST(ParallelDuTest, LargeTreeMatchesTheSizesWritten) {
  TempTree tree;
  uint64_t want = 0;
  int n = 0;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 8; ++b) {
      for (int c = 0; c < 6; ++c) {
        const std::string dir = absl::StrCat("in/a", a, a % 3 == 0 ? "/.b" : "/b", b, "/c", c);
        for (int f = 0; f < 12; ++f, ++n) {
          const std::string file = absl::StrCat(dir, "/f", f);
          const size_t size = (n * 7919) % 3001;  // some are empty
          tree.File(file, size);
          want += size;
          // Enough in one folder that a walk passes them on in several results.
          if (n % 3 == 0) tree.HardLink(absl::StrCat("in/links/l", n), file);
          if (n % 55 == 0) tree.Symlink(absl::StrCat(dir, "/s", f), file);
        }
      }
      tree.Dir(absl::StrCat("in/a", a, "/empty", b));
    }
  }
  ASSERT_GT(n, 3000);

  const int fds = common::testing::OpenDescriptorCount();
  std::vector<absl::StatusOr<uint64_t>> totals(3, absl::UnknownError("not run"));
  {
    std::vector<std::jthread> calls;
    for (auto& total : totals) {
      calls.emplace_back([&total, path = tree.Path("in")] { total = ParallelDu(path); });
    }
  }
  for (const auto& total : totals) {
    ASSERT_TRUE(total.ok()) << total.status();
    EXPECT_EQ(*total, want);
  }
  EXPECT_EQ(common::testing::OpenDescriptorCount(), fds) << "file descriptors left open";

  // A stopped walk lists nothing and gives no partial total.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(ParallelDu(tree.Path("in"), stop.get_token()).status(), common::StoppingError());
}

// Folders far enough down that a file's path is longer than PATH_MAX are sized like any other,
// under every policy, and errors there name the full path.
struct DeepCase {
  const char* name;
  SizePolicy policy;
  mode_t sub_mode;   // of <deep>/sub, which holds <deep>/sub/x (10 bytes)
  std::string want;  // "ok <size>" or "<code> <message>"; "<deep>" stands for the deep folder
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

class DeepTreeTest : public ::testing::TestWithParam<DeepCase> {};

// Sizes the tree in a child process, as nobody, and says so when the call left descriptors
// open.
std::string SizeAsNobody(const std::string& path, SizePolicy policy) {
  return common::testing::RunInChild(true, [&] {
    const int open_before = common::testing::OpenDescriptorCount();
    const absl::StatusOr<uint64_t> total = TreeSize(path, policy);
    std::string report = total.ok() ? absl::StrCat("ok ", *total)
                                    : absl::StrCat(static_cast<int>(total.status().code()), " ",
                                                   total.status().message());
    if (common::testing::OpenDescriptorCount() != open_before) {
      absl::StrAppend(&report, " (file descriptors left open)");
    }
    return report;
  });
}

TEST_P(DeepTreeTest, SizedToTheBottom) {
  const DeepCase& c = GetParam();
  TempTree tree;
  tree.File("in/a", 5);
  DeepFolder deep(tree.Path("in"));
  ASSERT_GT(deep.Path("f").size(), tree.Path("in").size() + PATH_MAX);
  deep.File("f", 100);
  deep.File("sub/x", 10);
  deep.File("other/y", 20);  // a second sub-folder of the same open folder
  deep.File("other/z/w", 7);
  if (c.sub_mode != 0755) deep.Chmod("sub", c.sub_mode);
  std::string want = c.want;
  for (size_t at; (at = want.find("<deep>")) != std::string::npos;) {
    want.replace(at, 6, deep.path());
  }
  EXPECT_EQ(SizeAsNobody(tree.Path("in"), c.policy), want);
}

const std::string kUnknownCode = absl::StrCat(static_cast<int>(absl::StatusCode::kUnknown));

INSTANTIATE_TEST_SUITE_P(
    TreeSize, DeepTreeTest,
    ::testing::Values(
        DeepCase{"FailOnAnyErrorCountsEveryFile", SizePolicy::kFailOnAnyError, 0755, "ok 142"},
        DeepCase{"SkipUnreadableCountsEveryFile", SizePolicy::kSkipUnreadable, 0755, "ok 142"},
        DeepCase{"StopAtFirstErrorCountsEveryFile", SizePolicy::kStopAtFirstError, 0755,
                 "ok 142"},
        DeepCase{"FailOnAnyErrorNamesALockedFolderByItsFullPath", SizePolicy::kFailOnAnyError,
                 0, kUnknownCode + " errors: [<deep>/sub: permission denied]"},
        DeepCase{"SkipUnreadablePassesOverALockedFolder", SizePolicy::kSkipUnreadable, 0,
                 "ok 132"},
        DeepCase{"StopAtFirstErrorNamesAnUnexaminableEntryByItsFullPath",
                 SizePolicy::kStopAtFirstError, 0644,
                 kUnknownCode + " lstat <deep>/sub/x: permission denied"}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return info.param.name; });

// Out of descriptors, a folder that cannot be opened fails the call as an unreadable one does,
// and nothing is left open.
TEST(ParallelDuTest, OutOfDescriptorsAFolderIsAnError) {
  // Two sub-folders in every folder, six levels down: whichever is walked first, the other
  // waits, its folder held open, so even a walk on one thread needs more descriptors than the
  // few left to it.
  TempTree tree;
  std::vector<std::string> level = {"in"};
  for (int depth = 0; depth < 6; ++depth) {
    std::vector<std::string> below;
    for (const std::string& dir : level) {
      below.push_back(dir + "/a");
      below.push_back(dir + "/b");
    }
    level = std::move(below);
  }
  for (const std::string& dir : level) tree.File(dir + "/f", 1);
  const auto open = static_cast<rlim_t>(common::testing::OpenDescriptorCount());
  const std::string report = common::testing::RunWithLimit({RLIMIT_NOFILE, open + 3}, false, [&] {
    const int open_before = common::testing::OpenDescriptorCount();
    const absl::StatusOr<uint64_t> total = ParallelDu(tree.Path("in"));
    std::string report = total.ok() ? absl::StrCat("ok ", *total)
                                    : std::string(total.status().message());
    if (common::testing::OpenDescriptorCount() != open_before) {
      absl::StrAppend(&report, " (file descriptors left open)");
    }
    return report;
  });
  EXPECT_THAT(report, ::testing::StartsWith("errors: [")) << report;
  EXPECT_THAT(report, ::testing::HasSubstr(": too many open files")) << report;
  EXPECT_THAT(report, ::testing::Not(::testing::HasSubstr("left open"))) << report;
}

// kSkipUnreadable: the size a project folder shows the user.
uint64_t SizeOf(const std::string& path) {
  absl::StatusOr<uint64_t> size = TreeSize(path, SizePolicy::kSkipUnreadable);
  EXPECT_TRUE(size.ok()) << size.status();
  return size.value_or(0);
}

TEST(SkipUnreadableTest, AddsEveryEntryThatIsNotAFolderAsItReportsItself) {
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

TEST(SkipUnreadableTest, ARootThatIsNotAFolderIsItsOwnSize) {
  TempTree tree;
  tree.Build({File("f", 42), Symlink("link", "f")});
  EXPECT_EQ(SizeOf(tree.Path("f")), 42u);
  EXPECT_EQ(SizeOf(tree.Path("link")), tree.LinkSize("link"));
  EXPECT_EQ(SizeOf(tree.Path("missing")), 0u);
}

// What may not be read adds nothing, and the walk goes on: a folder that cannot be listed,
// and the entries of a folder that can be listed but not searched.
TEST(SkipUnreadableTest, WalksOnThroughWhatItCannotRead) {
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
}  // namespace orvald::du

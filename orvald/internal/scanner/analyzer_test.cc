/*
 * Tests the project analyzer against real folders, files and git repositories, built in a
 * temporary tree of each test's own. Most groups are tables: a case struct describes the tree and
 * the wanted answer, and a parameterised test builds the tree, asks the analyzer and compares.
 * Where standard output or file permissions matter, the question is asked in a child process and
 * the answer comes back as text, behind whatever the code under test printed. Expected paths are
 * written relative to the temporary root, or with "<root>" in them, and completed at run time,
 * when the root is known.
 */
#include "orvald/internal/scanner/analyzer.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "common/logger.h"
#include "common/process.h"
#include "common/rfc3339.h"
#include "gmock/gmock.h"
#include "common/testing/child.h"
#include "common/testing/deep_folder.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace orvald::scanner {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using common::testing::TempTree;

using common::testing::RunInChild;

// ---------------------------------------------------------------------------------------
// Reclaimable folders.

using common::testing::TreeEntry;
using common::testing::Dir;
using common::testing::File;
using common::testing::Sparse;
using common::testing::HardLink;
using common::testing::Symlink;

// One expected entry. The size of a symbolic link is the length of its target text, which may
// depend on where the temporary root lies, so links are named here and their sizes asked of the
// tree when the test runs.
struct Want {
  std::string path;  // relative to the temporary root
  uint64_t bytes;    // plus the own sizes of `links`
  std::vector<std::string> links;
};

struct ReclaimCase {
  // Becomes part of the test's name through the generator at the end of the instantiation, so it
  // must be unique in the table and hold nothing but letters, digits and underscores.
  const char* name;
  std::vector<TreeEntry> entries;  // the project is "p"
  // In the order the analyzer must return them, since the test compares the whole listing as one
  // text.
  std::vector<Want> want;
};

// GoogleTest finds this by overload when it prints a parameter; without it a failure would show
// the struct as raw bytes.
void PrintTo(const ReclaimCase& c, std::ostream* os) { *os << c.name; }

// The table's tests run under the suite name "SingleRepoProjectAnalyzer/ReclaimTest". The plain
// TESTs below that are also called ReclaimTest form a suite of their own and do not use this
// class.
class ReclaimTest : public ::testing::TestWithParam<ReclaimCase> {};

// The reclaimable entries of the project at `project`, a line "<path> <bytes>" each, as found
// in a child, whose standard output is what it returns: a size problem prints a line there
// first. "error: <message>" when the analyzer fails.
std::string ListedInChild(const std::string& project) {
  // With false the child keeps the user of the test process; the permission tests further down
  // pass true.
  return RunInChild(false, [&] {
    auto analyzer = NewSingleRepoProjectAnalyzer(project, common::Logger::Default());
    const absl::StatusOr<std::vector<ReclaimableEntry>> entries = analyzer->ReclaimableEntries();
    if (!entries.ok()) return absl::StrCat("error: ", entries.status().message());
    std::string listed;
    for (const ReclaimableEntry& e : *entries) {
      absl::StrAppend(&listed, e.path, " ", e.size_in_bytes, "\n");
    }
    return listed;
  });
}

TEST_P(ReclaimTest, Entries) {
  const ReclaimCase& c = GetParam();
  TempTree tree;
  // Made even when the case lists nothing, so that "EmptyProjectHasNoEntries" looks into an empty
  // folder and not a missing one.
  tree.Dir("p");
  tree.Build(c.entries);

  std::vector<std::pair<std::string, uint64_t>> want;
  for (const Want& w : c.want) {
    uint64_t bytes = w.bytes;
    // For the first case this gives 3000 for the three files plus the length of the link's own
    // target text.
    for (const std::string& link : w.links) bytes += tree.LinkSize(link);
    want.emplace_back(tree.Path(w.path), bytes);
  }
  const std::string out = ListedInChild(tree.Path("p"));
  std::string expected;
  for (const auto& [path, bytes] : want) absl::StrAppend(&expected, path, " ", bytes, "\n");
  // Nothing but the entries: a size problem would have printed a line first.
  EXPECT_EQ(out, expected);
}

// Large enough that following a link to such a file, or counting its blocks, would change the
// result beyond doubt; the files are sparse, so they take hardly any disk space.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Each case pins down one rule of finding or sizing. In the first, three files of 1000 bytes make
// 3000; the 10 bytes of "Cargo.toml" lie beside "target" and do not count, and a followed link
// would add 1 GiB. In the hard link case one 10-byte file under two names gives 10 + 10 = 20. A
// linked "node_modules" is an entry, as the check for a folder follows links, but its size is the
// link's alone, as the walk does not.
INSTANTIATE_TEST_SUITE_P(
    SingleRepoProjectAnalyzer, ReclaimTest,
    ::testing::Values(
        ReclaimCase{"CargoTargetCountsFilesAndLinkItselfNotItsTarget",
                    {File("p/Cargo.toml", 10), File("p/target/a", 1000),
                     File("p/target/debug/b", 1000), File("p/target/debug/deps/c", 1000),
                     Sparse("elsewhere/big", kGiB), Symlink("p/target/big", "elsewhere/big")},
                    {{"p/target", 3000, {"p/target/big"}}}},
        ReclaimCase{"TargetWithoutCargoTomlIsNoEntry", {File("p/target/a", 1000)}, {}},
        ReclaimCase{"CargoTomlFolderIsNoCargoToml",
                    {Dir("p/Cargo.toml"), File("p/target/a", 1000)},
                    {}},
        ReclaimCase{"CargoTomlLinkToFileCounts",
                    {File("elsewhere/Cargo.toml", 3), Symlink("p/Cargo.toml", "elsewhere/Cargo.toml"),
                     File("p/target/a", 7)},
                    {{"p/target", 7, {}}}},
        ReclaimCase{"CargoTomlDanglingLinkIsNoCargoToml",
                    {Symlink("p/Cargo.toml", "missing"), File("p/target/a", 7)},
                    {}},
        ReclaimCase{"NodeModulesLinkToFolderCountsLinkOnly",
                    {File("elsewhere/deps/x", 5000), Symlink("p/node_modules", "elsewhere/deps")},
                    {{"p/node_modules", 0, {"p/node_modules"}}}},
        ReclaimCase{"NodeModulesFileIsNoEntry", {File("p/node_modules", 12)}, {}},
        ReclaimCase{"NodeModulesDanglingLinkIsNoEntry",
                    {Symlink("p/node_modules", "missing")},
                    {}},
        ReclaimCase{"HardLinksCountEachTime",
                    {File("p/node_modules/a/x", 10), HardLink("p/node_modules/b/y",
                                                              "p/node_modules/a/x")},
                    {{"p/node_modules", 20, {}}}},
        ReclaimCase{"FoldersThemselvesAddNothing",
                    {Dir("p/node_modules/a/b/c"), Dir("p/node_modules/d")},
                    {{"p/node_modules", 0, {}}}},
        ReclaimCase{"ApparentSizeNotBlocks",
                    {Sparse("p/node_modules/s", kGiB)},
                    {{"p/node_modules", kGiB, {}}}},
        ReclaimCase{"BothInOrderNodeModulesFirst",
                    {File("p/target/t", 2), File("p/Cargo.toml", 1), File("p/node_modules/n", 3)},
                    {{"p/node_modules", 3, {}}, {"p/target", 2, {}}}},
        ReclaimCase{"NestedFoldersAreNotLookedFor",
                    {File("p/web/node_modules/n", 3), File("p/crate/Cargo.toml", 1),
                     File("p/crate/target/t", 2)},
                    {}},
        ReclaimCase{"EmptyProjectHasNoEntries", {}, {}}),
    [](const ::testing::TestParamInfo<ReclaimCase>& info) { return info.param.name; });

// A dependency tree whose files lie more than PATH_MAX bytes below the project is sized whole,
// as its deletion would count it.
TEST(ReclaimTest, NodeModulesDeeperThanPathMaxIsSizedWhole) {
  // One file near the top and one far down: 3 + 100 = 103, so a walk that gave up on the long path
  // would show 3, or an error line and 0.
  TempTree tree;
  tree.File("p/node_modules/a/index.js", 3);
  common::testing::DeepFolder deep(tree.Path("p/node_modules/b"));
  deep.File("node_modules/c/index.js", 100);
  const std::string out = ListedInChild(tree.Path("p"));
  // Nothing but the entry: a size problem would have printed a line first.
  EXPECT_EQ(out, absl::StrCat(tree.Path("p/node_modules"), " 103\n"));
}

// The project is given as "p/./", yet the entry's path must come out as "p/node_modules", without
// the dot or a doubled slash.
TEST(ReclaimTest, ProjectPathIsCleanedInEntryPaths) {
  TempTree tree;
  tree.File("p/node_modules/n", 3);
  auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path("p/./"), common::Logger::Default());
  const absl::StatusOr<std::vector<ReclaimableEntry>> entries = analyzer->ReclaimableEntries();
  ASSERT_TRUE(entries.ok()) << entries.status();
  // Fatal on purpose: the lines below index the first element, which must exist.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].path, tree.Path("p/node_modules"));
  EXPECT_EQ((*entries)[0].size_in_bytes, 3u);
}

// ---------------------------------------------------------------------------------------
// Folder sizes when something goes wrong: the walk's own line on standard output, then the
// size.

struct SizeFailureCase {
  const char* name;
  std::vector<TreeEntry> entries;
  // Permissions set once the tree is complete; a folder closed beforehand could not be filled.
  std::vector<std::pair<std::string, mode_t>> modes;
  // True in the cases that depend on permissions, because mode bits do not hold back a process
  // running as root.
  bool as_nobody;
  std::string walk;  // relative to the temporary root
  std::string want;  // "<root>" stands for the temporary root
};

void PrintTo(const SizeFailureCase& c, std::ostream* os) { *os << c.name; }

class SizeFailureTest : public ::testing::TestWithParam<SizeFailureCase> {};

TEST_P(SizeFailureTest, Output) {
  const SizeFailureCase& c = GetParam();
  TempTree tree;
  tree.Build(c.entries);
  // Must come after Build and before the child starts, which then meets the closed folders.
  for (const auto& [rel, mode] : c.modes) tree.Chmod(rel, mode);
  const std::string out = RunInChild(c.as_nobody, [&] {
    // The word "size" marks where the printed part ends, so a case can tell a silent 0 ("size 0")
    // from one that follows an error line.
    return absl::StrCat("size ", internal::CalcDirSize(tree.Path(c.walk)));
  });
  std::string want = c.want;
  // Replaces the marker wherever it occurs. Path("") ends in a slash, which is cut off because the
  // expected texts bring their own after "<root>"; 6 is the length of the marker. The loop ends
  // since the inserted path does not contain the marker again.
  for (size_t at; (at = want.find("<root>")) != std::string::npos;) {
    want.replace(at, 6, tree.Path("").substr(0, tree.Path("").size() - 1));
  }
  EXPECT_EQ(out, want);
}

// The cases separate what is passed over from what ends the walk. With mode 0 "locked" cannot be
// listed: its 6 bytes are left out and 5 + 7 = 12 remains. With mode 0644 a folder can be listed,
// but without the execute bit its entries cannot be examined: the walk stops at "noexec/f", and
// even the 5 bytes already counted for "a" are given up for 0. An unlistable top folder counts as
// passed over, hence 0 with no line.
INSTANTIATE_TEST_SUITE_P(
    CalcDirSize, SizeFailureTest,
    ::testing::Values(
        SizeFailureCase{"MissingFolderPrintsLstatErrorAndIsZero",
                        {},
                        {},
                        false,
                        "gone",
                        "lstat <root>/gone: no such file or directory\nsize 0"},
        SizeFailureCase{"UnlistableSubFolderIsPassedOver",
                        {File("d/a", 5), File("d/locked/b", 6), File("d/z", 7)},
                        {{"d/locked", 0}},
                        true,
                        "d",
                        "size 12"},
        SizeFailureCase{"UnlistableTopFolderIsZeroWithoutLine",
                        {File("d/a", 5)},
                        {{"d", 0}},
                        true,
                        "d",
                        "size 0"},
        SizeFailureCase{"UnexaminableEntryStopsTheWalk",
                        {File("d/a", 5), File("d/noexec/f", 6), File("d/z", 7)},
                        {{"d/noexec", 0644}},  // listable, but its entries cannot be examined
                        true,
                        "d",
                        "lstat <root>/d/noexec/f: permission denied\nsize 0"},
        SizeFailureCase{"UnexaminableTopFolderStopsTheWalk",
                        {File("d/sub/a", 5)},
                        {{"d", 0644}},
                        true,
                        "d/sub",
                        "lstat <root>/d/sub: permission denied\nsize 0"},
        SizeFailureCase{"ChildrenNamedByCleanJoin",
                        {File("d/a", 5), File("d/noexec/f", 6)},
                        {{"d/noexec", 0644}},
                        true,
                        "d/./noexec/",
                        "lstat <root>/d/noexec/f: permission denied\nsize 0"},
        SizeFailureCase{"FileGivesItsOwnSize", {File("f", 9)}, {}, false, "f", "size 9"}),
    [](const ::testing::TestParamInfo<SizeFailureCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Git repository or not.

struct GitRepoCase {
  const char* name;
  std::vector<TreeEntry> entries;
  std::vector<std::pair<std::string, mode_t>> modes;
  bool as_nobody;
  std::string project;  // relative to the temporary root
  // Both outcomes share one text because the answer has to cross from the child process as a
  // string.
  std::string want;     // "true", "false" or "error: <text>"; "<root>" as above
};

void PrintTo(const GitRepoCase& c, std::ostream* os) { *os << c.name; }

class IsGitRepoTest : public ::testing::TestWithParam<GitRepoCase> {};

TEST_P(IsGitRepoTest, Answer) {
  const GitRepoCase& c = GetParam();
  TempTree tree;
  tree.Build(c.entries);
  for (const auto& [rel, mode] : c.modes) tree.Chmod(rel, mode);
  // The return type is spelled out because the returns differ, a std::string for the error and a
  // string literal for the answer, and a lambda cannot deduce one type from both.
  const std::string out = RunInChild(c.as_nobody, [&]() -> std::string {
    auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path(c.project), common::Logger::Default());
    const absl::StatusOr<bool> is_repo = analyzer->IsGitRepo();
    if (!is_repo.ok()) return absl::StrCat("error: ", is_repo.status().message());
    return *is_repo ? "true" : "false";
  });
  std::string want = c.want;
  // One replacement is enough here, as no expected text in this table holds the marker twice.
  if (const size_t at = want.find("<root>"); at != std::string::npos) {
    want.replace(at, 6, tree.Path("").substr(0, tree.Path("").size() - 1));
  }
  EXPECT_EQ(out, want);
}

// The last two cases and "MissingProjectIsNoRepo" mark the line between false and an error. A
// missing project fails with "no such file", just as a missing ".git" does, and is false. A
// project that is a file, or a folder without the execute bit, fails in another way, and that must
// reach the caller with the full path.
INSTANTIATE_TEST_SUITE_P(
    SingleRepoProjectAnalyzer, IsGitRepoTest,
    ::testing::Values(
        GitRepoCase{"DotGitFolder", {Dir("p/.git")}, {}, false, "p", "true"},
        GitRepoCase{"DotGitFileIsNoRepo", {File("p/.git", 20)}, {}, false, "p", "false"},
        GitRepoCase{"DotGitLinkToFolderIsFollowed",
                    {Dir("elsewhere/g"), Symlink("p/.git", "elsewhere/g")},
                    {},
                    false,
                    "p",
                    "true"},
        GitRepoCase{"NoDotGit", {Dir("p")}, {}, false, "p", "false"},
        GitRepoCase{"MissingProjectIsNoRepo", {}, {}, false, "p", "false"},
        GitRepoCase{"ProjectIsAFileFails",
                    {File("p", 1)},
                    {},
                    false,
                    "p",
                    "error: stat <root>/p/.git: not a directory"},
        GitRepoCase{"UnexaminableProjectFails",
                    {Dir("p/.git")},
                    {{"p", 0644}},
                    true,
                    "p",
                    "error: stat <root>/p/.git: permission denied"}),
    [](const ::testing::TestParamInfo<GitRepoCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Last update and the reclaim suggestion, from real repositories.

// Runs git with a fixed identity and no user or system configuration.
void Git(const std::string& dir, std::vector<std::string> args, const std::string& date = "") {
  // The variables are set through "env", for this one git process, so the settings of whoever runs
  // the tests cannot change the outcome and the test process's own environment stays as it was.
  std::vector<std::string> argv = {"env", "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"};
  if (!date.empty()) {
    argv.push_back("GIT_AUTHOR_DATE=" + date);
    // A committer date of its own shows that the author's is the one read.
    argv.push_back("GIT_COMMITTER_DATE=2000-01-01T00:00:00Z");
  }
  // These options must stand before the git command in `args`. A commit needs the identity, and
  // the fixed branch name is what the test of a repository without commits expects to read in
  // "refs/heads/main".
  for (const char* a : {"git", "-c", "user.name=Test", "-c", "user.email=test@example.com",
                        "-c", "init.defaultBranch=main", "-C"}) {
    argv.push_back(a);
  }
  argv.push_back(dir);
  for (std::string& a : args) argv.push_back(std::move(a));
  const common::ProcessResult r = common::RunProcess(argv, {.combine_stderr = true});
  // A fatal assertion leaves this function and not its caller: after a failed git command the test
  // is marked failed but goes on, and later failures may be mere consequences.
  ASSERT_TRUE(r.status.ok()) << r.status << ": " << r.output;
}

// A repository in `dir` whose commits carry the given author dates, oldest first.
void Repo(TempTree& tree, const std::string& rel, const std::vector<std::string>& dates) {
  tree.Dir(rel);
  // With no dates this is all that happens, which leaves a repository whose HEAD names a branch
  // without a commit.
  Git(tree.Path(rel), {"init", "-q"});
  for (size_t i = 0; i < dates.size(); ++i) {
    // The number makes the content differ each time; git refuses a commit in which nothing has
    // changed.
    tree.Text(rel + "/file.txt", absl::StrCat("version ", i, "\n"));
    Git(tree.Path(rel), {"add", "file.txt"});
    Git(tree.Path(rel), {"commit", "-q", "-m", absl::StrCat("change ", i)}, dates[i]);
  }
}

struct LastUpdateCase {
  const char* name;
  std::vector<std::string> dates;
  std::string want;  // as RFC 3339 in the commit's own offset
  // Checked apart from the text, in minutes east of UTC: "+05:30" is 5 * 60 + 30 = 330, "-07:00"
  // is -420.
  int want_offset_minutes;
};

void PrintTo(const LastUpdateCase& c, std::ostream* os) { *os << c.name; }

class LastUpdateTest : public ::testing::TestWithParam<LastUpdateCase> {};

TEST_P(LastUpdateTest, HeadAuthorTime) {
  const LastUpdateCase& c = GetParam();
  TempTree tree;
  Repo(tree, "p", c.dates);
  auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path("p"), common::Logger::Default());
  const absl::StatusOr<CommitTime> last = analyzer->LastUpdate();
  ASSERT_TRUE(last.ok()) << last.status();
  EXPECT_EQ(common::FormatRfc3339(last->time, last->zone), c.want);
  // The zone gives its offset in seconds, so the 330 minutes of the first case become 19800.
  EXPECT_EQ(last->zone.At(last->time).offset, c.want_offset_minutes * 60);
}

// The offset must survive the reading: a time turned into UTC would be the same instant but fail
// the text comparison. The last case makes its commits in the reverse order of their dates, so
// picking the latest date instead of HEAD would give 2025.
INSTANTIATE_TEST_SUITE_P(
    SingleRepoProjectAnalyzer, LastUpdateTest,
    ::testing::Values(
        LastUpdateCase{"PositiveOffsetKept",
                       {"2024-01-02T03:04:05+05:30"},
                       "2024-01-02T03:04:05+05:30",
                       330},
        LastUpdateCase{"NegativeOffsetKept",
                       {"2023-06-30T23:59:59-07:00"},
                       "2023-06-30T23:59:59-07:00",
                       -420},
        LastUpdateCase{"UtcIsZ", {"2022-02-03T04:05:06Z"}, "2022-02-03T04:05:06Z", 0},
        LastUpdateCase{"HeadCommitNotTheNewest",
                       // HEAD is the second commit, though the first carries the later date.
                       {"2025-05-05T05:05:05+02:00", "2021-01-01T00:00:00+01:00"},
                       "2021-01-01T00:00:00+01:00",
                       60}),
    [](const ::testing::TestParamInfo<LastUpdateCase>& info) { return info.param.name; });

// "HEAD~1" is the older of the two commits, so the wanted date is the 2020 one although the branch
// still points at the commit of 2024.
TEST(LastUpdateTest, DetachedHeadReadsItsCommit) {
  TempTree tree;
  Repo(tree, "p", {"2020-03-04T05:06:07+03:00", "2024-01-01T00:00:00Z"});
  Git(tree.Path("p"), {"checkout", "-q", "--detach", "HEAD~1"});
  auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path("p"), common::Logger::Default());
  const absl::StatusOr<CommitTime> last = analyzer->LastUpdate();
  ASSERT_TRUE(last.ok()) << last.status();
  EXPECT_EQ(common::FormatRfc3339(last->time, last->zone), "2020-03-04T05:06:07+03:00");
}

struct SuggestCase {
  const char* name;
  // Negative when the clock stands before the commit.
  absl::Duration elapsed;  // from the commit's author time to the clock's now
  bool want;
};

void PrintTo(const SuggestCase& c, std::ostream* os) { *os << c.name; }

class SuggestTest : public ::testing::TestWithParam<SuggestCase> {};

TEST_P(SuggestTest, ThirtyDays) {
  const SuggestCase& c = GetParam();
  TempTree tree;
  Repo(tree, "p", {"2024-01-02T03:04:05+05:30"});
  // Must stay the same instant as the date given to Repo above: 03:04:05 less 5 h 30 min is
  // 21:34:05 on the day before. If the two drift apart, the cases at the exact limit no longer
  // test the limit.
  const absl::Time commit = absl::FromUnixSeconds(1704144845);  // 2024-01-01T21:34:05Z
  // The clock is the test's own, so no case depends on when it runs. It captures by reference,
  // which holds because `commit` and the parameter both outlive the analyzer.
  auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path("p"), common::Logger::Default(),
                                               [&] { return commit + c.elapsed; });
  const absl::StatusOr<bool> suggested = analyzer->SuggestedReclaim();
  ASSERT_TRUE(suggested.ok()) << suggested.status();
  EXPECT_EQ(*suggested, c.want);
}

// 720 hours, or 2592000 seconds, the same span as the analyzer's own limit; a change there has to
// be made here too.
constexpr absl::Duration kThirtyDays = absl::Hours(30 * 24);

// The limit is tested from both sides: exactly 30 days is false and one nanosecond more is true,
// so a ">=" or a rounding to whole seconds would show. The future case puts the clock 721 hours
// before the commit; comparing the distance without its sign would wrongly make it true.
INSTANTIATE_TEST_SUITE_P(
    SingleRepoProjectAnalyzer, SuggestTest,
    ::testing::Values(SuggestCase{"ThirtyDaysAndOneSecond", kThirtyDays + absl::Seconds(1), true},
                      SuggestCase{"ThirtyDaysAndOneNanosecond",
                                  kThirtyDays + absl::Nanoseconds(1), true},
                      SuggestCase{"ExactlyThirtyDays", kThirtyDays, false},
                      SuggestCase{"OneDay", absl::Hours(24), false},
                      SuggestCase{"Now", absl::ZeroDuration(), false},
                      SuggestCase{"CommitInTheFuture", -kThirtyDays - absl::Hours(1), false},
                      SuggestCase{"YearsAgo", absl::Hours(24 * 365 * 3), true}),
    [](const ::testing::TestParamInfo<SuggestCase>& info) { return info.param.name; });

// Leaves the clock out, so this test covers the default, absl::Now; the date lies far enough back
// for the answer to hold on whatever day it runs.
TEST(SuggestTest, RealClockSeesOldCommit) {
  TempTree tree;
  Repo(tree, "p", {"2001-01-01T00:00:00Z"});
  auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path("p"), common::Logger::Default());
  const absl::StatusOr<bool> suggested = analyzer->SuggestedReclaim();
  ASSERT_TRUE(suggested.ok()) << suggested.status();
  EXPECT_TRUE(*suggested);
}

struct NoUpdateCase {
  const char* name;
  // A function rather than a list of entries, because these trees need git commands and not just
  // files.
  std::function<void(TempTree&)> build;
  std::string project;  // relative to the temporary root
  std::string want;     // the error text; "<root>" as above
};

void PrintTo(const NoUpdateCase& c, std::ostream* os) { *os << c.name; }

class NoUpdateTest : public ::testing::TestWithParam<NoUpdateCase> {};

TEST_P(NoUpdateTest, LastUpdateAndSuggestionFail) {
  const NoUpdateCase& c = GetParam();
  TempTree tree;
  c.build(tree);
  std::string want = c.want;
  if (const size_t at = want.find("<root>"); at != std::string::npos) {
    want.replace(at, 6, tree.Path("").substr(0, tree.Path("").size() - 1));
  }
  // The clock stands in the year 2096, so if a failed reading were taken for some old default
  // time, the suggestion would come out true instead of as an error.
  auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path(c.project), common::Logger::Default(),
                                               [] { return absl::FromUnixSeconds(4000000000); });
  const absl::StatusOr<CommitTime> last = analyzer->LastUpdate();
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.status().code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(std::string(last.status().message()), want);
  const absl::StatusOr<bool> suggested = analyzer->SuggestedReclaim();
  ASSERT_FALSE(suggested.ok());
  // Compares code and message together: the suggestion must hand on the very error LastUpdate
  // gave, not wrap it.
  EXPECT_EQ(suggested.status(), last.status());
}

// A repository counts if its work tree is exactly the project folder. For "p/sub" an upward search
// would find the commit in "p" and succeed; "p/.git" and the bare repository hold git data but are
// no work tree. The first case does find its repository and fails one step later, at the branch
// that has no commit, hence the different text.
INSTANTIATE_TEST_SUITE_P(
    SingleRepoProjectAnalyzer, NoUpdateTest,
    ::testing::Values(
        NoUpdateCase{"RepositoryWithoutCommits",
                     [](TempTree& t) { Repo(t, "p", {}); },
                     "p",
                     "reference 'refs/heads/main' not found"},
        NoUpdateCase{"PlainFolder",
                     [](TempTree& t) { t.Dir("p"); },
                     "p",
                     "could not find repository from '<root>/p'"},
        NoUpdateCase{"FolderInsideRepositoryIsNotSearchedUpward",
                     [](TempTree& t) {
                       Repo(t, "p", {"2024-01-02T03:04:05Z"});
                       t.Dir("p/sub");
                     },
                     "p/sub",
                     "could not find repository from '<root>/p/sub'"},
        NoUpdateCase{"GitFolderItselfHasNoWorkTreeThere",
                     [](TempTree& t) { Repo(t, "p", {"2024-01-02T03:04:05Z"}); },
                     "p/.git",
                     "could not find repository from '<root>/p/.git'"},
        NoUpdateCase{"BareRepository",
                     [](TempTree& t) {
                       t.Dir("p");
                       Git(t.Path("p"), {"init", "-q", "--bare"});
                     },
                     "p",
                     "could not find repository from '<root>/p'"}),
    [](const ::testing::TestParamInfo<NoUpdateCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Languages and the analyzer's logger.

TEST(RecognizedProgrammingLanguagesTest, FromTheLineCounter) {
  TempTree tree;
  tree.Text("p/main.go", "package main\n\nfunc main() {}\n");
  tree.Text("p/tool.py", "print('hello')\n");
  // Lies one folder down, so the count of 2 for Python shows that sub-folders are counted along
  // with the top level.
  tree.Text("p/lib/util.py", "# helper\nx = 1\n");
  auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path("p"), common::Logger::Default());
  const absl::StatusOr<std::vector<RecognizedProgrammingLanguage>> languages =
      analyzer->RecognizedProgrammingLanguages();
  ASSERT_TRUE(languages.ok()) << languages.status();
  std::vector<std::pair<std::string, int64_t>> got;
  for (const RecognizedProgrammingLanguage& l : *languages) {
    got.emplace_back(l.programming_language, l.file_count);
  }
  // Compared without regard to order, as the counter does not promise one.
  EXPECT_THAT(got, UnorderedElementsAre(std::pair<std::string, int64_t>{"Go", 1},
                                        std::pair<std::string, int64_t>{"Python", 2}));
}

TEST(RecognizedProgrammingLanguagesTest, NothingToCountIsEmptyNotError) {
  TempTree tree;
  tree.Dir("empty");
  // "missing" is not created: a project folder that is not there has to give an empty list, just
  // like one without files.
  for (const std::string project : {"empty", "missing"}) {
    auto analyzer = NewSingleRepoProjectAnalyzer(tree.Path(project), common::Logger::Default());
    const absl::StatusOr<std::vector<RecognizedProgrammingLanguage>> languages =
        analyzer->RecognizedProgrammingLanguages();
    ASSERT_TRUE(languages.ok()) << project << ": " << languages.status();
    EXPECT_THAT(*languages, IsEmpty()) << project;
  }
}

TEST(SingleRepoProjectAnalyzerTest, WritesNothingToTheScannersLogger) {
  TempTree tree;
  // The repository, the source file and the dependency folder give each of the five operations
  // something real to work on, so the silence is not due to an empty project.
  Repo(tree, "p", {"2024-01-02T03:04:05Z"});
  tree.Text("p/main.go", "package main\n");
  tree.File("p/node_modules/x", 4);
  std::vector<std::string> lines;
  // Collects what is logged into `lines`, which is declared first so that it outlives both the
  // logger and the analyzer holding on to it.
  const common::Logger scanner_log =
      common::Logger::Plain([&](absl::string_view line) { lines.emplace_back(line); });
  const std::unique_ptr<SingleRepoProjectAnalyzer> analyzer =
      NewSingleRepoProjectAnalyzer(tree.Path("p"), scanner_log);
  EXPECT_TRUE(analyzer->IsGitRepo().value_or(false));
  // The line counter is given the process's default logger, so anything it might log would not
  // land in `lines`.
  EXPECT_TRUE(analyzer->RecognizedProgrammingLanguages().ok());
  EXPECT_TRUE(analyzer->ReclaimableEntries().ok());
  EXPECT_TRUE(analyzer->LastUpdate().ok());
  EXPECT_TRUE(analyzer->SuggestedReclaim().ok());
  EXPECT_THAT(lines, IsEmpty());
}

}  // namespace
}  // namespace orvald::scanner

/*
 * Checks the date helpers on fixed dates, and the fetcher's operations on temporary repositories
 * holding real commits with chosen times. The fetcher reads the clock itself, so tests of windows,
 * series and ages date their commits relative to now. Commits belong to the repository's user
 * unless another address is passed.
 */
#include "orvald/internal/biz/project_detail/fetcher.h"

#include <string>
#include <vector>

#include "absl/time/clock.h"
#include "common/rfc3339.h"
#include "common/testing/scoped_env.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/project_detail/testing.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::project_detail {
namespace {

using ::testing::ElementsAre;
using git::testing::RunGit;
using git::testing::TempDir;
using git::testing::TestRepo;
using testing::GitTime;
using testing::NoonDaysAgo;

// Commits under this address must stay out of every figure that counts the user's commits.
constexpr char kOther[] = "other@example.com";

common::Logger Quiet() { return common::Logger::Plain([](absl::string_view) {}); }

// Unwraps a result for use inside an expectation. A failure is recorded here, and the default
// value returned in its place lets the test go on without reading a failed result.
template <typename T>
T Ok(absl::StatusOr<T> v) {
  EXPECT_TRUE(v.ok()) << v.status();
  return v.ok() ? *std::move(v) : T{};
}

TEST(DaySeries, EndsYesterdayAndLeavesTodayOut) {
  const absl::CivilDay today(2024, 3, 2);
  EXPECT_EQ(SinceDate(3, today), "2024-02-28");
  EXPECT_EQ(SinceDate(180, today), "2023-09-04");
  // The first and last dates lie just outside the three-day series, so a 5 or a 9 in the result
  // would mean it is off by one day.
  const absl::flat_hash_map<std::string, uint32_t> counts = {
      {"2024-02-27", 5}, {"2024-02-28", 1}, {"2024-02-29", 2}, {"2024-03-01", 3},
      {"2024-03-02", 9}};
  EXPECT_THAT(DaySeries(counts, 3, today), ElementsAre(1, 2, 3));
  EXPECT_THAT(DaySeries(counts, 1, today), ElementsAre(3));
  EXPECT_EQ(DaySeries({}, 180, today), std::vector<uint32_t>(180, 0));
}

TEST(ParseCommitTime, KeepsTheOffsetItWasWrittenIn) {
  // The failing texts stop at different checks: too few fields for the missing offset, the "T"
  // form and the empty text, a six-character offset for "+02:00", and the date parser for 29
  // February in a year that is not a leap year.
  const struct {
    const char* text;
    const char* rfc3339;  // empty: a parse failure
  } cases[] = {
      {"2024-05-14 10:12:33 +0200", "2024-05-14T10:12:33+02:00"},
      {"2024-05-14 23:30:00 -0530", "2024-05-14T23:30:00-05:30"},
      {"2024-02-29 00:00:00 +0000", "2024-02-29T00:00:00Z"},
      {"2024-05-14 10:12:33", ""},
      {"2024-05-14T10:12:33 +0200", ""},
      {"2024-05-14 10:12:33 +02:00", ""},
      {"2023-02-29 10:12:33 +0200", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    absl::StatusOr<git::GitDate> t = ParseCommitTime(c.text);
    if (*c.rfc3339 == '\0') {
      ASSERT_FALSE(t.ok()) << c.text;
      // Only the prefix is compared, since the reason after it can be Abseil's own wording.
      EXPECT_THAT(std::string(t.status().message()),
                  ::testing::StartsWith(absl::StrCat("parsing time \"", c.text,
                                                     "\" as \"2006-01-02 15:04:05 -0700\": ")));
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.status();
    EXPECT_EQ(common::FormatRfc3339Nano(t->time, t->zone), c.rfc3339);
  }
}

class FetcherTest : public ::testing::Test {
 protected:
  ProjectDetailFetcher Fetcher() const { return ProjectDetailFetcher(repo_.path(), Quiet()); }

  // The repository lives inside dir_, so dir_ must be declared first: it is then created before
  // repo_ and destroyed after it.
  TempDir dir_;
  TestRepo repo_{dir_ / "repo"};
};

TEST(Fetcher, ActiveDaysCountDistinctDatesOfTheUsersCommits) {
  const struct {
    std::vector<int> days_ago;  // one commit each
    uint64_t active_days;
  } cases[] = {
      {{4, 4, 4}, 1},
      {{40, 4, 4, 2, 2}, 3},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TestRepo repo(dir / "repo");
    // Yesterday is a date no case uses, so counting this commit would raise the result by one.
    repo.Commit(GitTime(NoonDaysAgo(1)), kOther);
    for (int d : c.days_ago) repo.Commit(GitTime(NoonDaysAgo(d)));
    EXPECT_EQ(Ok(ProjectDetailFetcher(repo.path(), Quiet()).GetActiveDays()), c.active_days);
  }
}

TEST_F(FetcherTest, CommitCountsAndSeriesAreTheUsers) {
  repo_.Commit(GitTime(NoonDaysAgo(20)));
  repo_.Commit(GitTime(NoonDaysAgo(3)));
  repo_.Commit(GitTime(NoonDaysAgo(3)));
  repo_.Commit(GitTime(NoonDaysAgo(1)), kOther);
  repo_.Commit(GitTime(NoonDaysAgo(0)));
  const ProjectDetailFetcher f = Fetcher();
  EXPECT_EQ(Ok(f.GetTotalCommitsByAuthor()), 4u);
  EXPECT_EQ(Ok(f.GetCommitsCountByAuthorInLastWeek()), 3u);
  // Entry i stands for 7 - i days ago, so the two commits of 3 days ago land in entry 4. Entry 6
  // stays 0 because yesterday's commit is someone else's, and today's has no entry though the
  // weekly count above includes it.
  EXPECT_THAT(Ok(f.GetCommitsActivityByDay(7)), ElementsAre(0, 0, 0, 0, 2, 0, 0));
  std::vector<uint32_t> activity = Ok(f.GetCommitsActivityByDay(30));
  ASSERT_EQ(activity.size(), 30u);
  // In a 30-day series, 20 days ago is entry 10 and 3 days ago is entry 27.
  EXPECT_EQ(activity[10], 1u);
  EXPECT_EQ(activity[27], 2u);
  EXPECT_TRUE(Ok(f.IsProjectActive()));
}

// Each commit adds the pieces after the date in its "show --name-only" output, and git ends
// a file list with a line feed: 3 files count 4, an empty commit 0.
TEST_F(FetcherTest, FileChangesCountTheListedPiecesPerCommit) {
  repo_.Write("a.go", "a");
  repo_.Write("b.go", "b");
  repo_.Write("c.py", "c");
  repo_.Commit(GitTime(NoonDaysAgo(4)));
  repo_.Commit(GitTime(NoonDaysAgo(4)));  // empty
  repo_.Write("a.go", "aa");
  repo_.Commit(GitTime(NoonDaysAgo(2)));
  repo_.Write("b.go", "bb");
  repo_.Commit(GitTime(NoonDaysAgo(1)), kOther);
  repo_.Write("c.py", "cc");
  repo_.Commit(GitTime(NoonDaysAgo(0)));
  // The three files of 4 days ago give 4 in entry 3 with nothing added by the empty commit, and
  // the single file of 2 days ago gives 2 in entry 5.
  EXPECT_THAT(Ok(Fetcher().GetFileChangesActivityByDay(7)), ElementsAre(0, 0, 0, 4, 0, 2, 0));
}

// 36 / 24 is cut to 1; measuring from the newer commit would give 0.
TEST_F(FetcherTest, AFirstCommit36HoursAgoIsOneDayOld) {
  repo_.Commit(GitTime(absl::Now() - absl::Hours(36)));
  repo_.Commit(GitTime(absl::Now() - absl::Hours(1)));
  EXPECT_EQ(Ok(Fetcher().GetProjectCreationDays()), 1u);
}

// Two unrelated histories merged: the project is as old as the older root.
TEST_F(FetcherTest, TheEarliestOfSeveralRootCommitsDatesTheProject) {
  const absl::Time now = absl::Now();
  repo_.Write("a.txt", "a");
  repo_.Commit(GitTime(now - absl::Hours(24 * 10 + 1)));
  TestRepo older(dir_ / "older");
  older.Write("b.txt", "b");
  // The extra hour makes the age 961 hours, clear of the 40-day boundary. The other offset means
  // the two roots must be compared as instants, not as printed text.
  older.Commit(GitTime(now - absl::Hours(24 * 40 + 1), absl::FixedTimeZone(-5 * 3600)));
  older.Commit(GitTime(now - absl::Hours(24 * 30)));

  RunGit(repo_.path(), {"fetch", "-q", older.path(), "HEAD"});
  // The merge commit takes its dates from the environment, so both variables must be set before
  // git merge runs.
  common::testing::ScopedEnv author("GIT_AUTHOR_DATE", GitTime(now - absl::Hours(2)));
  common::testing::ScopedEnv committer("GIT_COMMITTER_DATE", GitTime(now - absl::Hours(2)));
  RunGit(repo_.path(), {"merge", "-q", "--allow-unrelated-histories", "-m", "merge", "FETCH_HEAD"});
  // Each root prints 40 hash digits and a line feed, so this length shows that the merged history
  // really has two roots.
  ASSERT_EQ(RunGit(repo_.path(), {"rev-list", "--max-parents=0", "HEAD"}).size(), 2 * 41u);

  EXPECT_EQ(Ok(Fetcher().GetProjectCreationDays()), 40u);
}

TEST_F(FetcherTest, LastUpdatedIsHeadInItsOwnOffset) {
  // The two commits differ in offset as well as date, so the expected text fits only HEAD shown in
  // its own offset.
  repo_.Commit("2024-05-14 10:12:33 +0200");
  repo_.Commit("2024-05-15 08:00:00 -0700");
  const git::GitDate last = Ok(Fetcher().LastUpdated());
  EXPECT_EQ(common::FormatRfc3339Nano(last.time, last.zone), "2024-05-15T08:00:00-07:00");
}

}  // namespace
}  // namespace orvald::project_detail

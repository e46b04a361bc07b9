// The contribution service over real repositories in a temporary home folder, with commits
// dated relative to now. What git counts per repository is tested beside the git commands;
// here the windows, the sums over repositories, the best day and the cache.

#include "orvald/internal/biz/contribution/contribution.h"

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/civil_time.h"
#include "absl/time/clock.h"
#include "common/home.h"
#include "common/testing/log_capture.h"
#include "common/testing/scoped_env.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/commands.h"
#include "orvald/internal/git/discovery.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::contribution {

// Failures show the value rather than its bytes.
void PrintTo(const BestDayContributions& best, std::ostream* os) {
  *os << "{Day: \"" << best.Day << "\", Commits: " << best.Commits << "}";
}

namespace {

using common::testing::ScopedEnv;
using git::testing::TempDir;
using git::testing::TestRepo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;


// The date `days` days before today in UTC (the tests' zone), and a git date on it at
// `time_and_zone`.
std::string DaysAgo(int days) {
  return absl::FormatCivilTime(absl::ToCivilDay(absl::Now(), absl::UTCTimeZone()) - days);
}
std::string At(int days_ago, const std::string& time_and_zone = "12:00:00 +0000") {
  return absl::StrCat(DaysAgo(days_ago), " ", time_and_zone);
}

class ContributionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process-wide discovery skip rules come from the real home folder, read before any
    // test points HOME at its own.
    common::HomeAtStart();
    git::testing::IsolateGitConfig();
  }

  // Each test has a home folder of its own, so discovery's 10-minute cache never serves one
  // test's list to another.
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path()};
  // The machine's zone is irrelevant to the best day; fixing it keeps "today" unambiguous.
  ScopedEnv tz_env_{"TZ", "UTC"};
  common::testing::LogCapture lines_;  // the best-day lookup logs from its worker threads
  repo_facts::RepoFactsService facts_{repo_facts::Store("")};
};

TEST(Windows, StartDatesFollowTheCalendarOfTheZone) {
  const absl::TimeZone utc = absl::UTCTimeZone();
  absl::TimeZone tokyo;
  ASSERT_TRUE(absl::LoadTimeZone("Asia/Tokyo", &tokyo));
  struct Case {
    absl::CivilSecond now;
    absl::TimeZone zone;
    std::string year_ago;
    std::string week_ago;
  } cases[] = {
      {absl::CivilSecond(2024, 3, 1, 10, 0, 0), utc, "2023-02-28", "2024-02-23"},
      // A leap day: back a year gives 29 February of a common year, which rolls over.
      {absl::CivilSecond(2024, 2, 29, 10, 0, 0), utc, "2023-02-28", "2024-02-22"},
      {absl::CivilSecond(2025, 3, 1, 10, 0, 0), utc, "2024-02-29", "2025-02-22"},
      {absl::CivilSecond(2024, 1, 1, 0, 30, 0), utc, "2022-12-31", "2023-12-25"},
      // The calendar of the given zone: still 1 March in Tokyo, 29 February in UTC.
      {absl::CivilSecond(2024, 3, 1, 1, 30, 0), tokyo, "2023-02-28", "2024-02-23"},
  };
  for (const Case& c : cases) {
    const absl::Time now = absl::FromCivil(c.now, c.zone);
    EXPECT_EQ(git::DateArgument(getOneYearAgo(now, c.zone), c.zone), c.year_ago) << c.now;
    EXPECT_EQ(git::DateArgument(getOneWeekAgo(now, c.zone), c.zone), c.week_ago) << c.now;
  }
}

TEST_F(ContributionTest, NoRepositoriesGiveZeroAndAnEmptyBestDay) {
  ContributionService service(lines_.logger(), &facts_);
  EXPECT_EQ(service.GetTotalContributionsThisYear().value(), 0);
  EXPECT_EQ(service.GetContributionsThisWeek().value(), 0);
  EXPECT_EQ(service.GetBestDayContributions().value(), BestDayContributions{});
}

TEST_F(ContributionTest, CountsOverRepositoriesWithinEachWindow) {
  // Oldest first, as history grows: git stops reading the log at the first commit older
  // than the window.
  TestRepo a(home_ / "code/a");
  a.Commit(At(400));  // before the yearly window
  a.Commit(At(30));
  a.Commit(At(2));
  TestRepo b(home_ / "work/b");
  b.Commit(At(30, "18:00:00 +0000"));
  b.Commit(At(3, "09:00:00 +0000"), "someone@else.example");  // not the user's
  b.Commit(At(3));

  ContributionService service(lines_.logger(), &facts_);
  EXPECT_EQ(service.GetTotalContributionsThisYear().value(), 4);
  EXPECT_EQ(service.GetContributionsThisWeek().value(), 2);
  EXPECT_EQ(service.GetBestDayContributions().value(),
            (BestDayContributions{.Day = DaysAgo(30), .Commits = 2}));
}

TEST_F(ContributionTest, BestDayIsTheCommitsOwnCalendarDate) {
  // 01:30 at +0900 is still the day before in UTC, the process's zone.
  TestRepo a(home_ / "a");
  a.Commit(At(11, "12:00:00 +0000"));
  a.Commit(At(10, "01:30:00 +0900"));
  a.Commit(At(10, "01:30:00 +0900"));

  ContributionService service(lines_.logger(), &facts_);
  EXPECT_EQ(service.GetBestDayContributions().value(),
            (BestDayContributions{.Day = DaysAgo(10), .Commits = 2}));
}

TEST_F(ContributionTest, RepositoriesThatCannotBeReadCountNothingAndAreLogged) {
  TestRepo mine(home_ / "mine");
  mine.Commit(At(1));
  TestRepo anonymous(home_ / "anonymous", /*email=*/"");
  anonymous.Commit(At(1), "me@example.com");
  anonymous.Commit(At(1), "me@example.com");
  TestRepo empty(home_ / "empty");  // no commits: its log fails

  ContributionService service(lines_.logger(), &facts_);
  EXPECT_EQ(service.GetTotalContributionsThisYear().value(), 1);
  EXPECT_EQ(service.GetContributionsThisWeek().value(), 1);
  EXPECT_EQ(service.GetBestDayContributions().value(),
            (BestDayContributions{.Day = DaysAgo(1), .Commits = 1}));

  const std::string anonymous_repo = absl::StrCat("repo ", anonymous.path(), ", skip it");
  EXPECT_EQ(lines_.With("best-effort StatisticContributionsByUser, " + anonymous_repo).size(),
            2u);
  EXPECT_EQ(lines_.With("best-effort StatisticContributionsByDateByUser, " + anonymous_repo)
                .size(),
            1u);
  EXPECT_THAT(lines_.With("msg=statistic contributions by user: "),
              ElementsAre(StartsWith(absl::StrCat(
                  "ERROR module=biz/contribution msg=statistic contributions by user: execute "
                  "git command: exit status 128, working directory: ",
                  empty.path(), ", output: "))));
}

TEST_F(ContributionTest, FiguresAreKeptForThirtySeconds) {
  TestRepo a(home_ / "a");
  a.Commit(At(1));
  absl::Time now = absl::Now();
  ContributionService service(lines_.logger(), &facts_, [&now] { return now; });
  auto figures = [&] {
    return std::make_tuple(service.GetTotalContributionsThisYear().value(),
                           service.GetContributionsThisWeek().value(),
                           service.GetBestDayContributions().value().Commits);
  };
  EXPECT_EQ(figures(), std::make_tuple(1, 1, 1));

  a.Commit(At(1, "13:00:00 +0000"));
  now += ContributionService::kCacheTTL - absl::Nanoseconds(1);
  EXPECT_EQ(figures(), std::make_tuple(1, 1, 1));
  now += absl::Nanoseconds(1);
  EXPECT_EQ(figures(), std::make_tuple(2, 2, 2));
}

TEST_F(ContributionTest, FailuresNameTheStepThatFailed) {
  // A home folder below a plain file cannot be walked.
  git::testing::WriteFile(home_ / "file", "");
  const std::string home = home_ / "file/home";
  ScopedEnv bad_home("HOME", home);
  ContributionService service(lines_.logger(), &facts_);
  const std::string want = absl::StrCat("discovery git repositories: error walking the path ",
                                        home, ": lstat ", home, ": not a directory");
  EXPECT_EQ(service.GetTotalContributionsThisYear().status().message(), want);
  EXPECT_EQ(service.GetContributionsThisWeek().status().message(), want);
  EXPECT_EQ(service.GetBestDayContributions().status().message(), want);
  EXPECT_THAT(lines_.With("ERROR"), IsEmpty());
}

}  // namespace
}  // namespace orvald::contribution

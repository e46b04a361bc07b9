// Code statistics over real repositories whose commits are dated relative to now.

#include "orvald/internal/biz/code_statistics.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "common/testing/log_capture.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::biz {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using git::testing::HoursAgo;
using git::testing::TestRepo;

// No repository here has this address as its user.email, so commits made with it must stay out of
// every figure.
constexpr char kOther[] = "other@example.com";

// The local date `days` before today.
std::string DaysBeforeToday(int days) {
  // Subtracting from a CivilDay steps whole dates, so a day of 23 or 25 hours cannot shift the
  // result. The text has the same form as the keys ComparisonDay looks up.
  return absl::FormatCivilTime(absl::ToCivilDay(absl::Now(), absl::LocalTimeZone()) - days);
}

// The lines run from word0 to word(n-1), so texts built from different words share no line.
// Replacing 5 "old" lines by 15 "new" ones therefore counts as 5 deleted and 15 added.
std::string Lines(const std::string& word, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) absl::StrAppend(&text, word, i, "\n");
  return text;
}

class CodeStatisticsTest : public ::testing::Test {
 protected:
  // A repository whose first commit lies outside every window.
  TestRepo Repo(const std::string& name, const std::string& email = "me@example.com") {
    TestRepo repo(tmp_ / name, email);
    // 720 hours is beyond the longest window, 14 days, so this commit gives the repository a HEAD
    // without adding to a figure. An empty email leaves no configured author, so one is passed.
    repo.Commit(HoursAgo(30 * 24), email.empty() ? kOther : "");
    return repo;
  }

  CodeStatistics Stats(const std::vector<std::string>& repos) {
    absl::StatusOr<CodeStatistics> stats =
        GetCodeStatistics(repos, log_.logger(), &facts_);
    // ASSERT_TRUE works only in functions returning void, so a failure is recorded here and the
    // next line falls back to an empty record instead of dereferencing the error.
    EXPECT_TRUE(stats.ok()) << stats.status();
    return stats.ok() ? *std::move(stats) : CodeStatistics();
  }

  git::testing::TempDir tmp_;
  common::testing::LogCapture log_;
  repo_facts::RepoFactsService facts_{repo_facts::Store("")};
};

TEST_F(CodeStatisticsTest, TheLastDayAgainstTheLastActiveDay) {
  TestRepo work = Repo("work");
  work.Write("a.txt", Lines("old", 5));
  // Empty files count as changed files but add no lines, which lets a test set the file figures
  // and the line figures separately.
  for (int i = 0; i < 4; ++i) work.Write(absl::StrCat("e", i, ".txt"), "");
  work.Commit(HoursAgo(10 * 24));  // 5 files in the week before
  work.Write("c.txt", Lines("c", 60));
  for (int i = 0; i < 7; ++i) work.Write(absl::StrCat("d", i, ".txt"), "");
  work.Commit(HoursAgo(3 * 24));  // 8 files and 60 lines, the last active day
  work.Write("z.txt", Lines("z", 100));
  // Were this commit counted, LinesOfCode would be 130 and z.txt the most changed file.
  work.Commit(HoursAgo(3), kOther);  // not the user's
  work.Write("a.txt", Lines("new", 15));
  work.Write("b.txt", Lines("b", 10));
  work.Commit(HoursAgo(2));  // 2 files and 30 lines in the last day

  TestRepo anonymous = Repo("anonymous", /*email=*/"");
  anonymous.Write("x.txt", Lines("x", 50));
  anonymous.Commit(HoursAgo(1), kOther);

  // The repository without an address comes first, so the figures below also show that leaving it
  // out does not end the loop over the rest.
  const CodeStatistics s = Stats({anonymous.path(), work.path()});
  EXPECT_EQ(s.LinesOfCode, 30);
  // The 7-day count is 2 + 8. The 14-day count includes it, 2 + 8 + 5 = 15, which is why the
  // percentage below subtracts one from the other to get the week before.
  EXPECT_EQ(s.FilesChanged, 10);
  EXPECT_EQ(s.LinesOfCodeChangePercentage, -50.0f);   // 100 x (30 / 60 - 1)
  EXPECT_EQ(s.FileChangedChangePercentage, 100.0f);   // (10 / (15 - 10) - 1) x 100
  EXPECT_EQ(s.FileWithMostChanges, "a.txt");
  EXPECT_EQ(s.MostChanges, (LineChanges{.Added = 15, .Deleted = 5, .All = 20}));
  EXPECT_EQ(s.DateOfLastCommit, DaysBeforeToday(3));
  // The repository without user.email is left out of both passes.
  EXPECT_THAT(log_.lines(),
              ElementsAre("ERROR msg=get author email, exit status 1",
                          "ERROR msg=fetch line changed trend and date, get author email: "
                          "exit status 1"));
}

TEST_F(CodeStatisticsTest, ActiveEarlierInTheWeekOnly) {
  TestRepo repo = Repo("quiet");
  repo.Write("x.txt", Lines("x", 40));
  repo.Write("y.txt", "");
  repo.Commit(HoursAgo(3 * 24));

  const CodeStatistics s = Stats({repo.path()});
  EXPECT_EQ(s.LinesOfCode, 0);
  EXPECT_EQ(s.FilesChanged, 2);
  // (0 / 40 - 1) x 100 is a full drop, which is distinct from the -1 that stands for having
  // nothing to compare with.
  EXPECT_EQ(s.LinesOfCodeChangePercentage, -100.0f);
  EXPECT_EQ(s.FileChangedChangePercentage, -1.0f);  // the same files in 7 and in 14 days
  // A file must have more than 0 changed lines to replace the initial empty entry, and no commit
  // falls in the last day.
  EXPECT_EQ(s.FileWithMostChanges, "");
  EXPECT_EQ(s.MostChanges, LineChanges{});
  EXPECT_EQ(s.DateOfLastCommit, DaysBeforeToday(3));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(CodeStatisticsTest, NothingInTheLastWeek) {
  TestRepo repo = Repo("old");
  repo.Write("x.txt", Lines("x", 40));
  repo.Commit(HoursAgo(20 * 24));

  const CodeStatistics s = Stats({repo.path()});
  EXPECT_EQ(s.LinesOfCode, 0);
  EXPECT_EQ(s.FilesChanged, 0);
  // Both sides are zero. The check for a zero divisor comes first and gives -1, where 0 / 0 would
  // be NaN.
  EXPECT_EQ(s.LinesOfCodeChangePercentage, -1.0f);
  EXPECT_EQ(s.FileChangedChangePercentage, -1.0f);
  EXPECT_EQ(s.FileWithMostChanges, "");
  // Twenty days ago is within the 29 dates ComparisonDay tries, but the last active day is sought
  // only 7 days back, so no date ever reaches its map.
  EXPECT_EQ(s.DateOfLastCommit, "30 days ago");
}

// The most changed file is named as git tracks it, not cut at a blank or quoted.
TEST_F(CodeStatisticsTest, TheMostChangedFileKeepsItsName) {
  TestRepo repo = Repo("names");
  repo.Write("my notes.txt", Lines("n", 3));
  // By default git prints a path with non-ASCII bytes quoted and escaped. With 7 lines against 3
  // this file wins, so its name is the one reported.
  repo.Write("r\xc3\xa9sum\xc3\xa9.py", Lines("r", 7));
  repo.Commit(HoursAgo(2));
  const CodeStatistics s = Stats({repo.path()});
  EXPECT_EQ(s.FileWithMostChanges, "r\xc3\xa9sum\xc3\xa9.py");
  EXPECT_EQ(s.MostChanges, (LineChanges{.Added = 7, .Deleted = 0, .All = 7}));
  EXPECT_EQ(s.LinesOfCode, 10);
}

TEST(ComparisonDay, FirstOfTheTwentyNineDaysBeforeToday) {
  const absl::CivilDay today(2024, 5, 14);
  // The last case has two dates: the nearer one wins and the totals of its repositories are added,
  // 1 + 2 = 3, while the 100 of the earlier date is ignored.
  const struct {
    std::map<std::string, std::vector<uint32_t>> by_date;
    uint32_t lines;
    std::string day;
  } cases[] = {
      {{}, 0, "30 days ago"},
      {{{"2024-05-13", {5}}}, 5, "2024-05-13"},
      {{{"2024-04-15", {7}}}, 7, "2024-04-15"},  // 29 days before
      {{{"2024-04-14", {7}}}, 0, "30 days ago"},
      {{{"2024-05-14", {9}}}, 0, "30 days ago"},  // today is no comparison
      {{{"2024-05-12", {1, 2}}, {"2024-05-10", {100}}}, 3, "2024-05-12"},
  };
  for (const auto& c : cases) {
    const auto [lines, day] = ComparisonDay(c.by_date, today);
    EXPECT_EQ(lines, c.lines) << c.day;
    EXPECT_EQ(day, c.day);
  }
}

}  // namespace
}  // namespace orvald::biz

#include "orvald/internal/git/commands.h"

#include <map>
#include <string>
#include <vector>

#include "absl/time/clock.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TempDir;
using testing::TestRepo;

std::shared_ptr<common::Context> Bg() { return common::Context::Background(); }

// A logger that keeps its lines.
struct Captured {
  std::vector<std::string> lines;
  common::Logger logger() {
    return common::Logger::Plain([this](absl::string_view l) { lines.emplace_back(l); });
  }
};

TEST(ParseNumstat, Table) {
  const struct {
    const char* text;
    ChangesInCommit size;
    std::map<std::string, LineChanges> by_file;
  } cases[] = {
      {"", {0, 0}, {}},
      {"3\t1\ta.txt\n", {1, 4}, {{"a.txt", {3, 1, 4}}}},
      {"-\t-\timg.png\n2\t0\tb\n", {1, 2}, {{"b", {2, 0, 2}}}},
      {"5\t-\thalf\n", {0, 0}, {}},
      {"2\t0\tmy file.txt\n", {1, 2}, {{"my", {2, 0, 2}}}},
      {"0\t0\told.txt => new.txt\n", {1, 0}, {{"old.txt", {0, 0, 0}}}},
      {"1 2\n\n 7   8   x  \n", {1, 15}, {{"x", {7, 8, 15}}}},
      {"+1\t2\tsigned\n4294967296\t0\tbig\n4294967295\t0\tmax\n",
       {1, -1},
       {{"max", {4294967295u, 0, 4294967295u}}}},
      {"1\t1\tsame\n2\t2\tsame\n", {2, 6}, {{"same", {2, 2, 4}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseChangesInCommit(c.text), c.size) << c.text;
    EXPECT_EQ(ParseChangesByFile(c.text), c.by_file) << c.text;
  }
}

TEST(ParseGitDefaultDate, Table) {
  const struct {
    const char* text;
    bool ok;
    const char* date;  // in the printed offset
    int64_t unix;
  } cases[] = {
      {"Tue May 14 10:12:33 2024 +0200", true, "2024-05-14", 1715674353},
      {"Tue May 14 23:30:00 2024 -0500", true, "2024-05-14", 1715747400},
      {"Wed May 15 01:00:00 2024 +0900", true, "2024-05-15", 1715702400},
      {"Sat Jun 1 00:00:00 2024 +0000", true, "2024-06-01", 1717200000},
      {"Sat Jun 01 00:00:00 2024 +0000", false, "", 0},
      {"Sat Jun  1 00:00:00 2024 +0000", false, "", 0},
      {"Thu Feb 30 00:00:00 2024 +0000", false, "", 0},
      {"Sat Jun 100 00:00:00 2024 +0000", false, "", 0},
      {"Sat Jun 77777777777777777777 00:00:00 2024 +0000", false, "", 0},  // no overflow
      {"Tue May 14 10:12:33 2024", false, "", 0},
      {"Tue May 14 10:12:33 2024 +02:00", false, "", 0},
      {"Xyz May 14 10:12:33 2024 +0200", false, "", 0},
      {"2024-05-14", false, "", 0},
  };
  for (const auto& c : cases) {
    absl::StatusOr<GitDate> d = ParseGitDefaultDate(c.text);
    ASSERT_EQ(d.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(absl::FormatTime("%Y-%m-%d", d->time, d->zone), c.date) << c.text;
    EXPECT_EQ(absl::ToUnixSeconds(d->time), c.unix) << c.text;
  }
}

TEST(DateArgument, YearMonthDayInTheZone) {
  const absl::Time t = absl::FromUnixSeconds(1715747400);  // 2024-05-15 04:30 UTC
  EXPECT_EQ(DateArgument(t, absl::UTCTimeZone()), "2024-05-15");
  EXPECT_EQ(DateArgument(t, absl::FixedTimeZone(-5 * 3600)), "2024-05-14");
}

TEST(Config, AuthorEmailAndConfigUsername) {
  TempDir tmp;
  TestRepo set(tmp / "set", "me@example.com");
  TestRepo unset(tmp / "unset", "");
  EXPECT_EQ(GetAuthorEmail(set.path()).value(), "me@example.com");
  EXPECT_EQ(GetGitConfigUsername(set.path()).value(), "me@example.com");
  EXPECT_EQ(GetAuthorEmail(unset.path()).status().message(), "exit status 1");
  EXPECT_EQ(GetGitConfigUsername(unset.path()).status().message(),
            "execute git command: exit status 1, working directory: " + unset.path() +
                ", output: ");
  EXPECT_EQ(GetAuthorEmail(tmp / "none").status().message(), "exit status 128");
}

TEST(Diff, CommitSizeAndPerFile) {
  TempDir tmp;
  TestRepo repo(tmp / "r");
  repo.Write("a.txt", "1\n2\n3\n4\n5\n");
  const std::string root = repo.Commit("2024-05-10 10:00:00 +0000");
  repo.Write("a.txt", "1\n2\nthree\n4\n5\n6\n");
  repo.Write("my file.txt", "x\ny\n");
  repo.Write("img.png", std::string("\x89PNG\0\0\1\2", 8));
  const std::string second = repo.Commit("2024-05-11 10:00:00 +0000");
  testing::RunGit(repo.path(), {"mv", "a.txt", "b.txt"});
  const std::string renamed = repo.Commit("2024-05-12 10:00:00 +0000");

  auto size = FetchChangesInCommitWithCommitHashAndRepo(Bg(), second, repo.path());
  ASSERT_TRUE(size.ok()) << size.status();
  EXPECT_EQ(*size, (ChangesInCommit{2, 5}));  // a.txt 2+1, "my file.txt" 2, the image nothing
  auto by_file = FetchChangesInCommitStatsByFileWithCommitHashAndRepo(Bg(), second, repo.path());
  ASSERT_TRUE(by_file.ok()) << by_file.status();
  EXPECT_EQ(*by_file, (std::map<std::string, LineChanges>{{"a.txt", {2, 1, 3}},
                                                          {"my", {2, 0, 2}}}));

  auto moved = FetchChangesInCommitStatsByFileWithCommitHashAndRepo(Bg(), renamed, repo.path());
  ASSERT_TRUE(moved.ok()) << moved.status();
  EXPECT_EQ(*moved, (std::map<std::string, LineChanges>{{"a.txt", {0, 0, 0}}}));

  // The first commit is its own files, not its difference with today's working tree.
  repo.Write("c.txt", "uncommitted\n");
  auto first = FetchChangesInCommitStatsByFileWithCommitHashAndRepo(Bg(), root, repo.path());
  ASSERT_TRUE(first.ok()) << first.status();
  EXPECT_EQ(*first, (std::map<std::string, LineChanges>{{"a.txt", {5, 0, 5}}}));

  EXPECT_EQ(FetchChangesInCommitWithCommitHashAndRepo(Bg(), "0000000", repo.path())
                .status()
                .message(),
            "exit status 128");
}

TEST(CommitsInDays, AuthorsRecentCommitsNewestFirst) {
  TempDir tmp;
  TestRepo repo(tmp / "r");
  const absl::Time now = absl::Now();
  auto at = [&](absl::Duration ago) {
    return absl::FormatTime("%Y-%m-%dT%H:%M:%S%z", now - ago, absl::UTCTimeZone());
  };
  repo.Commit(at(absl::Hours(24 * 30)));
  const std::string older = repo.Commit(at(absl::Hours(24 * 3)));
  repo.Commit(at(absl::Hours(24 * 2)), "other@example.com");
  const std::string newer = repo.Commit(at(absl::Hours(24)));
  auto got = CommitsInDays(Bg(), repo.path(), 7, "me@example.com");
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_THAT(*got, ElementsAre(newer, older));
  EXPECT_EQ(CommitsInDays(Bg(), tmp / "none", 7, "x").status().message(), "exit status 128");
}

TEST(Contributions, CountsAndDatesInTheCommitsOwnOffset) {
  TempDir tmp;
  TestRepo repo(tmp / "r");
  repo.Commit("2019-12-31 12:00:00 +0000");  // before the start date
  repo.Commit("2024-05-14 23:30:00 -0500");  // 2024-05-15 in UTC
  repo.Commit("2024-05-15 01:00:00 +0900");  // 2024-05-14 in UTC
  repo.Commit("2024-05-14 08:00:00 +0000");
  repo.Commit("2024-05-14 09:00:00 +0000", "other@example.com");
  Captured log;
  EXPECT_EQ(StatisticContributionsByUser(repo.path(), "2020-01-01", log.logger()), 3);
  auto by_date = StatisticContributionsByDateByUser(repo.path(), "2020-01-01", log.logger());
  ASSERT_TRUE(by_date.ok()) << by_date.status();
  ASSERT_TRUE(by_date->has_value());
  EXPECT_EQ(**by_date, (std::map<std::string, int>{{"2024-05-14", 2}, {"2024-05-15", 1}}));
  EXPECT_THAT(log.lines, IsEmpty());

  auto none = StatisticContributionsByDateByUser(repo.path(), "2030-01-01", log.logger());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->value(), (std::map<std::string, int>{}));
}

TEST(Contributions, BestEffortWithoutUserEmail) {
  TempDir tmp;
  TestRepo repo(tmp / "r", "");
  repo.Commit("2024-05-14 08:00:00 +0000", "someone@example.com");
  const std::string cause = "get git config username: execute git command: exit status 1, "
                            "working directory: " + repo.path() + ", output: ";
  Captured log;
  EXPECT_EQ(StatisticContributionsByUser(repo.path(), "2020-01-01", log.logger()), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_THAT(log.lines[0], HasSubstr("ERROR"));
  EXPECT_THAT(log.lines[0], HasSubstr("msg=best-effort StatisticContributionsByUser, repo " +
                                      repo.path() + ", skip it, " + cause));
  auto by_date = StatisticContributionsByDateByUser(repo.path(), "2020-01-01", log.logger());
  ASSERT_TRUE(by_date.ok());
  EXPECT_FALSE(by_date->has_value());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_THAT(log.lines[1], HasSubstr("msg=best-effort StatisticContributionsByDateByUser, repo " +
                                      repo.path() + ", skip it, " + cause));
}

TEST(Contributions, LogFailure) {
  TempDir tmp;
  TestRepo repo(tmp / "r");  // no commits: git log fails
  Captured log;
  EXPECT_EQ(StatisticContributionsByUser(repo.path(), "2020-01-01", log.logger()), 0);
  auto by_date = StatisticContributionsByDateByUser(repo.path(), "2020-01-01", log.logger());
  ASSERT_FALSE(by_date.ok());
  EXPECT_THAT(std::string(by_date.status().message()),
              HasSubstr("execute git command: exit status 128, working directory: " +
                        repo.path() + ", output: fatal: "));
}

TEST(GetTrackedFileCount, Table) {
  TempDir tmp;
  TestRepo empty(tmp / "empty");
  TestRepo three(tmp / "three");
  three.Write("a", "");
  three.Write("dir/b c", "");
  three.Write("dir/d.go", "");
  three.Write("untracked", "");
  three.Add("a");
  three.Add("dir");
  EXPECT_EQ(GetTrackedFileCount(empty.path()).value(), 0);
  EXPECT_EQ(GetTrackedFileCount(three.path()).value(), 3);
  EXPECT_EQ(GetTrackedFileCount(tmp / "none").status().message(),
            "error executing git ls-files: exit status 128");
}

}  // namespace
}  // namespace orvald::git

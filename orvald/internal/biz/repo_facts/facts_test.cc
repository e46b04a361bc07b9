/*
 * Runs ReadHistoryFacts on real repositories, with most dates set relative to now so that they
 * stay on the same side of each window. Read passes the head found by ReadRefs and today's local
 * date. One test follows counts and windows, the other what is recorded when the head or the user
 * is missing.
 */
#include "orvald/internal/biz/repo_facts/facts.h"

#include <string>

#include "absl/time/clock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/repo_facts/windows.h"
#include "orvald/internal/git/refs.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::repo_facts {
namespace {

using git::testing::HoursAgo;
using git::testing::RunGit;
using git::testing::TempDir;
using git::testing::TestRepo;

constexpr char kMe[] = "me@example.com";

HistoryFacts Read(const std::string& repo, const absl::StatusOr<std::string>& email = kMe) {
  const absl::TimeZone local = absl::LocalTimeZone();
  absl::StatusOr<HistoryFacts> f =
      ReadHistoryFacts(repo, git::ReadRefs(repo).value().head, email, "",
                       absl::ToCivilDay(absl::Now(), local), local);
  EXPECT_TRUE(f.ok()) << f.status();
  return f.ok() ? *std::move(f) : HistoryFacts{};
}

TEST(ReadHistoryFacts, TheUsersCommitsAndWhatIsKeptOfThem) {
  TempDir dir;
  TestRepo repo(dir / "r");
  repo.Commit("2020-01-01 10:00:00 +0000");  // before every window
  repo.Write("a", "1\n");
  repo.Commit(HoursAgo(20 * 24));  // recent, its files not kept
  RunGit(repo.path(), {"checkout", "-q", "-b", "side"});
  repo.Commit(HoursAgo(10 * 24));  // the user's, off the current branch
  RunGit(repo.path(), {"checkout", "-q", "master"});
  repo.Write("a", "1\n2\n");
  repo.Commit(HoursAgo(5));
  repo.Commit(HoursAgo(4), "other@example.com");

  const HistoryFacts f = Read(repo.path());
  EXPECT_TRUE(f.head_status.ok());
  EXPECT_TRUE(f.user_status.ok());
  // The user's commits are those of 2020, 20 days, 10 days and 5 hours ago; the one on side drops
  // out of the next count, leaving 3.
  EXPECT_EQ(f.commits_all_refs, 4u);
  EXPECT_EQ(f.commits, 3u);
  EXPECT_EQ(f.author_days, 3u);
  EXPECT_EQ(f.created, absl::FromUnixSeconds(1577872800));
  // The 2020 commit is beyond kRecentDays. Of the two left, newest first, the one 20 days old is
  // beyond the 16 days for which files are kept.
  ASSERT_EQ(f.recent.size(), 2u);
  EXPECT_FALSE(f.recent[1].changes.has_value());
  ASSERT_TRUE(f.recent[0].changes.has_value());
  // Going from "1\n" to "1\n2\n" adds one line and removes none.
  EXPECT_EQ(f.recent[0].changes->files, (std::vector<git::FileChange>{{"a", 1, 0, false}}));
  EXPECT_EQ(CountSince(f, SecondsDaysAgo(absl::Now(), 7)), 1u);
}

TEST(ReadHistoryFacts, WhatIsMissingIsSaid) {
  TempDir dir;
  TestRepo empty(dir / "empty");
  const HistoryFacts none = Read(empty.path());
  EXPECT_EQ(none.head_status.message(), "exit status 128");
  EXPECT_NE(none.head_output.find("does not have any commits"), std::string::npos);

  TestRepo repo(dir / "r");
  repo.Commit(HoursAgo(5));
  const HistoryFacts anonymous = Read(repo.path(), absl::UnknownError("exit status 1"));
  EXPECT_TRUE(anonymous.head_status.ok());
  EXPECT_EQ(anonymous.user_status.message(), "exit status 1");
  EXPECT_EQ(anonymous.commits, 0u);
}

}  // namespace
}  // namespace orvald::repo_facts

/*
 * Runs the service against real git repositories in a temporary folder, with commits dated
 * relative to now, and compares whole records or error texts. Since the real clock is used, the
 * dates are chosen so that the expected numbers hold at whatever time of day the tests run.
 * Commits made without an address count as the user's, and those made with kOther as someone
 * else's. A series index is the series length minus the commit's age in days.
 */
#include "orvald/internal/biz/project_detail/project_detail.h"

#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "absl/time/clock.h"
#include "common/rfc3339.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/project_detail/testing.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::project_detail {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::SizeIs;
using git::testing::TempDir;
using git::testing::TestRepo;
using testing::GitTime;
using testing::NoonDaysAgo;

constexpr char kOther[] = "other@example.com";

// The 0u start value makes the sum unsigned, like the entries.
uint32_t Sum(const std::vector<uint32_t>& v) { return std::accumulate(v.begin(), v.end(), 0u); }

class ProjectDetailTest : public ::testing::Test {
 protected:
  // A user.email from the machine's own git configuration would otherwise reach the repository
  // that is meant to have none.
  void SetUp() override { git::testing::IsolateGitConfig(); }

  absl::StatusOr<ProjectDetail> Get(const std::string& path) {
    return service_.GetProjectDetail(path);
  }

  TempDir dir_;
  // Declared before service_, which keeps a pointer to it: members are destroyed in reverse order,
  // so the facts outlive the service.
  repo_facts::RepoFactsService facts_{repo_facts::Store("")};
  ProjectDetailService service_{common::Logger::Plain([](absl::string_view) {}), &facts_};
};

TEST_F(ProjectDetailTest, TheUsersRecord) {
  TestRepo repo(dir_ / "my-project");
  repo.Write("a.go", "package a\n");
  repo.Write("b.go", "package b\n");
  // Exactly 480 hours before this moment, so by the time the service reads its clock at least 20
  // whole days have passed. Noon 20 days ago would give 19 in the morning.
  repo.Commit(GitTime(absl::Now() - absl::Hours(20 * 24)));  // just over 20 days ago
  repo.Write("a.go", "package a // changed\n");
  repo.Commit(GitTime(NoonDaysAgo(2)));
  repo.Write("c.py", "print()\n");
  // A second commit on the same date: it raises the commit counts but not the number of active
  // days.
  repo.Commit(GitTime(NoonDaysAgo(2)));
  repo.Write("b.go", "package b // changed\n");
  repo.Commit(GitTime(NoonDaysAgo(0)));
  // The newest commit is someone else's, written in an offset of its own.
  repo.Write("a.go", "package a // theirs\n");
  // Dated before the user's commit of today but made after it, so it is the branch's head.
  // LastUpdated must follow the head and not the latest date.
  const absl::Time theirs = NoonDaysAgo(1);
  repo.Commit(GitTime(theirs, absl::FixedTimeZone(2 * 3600)), kOther);

  // The trailing slash checks that the name is still the last element.
  absl::StatusOr<ProjectDetail> d = Get(repo.path() + "/");
  ASSERT_TRUE(d.ok()) << d.status();
  EXPECT_EQ(d->ProjectName, "my-project");
  EXPECT_TRUE(d->IsActive);
  EXPECT_EQ(d->LastUpdated, common::FormatRfc3339Nano(theirs, absl::FixedTimeZone(2 * 3600)));
  EXPECT_GT(d->ProjectSizeInBytes, 3 * 8u);  // the files and everything under .git
  EXPECT_EQ(d->TrackedFilesCount, 3u);
  EXPECT_EQ(d->ProjectCreatedDaysAgo, 20u);
  // The dates are 20 days ago, two days ago and today.
  EXPECT_EQ(d->ProjectActiveDays, 3u);
  // Today's commit counts for the week, but no series holds today.
  ASSERT_THAT(d->ProjectActivityByDay, SizeIs(180));
  // Entry 160 is 180 - 20 and entry 178 is 180 - 2.
  EXPECT_EQ(d->ProjectActivityByDay[160], 1u);
  EXPECT_EQ(d->ProjectActivityByDay[178], 2u);
  EXPECT_EQ(Sum(d->ProjectActivityByDay), 3u);
  EXPECT_EQ(d->TotalCommitsByAuthor, 4u);
  // Two commits from two days ago and the one of today; the one from 20 days ago is too old.
  EXPECT_EQ(d->CommitsByAuthorLastWeek, 3u);
  EXPECT_THAT(d->CommitsByDayInLastWeek, ElementsAre(0, 0, 0, 0, 0, 2, 0));
  // One file each.
  EXPECT_THAT(d->FileChangedByDayInLastWeek, ElementsAre(0, 0, 0, 0, 0, 2, 0));
  // Two Go files come before one Python file.
  EXPECT_THAT(d->ProficientLanguages, ElementsAre("Go", "Python"));
}

// A series entry is a whole local day: the first one holds a commit made just after midnight,
// whatever the time of day now, and nothing of the evening before.
TEST_F(ProjectDetailTest, TheFirstEntryOfASeriesIsAWholeDay) {
  const absl::TimeZone local = absl::LocalTimeZone();
  const absl::CivilDay today = absl::ToCivilDay(absl::Now(), local);
  auto at = [&](int days_ago, int hour, int minute) {
    // A CivilMinute made from a day is its midnight, so adding 30 gives 00:30 of that date.
    return GitTime(absl::FromCivil(absl::CivilMinute(today - days_ago) + hour * 60 + minute,
                                   local));
  };
  TestRepo repo(dir_ / "edges");
  // Each pair straddles the start of one series: 181 days ago at 23:30 is just outside the 180-day
  // series and 180 days ago at 00:30 is its first entry; 8 and 7 days do the same for the week.
  for (const auto& [days, hour, minute, file] : std::vector<std::tuple<int, int, int, std::string>>{
           {181, 23, 30, "a"}, {180, 0, 30, "b"}, {8, 23, 30, "c"}, {7, 0, 30, "d"}}) {
    repo.Write(file, file);
    // A second file per commit makes the file series differ from the commit series, so a mix-up of
    // the two would show.
    repo.Write(file + "2", file);
    repo.Commit(at(days, hour, minute));
  }
  absl::StatusOr<ProjectDetail> d = Get(repo.path());
  ASSERT_TRUE(d.ok()) << d.status();
  EXPECT_EQ(d->ProjectActivityByDay[0], 1u);
  // The commits 180, 8 and 7 days ago; the one 181 days ago is left out.
  EXPECT_EQ(Sum(d->ProjectActivityByDay), 3u);
  EXPECT_THAT(d->CommitsByDayInLastWeek, ElementsAre(1, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(d->FileChangedByDayInLastWeek, ElementsAre(2, 0, 0, 0, 0, 0, 0));
}

TEST_F(ProjectDetailTest, AUserWithoutCommitsGetsZerosInAnActiveProject) {
  TestRepo repo(dir_ / "theirs");
  repo.Write("x.rs", "fn main() {}\n");
  repo.Commit(GitTime(NoonDaysAgo(3)), kOther);
  repo.Commit(GitTime(NoonDaysAgo(0)), kOther);

  absl::StatusOr<ProjectDetail> d = Get(repo.path());
  ASSERT_TRUE(d.ok()) << d.status();
  // Activity and languages do not depend on who made the commits, unlike the counts below.
  EXPECT_TRUE(d->IsActive);
  EXPECT_EQ(d->ProjectActiveDays, 0u);
  EXPECT_EQ(d->TotalCommitsByAuthor, 0u);
  EXPECT_EQ(d->CommitsByAuthorLastWeek, 0u);
  EXPECT_THAT(d->ProjectActivityByDay, SizeIs(180));
  EXPECT_THAT(d->ProjectActivityByDay, Each(0u));
  EXPECT_THAT(d->CommitsByDayInLastWeek, ElementsAre(0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(d->FileChangedByDayInLastWeek, ElementsAre(0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(d->ProficientLanguages, ElementsAre("Rust"));
}

TEST_F(ProjectDetailTest, AnOldProjectIsNotActive) {
  TestRepo repo(dir_ / "old");
  repo.Commit(GitTime(NoonDaysAgo(45)));
  absl::StatusOr<ProjectDetail> d = Get(repo.path());
  ASSERT_TRUE(d.ok()) << d.status();
  EXPECT_FALSE(d->IsActive);
  // Active days have no window, so a commit 45 days old still counts although it is past the
  // 30-day limit for activity.
  EXPECT_EQ(d->ProjectActiveDays, 1u);
}

TEST_F(ProjectDetailTest, FailuresNameTheirStep) {
  git::testing::WriteFile(dir_ / "plain/file.txt", "x");
  TestRepo empty(dir_ / "empty");
  TestRepo anonymous(dir_ / "anonymous", /*email=*/"");
  // With a commit in place the head step succeeds, so the call gets as far as the missing
  // user.email.
  anonymous.Commit(GitTime(NoonDaysAgo(1)), kOther);

  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {dir_ / "plain", "is project active: exit status 128"},
      {dir_ / "missing", "is project active: exit status 128"},
      {empty.path(), "is project active: exit status 128"},
      {anonymous.path(), "get active days: exit status 1"},
  };
  for (const auto& c : cases) {
    absl::StatusOr<ProjectDetail> d = Get(c.path);
    ASSERT_FALSE(d.ok()) << c.path;
    EXPECT_EQ(d.status().code(), absl::StatusCode::kUnknown) << c.path;
    EXPECT_EQ(d.status().message(), c.message) << c.path;
  }
}

}  // namespace
}  // namespace orvald::project_detail

// The status business service over real repositories in a temporary folder, with commits at
// fixed dates in several offsets.

#include "orvald/internal/biz/project_status.h"

#include <stop_token>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "common/status.h"
#include "common/stop.h"
#include "common/testing/fake_clock.h"
#include "common/testing/log_capture.h"
#include "orvald/internal/du/parallel_du.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::biz {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using git::testing::RunGit;
using git::testing::TestRepo;

// Author address for commits that must not count as the user's; Commit called with a date alone
// makes one that does.
constexpr char kOther[] = "other@example.com";

class ProjectStatusTest : public ::testing::Test {
 protected:
  absl::StatusOr<std::optional<ProjectStatus>> Status(const std::string& repo) {
    return service_.GetProjectStatus(repo);
  }

  // The status of `repo`, which must have one.
  ProjectStatus MustStatus(const std::string& repo) {
    absl::StatusOr<std::optional<ProjectStatus>> got = Status(repo);
    EXPECT_TRUE(got.ok()) << got.status();
    EXPECT_TRUE(got.ok() && got->has_value()) << repo;
    // EXPECT records a failure and goes on, so a missing status must still yield a value here; the
    // default one avoids reading through an empty optional.
    return got.ok() && got->has_value() ? **got : ProjectStatus{};
  }

  git::testing::TempDir tmp_;
  common::testing::FakeClock clock_;
  common::testing::LogCapture log_;
  repo_facts::RepoFactsService facts_{repo_facts::Store("")};
  // Declared last because it is built from the logger, facts_ and the fake clock, and members are
  // constructed in declaration order. Of the two services only this one runs on clock_: facts_
  // keeps its default clock, so Advance ages the kept statuses but not the day of the facts.
  ProjectStatusService service_{log_.logger(), &facts_, clock_.Fn()};
};

TEST_F(ProjectStatusTest, StatusOfARepository) {
  TestRepo repo(tmp_ / "alpha");
  repo.Write("main.go", "package main\n\nfunc main() {}\n");
  repo.Write("util.go", "package main\n");
  repo.Write("README.md", "# alpha\n");
  repo.Commit("2024-05-10 09:00:00 +0200");
  repo.Commit("2024-05-10 18:00:00 +0200");
  // 12 May in UTC, but 11 May where it was made: a day of its own.
  repo.Commit("2024-05-11 23:30:00 -0500");
  // This is 23:00 UTC on 11 May, earlier than its parent, yet 12 May at its own offset.
  repo.Commit("2024-05-12 01:00:00 +0200");
  // The newest commit is someone else's: it still dates the repository.
  repo.Commit("2024-05-13 08:00:00 +0530", kOther);

  const ProjectStatus s = MustStatus(repo.path());
  EXPECT_EQ(s.Name, "alpha");
  EXPECT_EQ(s.Path, repo.path());
  // Eight hours for each day with a commit of the user's: 10 May (two commits), 11 May and 12 May
  // make 24. The commit by kOther adds no day.
  EXPECT_EQ(s.SpendTime, absl::Hours(3 * 8));
  EXPECT_EQ(s.Commits, 4u);
  const absl::StatusOr<uint64_t> size = du::ParallelDu(repo.path());
  ASSERT_TRUE(size.ok()) << size.status();
  EXPECT_EQ(s.StorageInBytes, *size);
  EXPECT_EQ(s.LastUpdated.time, absl::FromUnixSeconds(1715567400));  // 02:30 UTC
  EXPECT_EQ(s.LastUpdated.zone.At(s.LastUpdated.time).offset, 5 * 3600 + 30 * 60);
  EXPECT_EQ(s.MajorLanguage, "Go");

  // The same folder named with a trailing "/" is another entry with no name.
  const ProjectStatus slash = MustStatus(repo.path() + "/");
  EXPECT_EQ(slash.Name, "");
  EXPECT_EQ(slash.Path, repo.path() + "/");
  EXPECT_EQ(slash.Commits, 4u);
}

TEST_F(ProjectStatusTest, CommitsOnAnotherBranchCountButTheirDaysDoNot) {
  TestRepo repo(tmp_ / "branchy");
  repo.Commit("2024-05-10 09:00:00 +0000", kOther);
  RunGit(repo.path(), {"checkout", "-q", "-b", "feature"});
  repo.Commit("2024-05-11 09:00:00 +0000");
  repo.Commit("2024-05-12 09:00:00 +0000");
  // Goes back to the branch checked out before, without needing its name; the user's two commits
  // are then reachable only from feature.
  RunGit(repo.path(), {"checkout", "-q", "-"});

  const ProjectStatus s = MustStatus(repo.path());
  // Commits are counted over every ref, days on the current branch alone, hence 2 commits here and
  // no time spent below.
  EXPECT_EQ(s.Commits, 2u);
  EXPECT_EQ(s.SpendTime, absl::ZeroDuration());
  EXPECT_EQ(s.LastUpdated.time, absl::FromUnixSeconds(1715331600));  // the current branch's
  EXPECT_EQ(s.MajorLanguage, "");
}

TEST_F(ProjectStatusTest, WithoutTheUsersCommitsThereIsNoneAndNothingIsKept) {
  TestRepo repo(tmp_ / "theirs");
  repo.Commit("2024-05-10 09:00:00 +0000", kOther);
  absl::StatusOr<std::optional<ProjectStatus>> got = Status(repo.path());
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_FALSE(got->has_value());

  // The clock has not moved since the call above, so an empty answer kept for sixty seconds would
  // still be given here.
  repo.Commit("2024-05-11 09:00:00 +0000");
  EXPECT_EQ(MustStatus(repo.path()).Commits, 1u);
}

TEST_F(ProjectStatusTest, FailuresAreNotKept) {
  TestRepo empty(tmp_ / "empty");
  absl::StatusOr<std::optional<ProjectStatus>> got = Status(empty.path());
  ASSERT_FALSE(got.ok());
  // The combined output of git comes first, then its exit status.
  const std::string message(got.status().message());
  EXPECT_THAT(message, StartsWith("get last updated time: fatal: "));
  EXPECT_THAT(message, EndsWith("\n, exit status 128"));

  TestRepo anonymous(tmp_ / "anonymous", /*email=*/"");
  anonymous.Commit("2024-05-10 09:00:00 +0000", kOther);
  got = Status(anonymous.path());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().message(), "exit status 1");  // user.email is not set

  // Again the clock stands still: a kept failure would be answered instead of the new commit.
  empty.Commit("2024-05-10 09:00:00 +0000");
  EXPECT_EQ(MustStatus(empty.path()).Commits, 1u);
}

TEST_F(ProjectStatusTest, StatusIsKeptForSixtySeconds) {
  TestRepo repo(tmp_ / "kept");
  repo.Commit("2024-05-10 09:00:00 +0000");
  EXPECT_EQ(MustStatus(repo.path()).Commits, 1u);

  // facts_ would notice this commit by the changed refs, so the old count below comes from the
  // status service_ has kept.
  repo.Commit("2024-05-11 09:00:00 +0000");
  clock_.Advance(absl::Seconds(59));
  EXPECT_EQ(MustStatus(repo.path()).Commits, 1u);
  // 59 + 1 = 60 seconds: an entry is gone on reaching its age limit, not after it.
  clock_.Advance(absl::Seconds(1));
  EXPECT_EQ(MustStatus(repo.path()).Commits, 2u);
}

TEST_F(ProjectStatusTest, StatusesOfMoreRepositoriesThanSlotsNewestFirst) {
  std::vector<std::string> repos, newest_first;
  const int n = static_cast<int>(ProjectStatusService::kRepositorySlots) + 2;
  for (int i = 0; i < n; ++i) {
    TestRepo repo(tmp_ / absl::StrCat("r", i));
    // Minute 10 + i keeps two digits and makes each repository newer than the one before: r0 at
    // 09:10, r1 at 09:11. It stays a valid minute for i up to 49.
    repo.Commit(absl::StrCat("2024-05-10 09:", 10 + i, ":00 +0000"));
    repos.push_back(repo.path());
    newest_first.insert(newest_first.begin(), absl::StrCat("r", i));
  }
  TestRepo empty(tmp_ / "empty");
  TestRepo theirs(tmp_ / "theirs");
  theirs.Commit("2024-05-10 09:00:00 +0000", kOther);
  repos.insert(repos.begin() + 3, empty.path());
  // This position needs five entries already in the list, n and the empty repository, so
  // kRepositorySlots must be at least 2. With 2, n is 4 and the insertion lands at the end.
  repos.insert(repos.begin() + 5, theirs.path());

  absl::StatusOr<std::vector<ProjectStatus>> statuses =
      service_.GetProjectStatuses(repos, log_.logger());
  ASSERT_TRUE(statuses.ok()) << statuses.status();
  std::vector<std::string> names;
  for (const ProjectStatus& s : *statuses) names.push_back(s.Name);
  EXPECT_THAT(names, ElementsAreArray(newest_first));
  // The failure is logged; the repository without the user's commits is not.
  EXPECT_THAT(log_.With(absl::StrCat("ERROR msg=get project status, path ", empty.path(),
                                     ", get last updated time: ")),
              SizeIs(1));
  EXPECT_THAT(log_.With("theirs"), IsEmpty());
}

TEST_F(ProjectStatusTest, NoRepositoriesNoStatuses) {
  absl::StatusOr<std::vector<ProjectStatus>> statuses =
      service_.GetProjectStatuses({}, log_.logger());
  ASSERT_TRUE(statuses.ok());
  EXPECT_THAT(*statuses, IsEmpty());
}

// A stopping daemon starts no repository, builds nothing into the cache and says so.
TEST_F(ProjectStatusTest, StopFailsTheCallAndCachesNothing) {
  TestRepo repo(tmp_ / "r");
  repo.Write("main.go", "package main\n");
  repo.Commit("2024-05-10 09:00:00 +0200");
  std::stop_source stop;
  stop.request_stop();
  ProjectStatusService stopped(log_.logger(), &facts_, [] { return absl::Now(); },
                               stop.get_token());
  // Unlike a repository that fails, which is logged and left out, a stop fails the whole list.
  EXPECT_EQ(stopped.GetProjectStatuses({repo.path()},
                                       log_.logger())
                .status(),
            common::StoppingError());
  // Asked second, so that a status kept by the list call would show up as an OK result.
  EXPECT_EQ(stopped.GetProjectStatus(repo.path()).status(),
            common::StoppingError());
}

}  // namespace
}  // namespace orvald::biz

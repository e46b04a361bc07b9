// The ProjectDetailService handler called in process over a real repository. What the record
// holds is tested beside the business service; here, that every field reaches the response
// and how a failure is answered.

#include "orvald/internal/service/project_detail_service.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/project_detail/testing.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::service {
namespace {

using ::testing::ElementsAreArray;
using git::testing::TempDir;
using git::testing::TestRepo;
using project_detail::testing::GitTime;
using project_detail::testing::NoonDaysAgo;

// Members are built in declaration order, and biz_ and service_ take the addresses or references
// of those above them, so log_, facts_, biz_ and service_ have to stay in this sequence.
// Destruction runs backwards, which keeps biz_ alive for as long as service_ points to it.
class ProjectDetailServiceTest : public ::testing::Test {
 protected:
  // Runs before each test body, so before a TestRepo runs git.
  void SetUp() override { git::testing::IsolateGitConfig(); }

  common::Logger log_ = common::Logger::Plain([](absl::string_view) {});
  repo_facts::RepoFactsService facts_{repo_facts::Store("")};
  project_detail::ProjectDetailService biz_{log_, &facts_};
  ProjectDetailGrpcService service_{&biz_, log_};
  TempDir dir_;
};

TEST_F(ProjectDetailServiceTest, EveryFieldOfTheRecordReachesTheResponse) {
  TestRepo repo(dir_ / "app");
  repo.Write("main.go", "package main\n");
  repo.Write("util.py", "pass\n");
  // The commits lie 9, 3 and 0 days back: one older than a week and two within it, so a total and
  // a last-week figure swapped in the response can be told apart.
  repo.Commit(GitTime(NoonDaysAgo(9)));
  repo.Write("main.go", "package main // 2\n");
  repo.Commit(GitTime(NoonDaysAgo(3)));
  repo.Commit(GitTime(NoonDaysAgo(0)));

  // The expected values come from the same business service the handler uses, asked directly. The
  // test thus checks the copying of fields and not how they are computed, and the repository must
  // not change between the two calls.
  absl::StatusOr<project_detail::ProjectDetail> d =
      biz_.GetProjectDetail(repo.path());
  ASSERT_TRUE(d.ok()) << d.status();
  v1::GetProjectDetailRequest request;
  request.set_path(repo.path());
  v1::GetProjectDetailResponse response;
  // The handler is called as a plain method with no server behind it, hence the null call context.
  const grpc::Status status = service_.GetProjectDetail(nullptr, &request, &response);
  ASSERT_TRUE(status.ok()) << status.error_message();

  // The literal pins the name to the last element of the path; the next check alone would also
  // pass if both sides were wrong alike.
  EXPECT_EQ(response.project_name(), "app");
  EXPECT_EQ(response.project_name(), d->ProjectName);
  EXPECT_EQ(response.is_active(), d->IsActive);
  EXPECT_EQ(response.last_updated(), d->LastUpdated);
  EXPECT_EQ(response.project_size_in_bytes(), d->ProjectSizeInBytes);
  EXPECT_EQ(response.tracked_files_count(), d->TrackedFilesCount);
  EXPECT_EQ(response.project_created_days_ago(), d->ProjectCreatedDaysAgo);
  EXPECT_EQ(response.project_active_days(), d->ProjectActiveDays);
  // Repeated fields are compared element by element, so length and order count too.
  EXPECT_THAT(response.project_activity_by_day(), ElementsAreArray(d->ProjectActivityByDay));
  EXPECT_EQ(response.total_commits_by_author(), d->TotalCommitsByAuthor);
  EXPECT_EQ(response.commits_by_author_last_week(), d->CommitsByAuthorLastWeek);
  EXPECT_THAT(response.commits_by_day_in_last_week(),
              ElementsAreArray(d->CommitsByDayInLastWeek));
  EXPECT_THAT(response.file_changed_by_day_in_last_week(),
              ElementsAreArray(d->FileChangedByDayInLastWeek));
  EXPECT_THAT(response.proficient_languages(), ElementsAreArray(d->ProficientLanguages));
}

TEST_F(ProjectDetailServiceTest, AFailureIsAnsweredWithItsSteps) {
  v1::GetProjectDetailRequest request;
  // The path is absolute, so it passes the path check and the failure comes from the later git
  // step.
  request.set_path(dir_ / "missing");
  v1::GetProjectDetailResponse response;
  const grpc::Status status = service_.GetProjectDetail(nullptr, &request, &response);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
  // Each step puts its name in front of the error it received, so the outermost step reads first
  // and git's exit status last.
  EXPECT_EQ(status.error_message(), "get project detail: is project active: exit status 128");
}

// git -C with such a path would report on the daemon's own working folder.
TEST_F(ProjectDetailServiceTest, APathThatIsNotAbsoluteIsRefusedBeforeGitRuns) {
  for (const std::string& path : {std::string(), std::string("."), std::string("../app")}) {
    v1::GetProjectDetailRequest request;
    request.set_path(path);
    v1::GetProjectDetailResponse response;
    const grpc::Status status = service_.GetProjectDetail(nullptr, &request, &response);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << path;
    // The refused path is quoted in the message, so the empty one shows up as a pair of quotes.
    EXPECT_EQ(status.error_message(), "path must be absolute: \"" + path + "\"");
  }
}

}  // namespace
}  // namespace orvald::service

// The five insight calls against the real daemon, over repositories made under its HOME: one
// of the user's with commits on three days, and one in which only someone else committed;
// both with the settings a user may give git for how it shows things.
// What each figure means is tested beside the services; here, that every call answers from
// the daemon's own discovery, git and disk, and that the figures agree with each other.

#include <signal.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/repo_facts/testing.h"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/projects.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using orvald::git::testing::TestRepo;
using ::testing::ElementsAre;

// A date git reads, at offset zero.
std::string GitDate(absl::Time t) { return absl::StrCat("@", absl::ToUnixSeconds(t), " +0000"); }

std::string Day(absl::Time t) { return absl::FormatTime("%Y-%m-%d", t, absl::UTCTimeZone()); }

class InsightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(daemon_.Address(), "") << daemon_.process().Stderr();
    channel_ = daemon_.Channel();

    // alpha: the user's, with commits 10 days ago, twice 2 days ago (noon) and an hour ago.
    TestRepo alpha(daemon_.home() + "/code/alpha");
    alpha_ = alpha.path();
    alpha.Write("a.go", std::string(10, '\n'));
    alpha.Write("b.go", "package b\n\n\n\n\n");
    alpha.Write("c.py", "x = 1\n");
    alpha.Commit(GitDate(now_ - absl::Hours(240)));
    alpha.Write("a.go", std::string(10, '\n') + "a\nb\nc\nd\n");
    alpha.Commit(GitDate(two_days_ago_));
    alpha.Write("d.go", "package d\n\n");
    alpha.Commit(GitDate(two_days_ago_));
    alpha.Write("b.go", "package b\n\n\n\n\nx\ny\nz\n");
    alpha.Write("c.py", "x = 2\n");
    last_ = now_ - absl::Hours(1);
    alpha.Commit(GitDate(last_));

    // beta: the user's address, but someone else's commits only.
    TestRepo beta(daemon_.home() + "/code/beta");
    beta.Write("main.rs", "fn main() {}\n");
    beta.Commit(GitDate(now_ - absl::Hours(5)), "someone@example.com");

    // How a user may have set git up to show things; none of it may change a figure.
    for (const std::string& repo : {alpha_, beta.path()}) {
      for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
               {"log.date", "iso"},          {"color.ui", "always"},
               {"core.quotePath", "true"},   {"log.showSignature", "true"},
               {"diff.renames", "false"},    {"format.pretty", "fuller"},
               {"diff.external", "false"},   {"log.decorate", "full"}}) {
        orvald::git::testing::RunGit(repo, {"config", key, value});
      }
    }
  }

  void TearDown() override {
    daemon_.process().Signal(SIGTERM);
    EXPECT_EQ(daemon_.process().Wait(), 0) << daemon_.process().Stderr();
  }

  Daemon daemon_{Config("127.0.0.1:0")};
  std::shared_ptr<grpc::Channel> channel_;
  const absl::Time now_ = absl::Now();
  // Noon of the day before yesterday.
  const absl::Time two_days_ago_ =
      absl::FromCivil(absl::CivilDay(absl::ToCivilDay(now_, absl::UTCTimeZone())) - 2,
                      absl::UTCTimeZone()) +
      absl::Hours(12);
  absl::Time last_;
  std::string alpha_;
};

TEST_F(InsightsTest, Contributions) {
  orvald::v1::GetContributionsResponse r;
  auto ctx = CallContext();
  grpc::Status s =
      orvald::v1::ContributionService::NewStub(channel_)->GetContributions(ctx.get(), {}, &r);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(r.total_contributions(), 4);
  EXPECT_EQ(r.contributions_this_week(), 3);
  EXPECT_EQ(r.best_day_contributions(), 2);
  EXPECT_EQ(r.best_day_date(), Day(two_days_ago_));
}

TEST_F(InsightsTest, ProjectStatusAndStorage) {
  auto stub = orvald::v1::ProjectStatusService::NewStub(channel_);
  orvald::v1::ProjectStatusResponse status;
  {
    auto ctx = CallContext();
    grpc::Status s = stub->GetProjectStatus(ctx.get(), {}, &status);
    ASSERT_TRUE(s.ok()) << s.error_message();
  }
  ASSERT_EQ(status.projects_size(), 1);  // beta holds none of the user's commits
  const orvald::v1::ProjectStatus& p = status.projects(0);
  EXPECT_EQ(p.name(), "alpha");
  EXPECT_EQ(p.path(), alpha_);
  EXPECT_EQ(p.spend_time(), "1d");  // 3 days x 8 hours
  EXPECT_EQ(p.commits(), 4);
  EXPECT_GT(p.storage_in_bytes(), 0u);
  EXPECT_EQ(p.last_updated_timestamp(), absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", last_,
                                                          absl::UTCTimeZone()));
  EXPECT_EQ(p.major_language(), "Go");

  orvald::v1::GetProjectStorageUsageResponse storage;
  auto ctx = CallContext();
  grpc::Status s = stub->GetProjectStorageUsage(ctx.get(), {}, &storage);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_EQ(storage.used_storage_and_language_size(), 1);
  EXPECT_EQ(storage.used_storage_and_language(0).language(), "Go");
  EXPECT_EQ(storage.used_storage_and_language(0).storage_in_bytes(), p.storage_in_bytes());
  EXPECT_GT(storage.all_storage_in_bytes_in_home(), 0u);
}

TEST_F(InsightsTest, CodeStatistics) {
  orvald::v1::CodeStatsRequest request;
  request.set_repository_id("not consulted");
  orvald::v1::CodeStatsResponse r;
  auto ctx = CallContext();
  grpc::Status s =
      orvald::v1::ProjectStatusService::NewStub(channel_)->GetCodeStatistics(ctx.get(), request,
                                                                             &r);
  ASSERT_TRUE(s.ok()) << s.error_message();
  // The last day: b.go +3 and c.py +1 -1. The week: 1 + 1 + 2 files; the fortnight 3 more.
  EXPECT_EQ(r.lines_of_code(), 5);
  EXPECT_EQ(r.files_changed(), 4);
  EXPECT_FLOAT_EQ(r.file_changed_change_percentage(), (4.0f / 3.0f - 1) * 100);
  // The comparison day is the day before yesterday: 4 + 2 lines.
  EXPECT_EQ(r.date_of_last_commit(), Day(two_days_ago_));
  EXPECT_FLOAT_EQ(r.lines_of_code_change_percentage(), 100 * (5.0f / 6.0f - 1));
  EXPECT_EQ(r.file_with_most_changes().file_path(), "b.go");
  EXPECT_EQ(r.file_with_most_changes().insert_count(), 3);
  EXPECT_EQ(r.file_with_most_changes().delete_count(), 0);
}

TEST_F(InsightsTest, ProjectDetail) {
  auto stub = orvald::v1::ProjectDetailService::NewStub(channel_);
  orvald::v1::GetProjectDetailRequest request;
  request.set_path(alpha_ + "/");
  orvald::v1::GetProjectDetailResponse r;
  {
    auto ctx = CallContext();
    grpc::Status s = stub->GetProjectDetail(ctx.get(), request, &r);
    ASSERT_TRUE(s.ok()) << s.error_message();
  }
  EXPECT_EQ(r.project_name(), "alpha");
  EXPECT_TRUE(r.is_active());
  EXPECT_EQ(r.last_updated(),
            absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", last_, absl::UTCTimeZone()));
  EXPECT_GT(r.project_size_in_bytes(), 0u);
  EXPECT_EQ(r.tracked_files_count(), 4u);
  EXPECT_EQ(r.project_created_days_ago(), 10u);
  EXPECT_EQ(r.project_active_days(), 3u);
  EXPECT_EQ(r.total_commits_by_author(), 4u);
  EXPECT_EQ(r.commits_by_author_last_week(), 3u);
  EXPECT_EQ(r.project_activity_by_day_size(), 180);
  EXPECT_EQ(r.commits_by_day_in_last_week_size(), 7);
  EXPECT_EQ(r.file_changed_by_day_in_last_week_size(), 7);
  // The day before yesterday is two entries before the end.
  EXPECT_EQ(r.commits_by_day_in_last_week(5), 2u);
  // One file each.
  EXPECT_EQ(r.file_changed_by_day_in_last_week(5), 2u);
  EXPECT_THAT(r.proficient_languages(), ElementsAre("Go", "Python"));

  request.set_path(daemon_.home() + "/code");
  auto ctx = CallContext();
  grpc::Status s = stub->GetProjectDetail(ctx.get(), request, &r);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(s.error_message(), "get project detail: is project active: exit status 128");
}

// Calls that find nothing kept read each repository's history once between them, and a
// restarted daemon gives the same answers from what it kept, reading no history again.
TEST(InsightsKept, OneReadingForCallersAtOnceAndNoneAfterARestart) {
  orvald::repo_facts::testing::CountingGit git;
  orvald::git::testing::TempDir dir;
  const std::string home = dir / "home";
  const absl::Time now = absl::Now();
  for (int i = 0; i < 3; ++i) {
    TestRepo repo(absl::StrCat(home, "/code/r", i));
    repo.Write("main.go", "package main\n");
    repo.Commit(GitDate(now - absl::Hours(30 + i)));
    repo.Write("util.go", "package main\n");
    repo.Commit(GitDate(now - absl::Hours(2 + i)));
  }
  const std::vector<std::string> env = {"HOME=" + home, "XDG_CACHE_HOME=" + (dir / "cache")};

  auto answers = [](const std::shared_ptr<grpc::Channel>& channel) {
    std::string status, contributions;
    std::vector<std::jthread> callers;
    callers.emplace_back([&] {
      orvald::v1::ProjectStatusResponse r;
      auto ctx = CallContext();
      EXPECT_TRUE(orvald::v1::ProjectStatusService::NewStub(channel)
                      ->GetProjectStatus(ctx.get(), {}, &r)
                      .ok());
      status = r.SerializeAsString();
    });
    callers.emplace_back([&] {
      orvald::v1::GetContributionsResponse r;
      auto ctx = CallContext();
      EXPECT_TRUE(
          orvald::v1::ContributionService::NewStub(channel)->GetContributions(ctx.get(), {}, &r)
              .ok());
      contributions = r.SerializeAsString();
    });
    callers.clear();
    return std::make_pair(status, contributions);
  };

  std::pair<std::string, std::string> first;
  {
    Daemon daemon(Config("127.0.0.1:0"), {}, env);
    ASSERT_NE(daemon.Address(), "") << daemon.process().Stderr();
    first = answers(daemon.Channel());
    EXPECT_EQ(git.Count("log --all"), 3);
    ExpectCleanStop(daemon);
  }
  Daemon restarted(Config("127.0.0.1:0"), {}, env);
  ASSERT_NE(restarted.Address(), "") << restarted.process().Stderr();
  EXPECT_EQ(answers(restarted.Channel()), first);
  EXPECT_EQ(git.Count("log --all"), 3);
  ExpectCleanStop(restarted);
}

}  // namespace
}  // namespace e2e

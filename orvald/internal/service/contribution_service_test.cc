// The ContributionService handler called in process over the real business service and real
// repositories in a temporary home folder. The figures themselves are tested beside
// biz/contribution; here the response's fields and the joined failure.

#include "orvald/internal/service/contribution_service.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "absl/strings/str_cat.h"
#include "absl/time/civil_time.h"
#include "absl/time/clock.h"
#include "common/home.h"
#include "common/testing/child.h"
#include "common/testing/scoped_env.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/discovery.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::service {
namespace {

using common::testing::ScopedEnv;
using git::testing::TempDir;
using git::testing::TestRepo;

// A user id without an entry in the user database: with HOME unset, it has no home folder.
constexpr uid_t kHomeless = 54321;

std::string DaysAgo(int days) {
  return absl::FormatCivilTime(absl::ToCivilDay(absl::Now(), absl::UTCTimeZone()) - days);
}

class ContributionServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    common::HomeAtStart();  // the skip rules of the real home folder, before HOME moves
    git::testing::IsolateGitConfig();
  }

  grpc::Status Call(v1::GetContributionsResponse* response) {
    repo_facts::RepoFactsService facts{repo_facts::Store("")};
    contribution::ContributionService biz(common::Logger::Plain([](absl::string_view) {}),
                                          &facts);
    ContributionService service(&biz, common::Logger::Plain([](absl::string_view) {}));
    v1::GetContributionsRequest request;
    return service.GetContributions(nullptr, &request, response);
  }

  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path()};
  ScopedEnv tz_env_{"TZ", "UTC"};
};

TEST_F(ContributionServiceTest, FillsEveryField) {
  TestRepo a(home_ / "code/a");
  a.Commit(DaysAgo(20) + " 10:00:00 +0000");
  a.Commit(DaysAgo(20) + " 11:00:00 +0000");
  a.Commit(DaysAgo(2) + " 12:00:00 +0000");

  v1::GetContributionsResponse response;
  const grpc::Status status = Call(&response);
  ASSERT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(response.total_contributions(), 3);
  EXPECT_EQ(response.contributions_this_week(), 1);
  EXPECT_EQ(response.best_day_contributions(), 2);
  EXPECT_EQ(response.best_day_date(), DaysAgo(20));
}

TEST_F(ContributionServiceTest, EveryFailedLookupIsJoinedIntoOneError) {
  // Only a process without a home folder lets the lookup of the home folder fail.
  ASSERT_EQ(::geteuid(), 0u) << "the test changes its user id in a child process";
  const std::string out = common::testing::RunInChild(false, [&] {
    ::unsetenv("HOME");
    if (::setuid(kHomeless) != 0) return std::string("setuid failed");
    v1::GetContributionsResponse response;
    const grpc::Status status = Call(&response);
    return absl::StrCat(status.error_code(), "|", status.error_message(), "|",
                        response.ByteSizeLong());
  });
  const std::string one = "get home directory: get home directory: $HOME is not defined";
  EXPECT_EQ(out, absl::StrCat(grpc::StatusCode::UNKNOWN, "|", one, "\n", one, "\n", one, "|0"));
}

}  // namespace
}  // namespace orvald::service

// Project scans over gRPC against the real daemon, with a temporary HOME full of real git
// repositories.

#include <signal.h>

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/testing/held_file.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "grpcpp/grpcpp.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using common::testing::HeldFile;
using common::testing::TempTree;
using orvald::git::testing::TestRepo;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
namespace v1 = orvald::v1;

constexpr uint64_t kGB = 1ull << 30;

class ScanClient {
 public:
  explicit ScanClient(const std::shared_ptr<grpc::Channel>& channel)
      : stub_(v1::Scan::NewStub(channel)) {}

  std::string Start(const std::string& path) {
    v1::StartScanRequest req;
    req.mutable_options()->set_path(path);
    v1::StartScanResponse resp;
    auto ctx = CallContext();
    grpc::Status s = stub_->StartScan(ctx.get(), req, &resp);
    EXPECT_TRUE(s.ok()) << s.error_message();
    return resp.message();
  }

  std::string Cancel() {
    v1::CancelScanResponse resp;
    auto ctx = CallContext();
    EXPECT_TRUE(stub_->CancelScan(ctx.get(), {}, &resp).ok());
    return resp.message();
  }

  v1::FetchScanReportResponse Fetch() {
    v1::FetchScanReportResponse resp;
    auto ctx = CallContext();
    EXPECT_TRUE(stub_->FetchScanReport(ctx.get(), {}, &resp).ok());
    return resp;
  }

  // Every event of one status stream, which must end with OK. `until` may stop reading early.
  std::vector<v1::ScanStatusStreamEvent> Follow(
      const std::function<bool(const v1::ScanStatusStreamEvent&)>& until = nullptr) {
    return FollowScan(*stub_, until);
  }

  v1::Scan::Stub& stub() { return *stub_; }

 private:
  std::unique_ptr<v1::Scan::Stub> stub_;
};

// A repository with one commit at `date`.
void Repo(const std::string& path, const std::string& marker, const std::string& date) {
  TestRepo repo(path);
  if (!marker.empty()) repo.Write(marker, "{}");
  repo.Write("main.js", "console.log(1);\n");
  repo.Commit(date);
}

std::string Recent() {
  return absl::FormatTime("%Y-%m-%dT%H:%M:%S+00:00", absl::Now() - absl::Hours(24),
                          absl::UTCTimeZone());
}

TEST(ScanTest, StartFollowCancelAndFetchOverGrpc) {
  orvald::git::testing::IsolateGitConfig();
  TempTree home("orvald_scan_home");
  Repo(home.Path(".ssh/proj"), "package.json", Recent());          // a home dot folder
  Repo(home.Path("Library/proj"), "package.json", Recent());       // a well-known folder
  Repo(home.Path("code/.archive/old"), "", Recent());               // deeper dot folder: walked
  Repo(home.Path("code/app"), "package.json", Recent());
  Repo(home.Path("code/app/sub"), "package.json", Recent());        // nested: never found
  home.Text("code/nogit/package.json", "{}");                       // discovered, not reported
  Repo(home.Path("code/big"), "package.json", Recent());
  home.Sparse("code/big/node_modules/dep/blob", 5 * kGB);
  Repo(home.Path("code/old"), "Cargo.toml", "2020-01-02T03:04:05+05:30");
  home.Sparse("code/old/node_modules/dep/blob", kGB);
  home.Dir("empty");

  std::string home_dir = home.Path("");
  home_dir.pop_back();  // no trailing "/", as HOME is normally written
  Daemon daemon(Config("127.0.0.1:0"), {}, {"HOME=" + home_dir});
  ASSERT_NE(daemon.Address(), "") << daemon.process().Stderr();
  ScanClient scan(daemon.Channel());

  // Before any scan: one Ready event with nothing counted, and no report.
  std::vector<v1::ScanStatusStreamEvent> events = scan.Follow();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status(), v1::SCAN_STATUS_READY);
  EXPECT_EQ(events[0].scanned_files(), 0u);
  EXPECT_EQ(events[0].discovered_projects(), 0u);
  EXPECT_FALSE(scan.Fetch().report_ready());

  // Cancelling in Ready.
  EXPECT_EQ(scan.Cancel(), "OK");
  events = scan.Follow();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status(), v1::SCAN_STATUS_CANCELED);

  // An empty path scans the home folder; a second start is answered the same way.
  EXPECT_EQ(scan.Start(""), "OK");
  EXPECT_EQ(scan.Start(""), "OK");
  events = scan.Follow();
  ASSERT_FALSE(events.empty());
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].status(), v1::SCAN_STATUS_RUNNING);
  }
  EXPECT_EQ(events.back().status(), v1::SCAN_STATUS_FINISHED);
  EXPECT_EQ(events.back().discovered_projects(), 4u + 1);  // nogit counts too
  EXPECT_EQ(events.back().reclaimable_bytes(), kGB);

  v1::FetchScanReportResponse fetched = scan.Fetch();
  ASSERT_TRUE(fetched.report_ready());
  const auto& report = fetched.report();
  EXPECT_EQ(report.project_count(), 4u);
  EXPECT_EQ(report.total_reclaimable_bytes(), kGB);
  ASSERT_EQ(report.projects_size(), 4);
  EXPECT_EQ(report.projects(0).path(), home.Path("code/big"));
  EXPECT_EQ(report.projects(0).reclaimable_bytes(), 5 * kGB);
  EXPECT_FALSE(report.projects(0).suggested_reclaim());
  const auto& old = report.projects(1);
  EXPECT_EQ(old.name(), "old");
  EXPECT_TRUE(old.suggested_reclaim());
  EXPECT_EQ(old.last_update_timestamp(), "2020-01-02T03:04:05+05:30");
  ASSERT_EQ(old.reclaimable_items_size(), 1);
  EXPECT_EQ(old.reclaimable_items(0).path(), home.Path("code/old/node_modules"));
  EXPECT_EQ(old.reclaimable_items(0).reclaimable_bytes(), kGB);
  EXPECT_THAT(old.recognized_programming_languages(), ::testing::Contains("JavaScript"));
  EXPECT_THAT((std::vector<std::string>{report.projects(2).path(), report.projects(3).path()}),
              UnorderedElementsAre(home.Path("code/.archive/old"), home.Path("code/app")));

  // A scan that finds nothing still finishes with a report.
  EXPECT_EQ(scan.Start(home.Path("empty")), "OK");
  EXPECT_EQ(scan.Follow().back().status(), v1::SCAN_STATUS_FINISHED);
  fetched = scan.Fetch();
  EXPECT_TRUE(fetched.report_ready());
  EXPECT_EQ(fetched.report().project_count(), 0u);
  // Counted rather than matched: GCC 12 warns falsely (-Wrestrict) on a matcher over messages.
  EXPECT_EQ(fetched.report().projects_size(), 0);

  // A project whose analysis cannot end until the test lets it (the daemon waits to open its
  // HEAD): no report during the scan; cancelled, the stream ends with Canceled and the drained
  // partial report follows.
  {
    TestRepo slow(home.Path("slow/proj"));
    slow.Write("main.js", "console.log(1);\n");
    slow.Commit(Recent());
  }
  HeldFile head(home.Path("slow/proj/.git/HEAD"));
  EXPECT_EQ(scan.Start(home.Path("slow")), "OK");
  events = scan.Follow([](const v1::ScanStatusStreamEvent& e) {
    return e.discovered_projects() == 1 || e.status() != v1::SCAN_STATUS_RUNNING;
  });
  ASSERT_EQ(events.back().status(), v1::SCAN_STATUS_RUNNING);
  ASSERT_TRUE(head.WaitUntilWanted()) << "the analysis never reached the project's HEAD";
  EXPECT_FALSE(scan.Fetch().report_ready());
  EXPECT_EQ(scan.Cancel(), "OK");
  events = scan.Follow();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status(), v1::SCAN_STATUS_CANCELED);
  head.Release();
  fetched = AwaitReport(scan.stub());
  ASSERT_TRUE(fetched.report_ready());
  EXPECT_EQ(fetched.report().project_count(), 1u) << "the project under analysis is kept";
  EXPECT_EQ(scan.Follow().back().status(), v1::SCAN_STATUS_FINISHED);

  daemon.process().Signal(SIGTERM);
  EXPECT_EQ(daemon.process().Wait(), 0) << daemon.process().Stderr();
}

}  // namespace
}  // namespace e2e

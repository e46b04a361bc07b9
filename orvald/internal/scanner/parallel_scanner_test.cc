/*
 * Runs ParallelProjectScanner end to end against real folder trees and git repositories. The tests
 * build a tree, start a scan, follow it through a status stream or by polling Snapshot and Idle,
 * and check the report, counters or log it leaves. Where a test needs a scan held still, a
 * ConcurrencyLimit without slots stops the walk before it examines anything, or Gate stops an
 * analysis through the injected clock. Whatever a scanner borrows (limit, skip rules, log, gate)
 * is declared before it, so that it outlives the scanner, whose destructor waits for the threads
 * using it.
 */
#include "orvald/internal/scanner/parallel_scanner.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/testing/child.h"
#include "common/testing/eventually.h"
#include "common/testing/open_descriptors.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"
#include "common/rfc3339.h"

namespace orvald::scanner {
namespace {

using common::testing::TempTree;
using git::testing::TestRepo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Unsigned 64-bit, so that 5 * kGB does not overflow as 32-bit arithmetic would.
constexpr uint64_t kGB = 1ull << 30;

// Collects the scanner's log lines.
struct Lines {
  // Analyses log from pool threads, so a test holds this lock while it reads `lines`.
  std::mutex mu;
  std::vector<std::string> lines;
  // The returned logger keeps a pointer to this object, which must therefore outlive every scanner
  // given the logger.
  common::Logger Logger() {
    return common::Logger::Plain([this](absl::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    });
  }
};

// A gate the analysts' clock waits at (once) until it is opened.
class Gate {
 public:
  // The first caller sets `passed_` before it waits, so later callers go straight through even
  // while the gate is shut. The wait gives up `mu_`, which lets those callers and Open take it.
  absl::Time Now() {
    std::unique_lock lock(mu_);
    if (!passed_) {
      passed_ = true;
      open_cv_.wait(lock, [this] { return open_; });
    }
    return absl::Now();
  }
  // `open_` stays true, so a first caller arriving after Open does not wait at all.
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    open_cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable open_cv_;
  bool passed_ = false;
  bool open_ = false;
};

// Small fixed worker counts replace the defaults that depend on the machine's processors, and a 5
// ms status period instead of 50 ms keeps the streams quick to drain.
ParallelProjectScanner::Options TestOptions(internal::ConcurrencyLimit* limit,
                                            const internal::SkipRules* skip) {
  ParallelProjectScanner::Options o;
  o.skip = skip;
  o.limit = limit;
  o.walk_workers = 4;
  o.analysis_workers = 2;
  o.status_period = absl::Milliseconds(5);
  return o;
}

// The assertion returns from this helper only: after a timeout the test is marked failed, but its
// body goes on with the next statement.
void WaitUntil(const std::function<bool()>& done) {
  ASSERT_TRUE(common::testing::Eventually(done));
}

// Every event of a stream, in order.
std::vector<ScanStatusEvent> Drain(ParallelProjectScanner& scanner,
                                   std::shared_ptr<common::Context> ctx =
                                       common::Context::Background()) {
  // Since a stream ends after its first event that is not "Running", draining one also waits for
  // the scan to finish or be cancelled. A cancelled scan may still have work under way when this
  // returns; Idle tells when that has ended.
  auto events = scanner.ScanStatusEventChannel(ctx);
  std::vector<ScanStatusEvent> all;
  while (std::optional<ScanStatusEvent> e = (*events)->Receive()) all.push_back(*e);
  return all;
}

// Each test gets a fresh fixture, so slots, log lines and folders never carry over from one test
// to the next. Scanners are locals of the test bodies and are gone before these members are
// destroyed.
class ParallelScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { git::testing::IsolateGitConfig(); }

  TempTree tree_;
  internal::SkipRules skip_;
  internal::ConcurrencyLimit limit_{8};
  Lines log_;
};

// The larger project was updated recently and the smaller one years ago, so order and totals must
// disagree: "big" comes first with 5 GB, yet only the 1 GB of "old" counts as reclaimable.
TEST_F(ParallelScannerTest, ReportsGitProjectsLargestFirstAndCountsOnlySuggestedBytes) {
  TestRepo big(tree_.Path("code/big"));
  big.Write("package.json", "{}");
  big.Write("index.js", "let a = 1;\n");
  // Dated one day before the run rather than at a fixed date, so the project stays too recent for
  // a suggestion whenever the test is run.
  big.Commit(absl::FormatTime("%Y-%m-%dT%H:%M:%S+00:00", absl::Now() - absl::Hours(24),
                              absl::UTCTimeZone()));
  tree_.Sparse("code/big/node_modules/dep/blob", 5 * kGB);

  TestRepo old(tree_.Path("code/old"));
  old.Write("Cargo.toml", "");
  // Two Rust files against one Python file make Rust the primary language.
  old.Write("main.rs", "fn main() {}\n");
  old.Write("lib.rs", "fn f() {}\n");
  old.Write("a.py", "x = 1\n");
  // Git keeps whole seconds and the offset, so the .25 is gone and +05:30 is kept in the text
  // expected at the end of the test.
  old.Commit("2020-01-02T03:04:05.25+05:30");
  tree_.Sparse("code/old/target/debug/blob", kGB);

  tree_.Text("code/nogit/package.json", "{}");  // discovered, not reported
  ParallelProjectScanner scanner(log_.Logger(), TestOptions(&limit_, &skip_));

  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("code")}).ok());
  std::vector<ScanStatusEvent> events = Drain(scanner);
  ASSERT_FALSE(events.empty());
  // Writing the bound as `i + 1 < size` leaves out the last event, the only one allowed a status
  // other than "Running".
  for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].status, "Running");
  const ScanStatusEvent& last = events.back();
  EXPECT_EQ(last.status, "Finished");
  EXPECT_EQ(last.discovered_projects, 3u);
  EXPECT_EQ(last.reclaimable_bytes, kGB);
  // code 3 entries, big 4, old 6, nogit 1: project folders are listed, never entered.
  EXPECT_EQ(last.scanned_files, 14u);

  std::optional<ScanReport> report = scanner.FetchScanReport();
  ASSERT_TRUE(report.has_value());
  const ScanReport& r = *report;
  EXPECT_EQ(r.project_count, 2u);
  EXPECT_EQ(r.total_reclaimable_bytes, kGB);
  ASSERT_EQ(r.projects.size(), 2u);
  EXPECT_EQ(r.projects[0].name, "big");
  EXPECT_EQ(r.projects[0].total_reclaimable_bytes, 5 * kGB);
  EXPECT_FALSE(r.projects[0].suggested_reclaim);
  EXPECT_EQ(r.projects[1].name, "old");
  EXPECT_EQ(r.projects[1].path, tree_.Path("code/old"));
  EXPECT_EQ(r.projects[1].primary_programing_language, "Rust");
  EXPECT_TRUE(r.projects[1].suggested_reclaim);
  ASSERT_EQ(r.projects[1].reclaimable_items.size(), 1u);
  EXPECT_EQ(r.projects[1].reclaimable_items[0].path, tree_.Path("code/old/target"));
  EXPECT_EQ(r.projects[1].reclaimable_items[0].reclaimable_bytes, kGB);

  ASSERT_TRUE(r.projects[1].last_update.has_value());
  EXPECT_EQ(common::FormatRfc3339Nano(r.projects[1].last_update->time,
                                      r.projects[1].last_update->zone),
            "2020-01-02T03:04:05+05:30");
}

// A repository without commits has no last update, and the suggestion, which depends on it, fails
// too. That gives two log lines for one project, in that order because a single analysis writes
// both.
TEST_F(ParallelScannerTest, AnalysisErrorsAreLoggedAndTheProjectStillReported) {
  TestRepo fresh(tree_.Path("code/fresh"));  // no commit: no last update
  ParallelProjectScanner scanner(log_.Logger(), TestOptions(&limit_, &skip_));
  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("code")}).ok());
  Drain(scanner);
  auto report = scanner.FetchScanReport();
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->projects.size(), 1u);
  EXPECT_FALSE(report->projects[0].last_update.has_value());

  std::lock_guard lock(log_.mu);
  ASSERT_EQ(log_.lines.size(), 2u);
  const std::string prefix = "ERROR parallel-project-scanner=";
  // `rfind(text, 0) == 0` asks whether the line starts with the text; the cause that follows is
  // left unpinned.
  EXPECT_EQ(log_.lines[0].rfind(prefix + "get LastUpdate for project " + fresh.path() + ", ", 0),
            0u)
      << log_.lines[0];
  EXPECT_EQ(log_.lines[1].rfind(prefix + "get SuggestedReclaim for project " + fresh.path(), 0),
            0u)
      << log_.lines[1];
}

TEST_F(ParallelScannerTest, StreamBeforeAnyScanAndAfterStopInReady) {
  ParallelProjectScanner scanner(log_.Logger(), TestOptions(&limit_, &skip_));
  std::vector<ScanStatusEvent> events = Drain(scanner);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, "Ready");
  EXPECT_EQ(events[0].scanned_files, 0u);
  EXPECT_EQ(events[0].current_file, "");
  EXPECT_FALSE(scanner.FetchScanReport().has_value());

  // Stopping before any scan has started still moves the status from "Ready" to "Canceled", and
  // the scan started below shows that this does not block a later start.
  scanner.StopScan();
  events = Drain(scanner);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, "Canceled");

  // A scan of an empty folder then works and finishes with an empty report.
  tree_.Dir("empty");
  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("empty")}).ok());
  EXPECT_EQ(Drain(scanner).back().status, "Finished");
  auto report = scanner.FetchScanReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->project_count, 0u);
  EXPECT_THAT(report->projects, IsEmpty());
  // Stopping a finished scan changes nothing.
  scanner.StopScan();
  EXPECT_EQ(scanner.Snapshot().status, "Finished");
}

// Both calls to StartScan return OK, so the ignored one shows only in the final report, which must
// hold a/p and not b/p.
TEST_F(ParallelScannerTest, SecondStartIsIgnoredAndNoReportWhileRunning) {
  TestRepo a(tree_.Path("a/p"));
  TestRepo b(tree_.Path("b/p"));
  internal::ConcurrencyLimit closed(0);  // the walk waits for a slot until we give one
  ParallelProjectScanner scanner(log_.Logger(), TestOptions(&closed, &skip_));
  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("a")}).ok());
  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("b")}).ok());
  EXPECT_EQ(scanner.Snapshot().status, "Running");
  EXPECT_FALSE(scanner.FetchScanReport().has_value());

  // A stream whose context ends while the scan runs ends too. The context ends after the
  // first event, however slow the machine is.
  {
    auto ctx = common::Context::WithCancel(common::Context::Background());
    auto stream = scanner.ScanStatusEventChannel(ctx);
    std::optional<ScanStatusEvent> first = (*stream)->Receive();
    ctx->Cancel();
    // Takes an event that may already be queued. The scan cannot finish while the limit has no
    // slot, so only the cancelled context can end this loop.
    while ((*stream)->Receive()) {
    }
    closed.Release();  // before any assertion can end the test with the walk still waiting
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, "Running");
  }

  std::vector<ScanStatusEvent> events = Drain(scanner);
  EXPECT_EQ(events.back().status, "Finished");
  auto report = scanner.FetchScanReport();
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->projects.size(), 1u);
  EXPECT_EQ(report->projects[0].path, tree_.Path("a/p"));
}

// The scan is stopped while its walk waits for its first slot, which makes both stages visible:
// "Canceled" without a report at first, then "Finished" with an empty one.
TEST_F(ParallelScannerTest, CancelledScanDrainsIntoAPartialReport) {
  TestRepo a(tree_.Path("a/p"));
  internal::ConcurrencyLimit closed(0);
  ParallelProjectScanner scanner(log_.Logger(), TestOptions(&closed, &skip_));
  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("a")}).ok());
  scanner.StopScan();
  std::vector<ScanStatusEvent> events = Drain(scanner);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, "Canceled");
  EXPECT_FALSE(scanner.FetchScanReport().has_value()) << "nothing until the pipeline drains";

  closed.Release();
  // A stream would be no use for this wait, because it ends at the first "Canceled" event; Idle
  // turns true only when the cancelled scan has ended as well.
  WaitUntil([&] { return scanner.Idle(); });
  EXPECT_EQ(scanner.Snapshot().status, "Finished");
  auto report = scanner.FetchScanReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->project_count, 0u) << "the cancelled walk examined nothing";
}

TEST_F(ParallelScannerTest, DrainingScanNeverTouchesTheScanStartedAfterIt) {
  TestRepo first(tree_.Path("one/p"));
  TestRepo second1(tree_.Path("two/p1"));
  TestRepo second2(tree_.Path("two/p2"));
  Gate gate;  // holds the first project's analysis
  ParallelProjectScanner::Options options = TestOptions(&limit_, &skip_);
  // The analyzers read this clock to decide on SuggestedReclaim, so a blocked clock keeps an
  // analysis under way for as long as the test wants.
  options.now = [&gate] { return gate.Now(); };
  ParallelProjectScanner scanner(log_.Logger(), options);

  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("one")}).ok());
  // Stopping any earlier could end the walk before it finds the project, leaving no analysis to
  // drain behind the second scan.
  WaitUntil([&] { return scanner.Snapshot().discovered_projects == 1; });
  scanner.StopScan();
  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("two")}).ok());
  // The gate is still shut here, so the second scan has to finish without waiting for the first.
  std::vector<ScanStatusEvent> events = Drain(scanner);
  EXPECT_EQ(events.back().status, "Finished");
  EXPECT_EQ(events.back().discovered_projects, 2u);

  gate.Open();
  // Only now has the first scan ended too. Had it written to shared state, the counter or the
  // report would show its single project instead of the second scan's two.
  WaitUntil([&] { return scanner.Idle(); });
  const ScanStatusEvent now = scanner.Snapshot();
  EXPECT_EQ(now.status, "Finished");
  EXPECT_EQ(now.discovered_projects, 2u);
  auto report = scanner.FetchScanReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->project_count, 2u) << "the report is the second scan's";
}

TEST_F(ParallelScannerTest, DestroyingTheScannerStopsARunningScan) {
  for (int i = 0; i < 20; ++i) TestRepo(tree_.Path("many/p" + std::to_string(i)));
  {
    ParallelProjectScanner scanner(log_.Logger(), TestOptions(&limit_, &skip_));
    ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("many")}).ok());
  }  // joins without waiting for every project's analysis
  // All eight slots are back once the destructor has returned, so no walker of the stopped scan
  // still holds one.
  EXPECT_EQ(limit_.slots_free(), 8u);
}

TEST_F(ParallelScannerTest, DaemonStopCancelsTheScanAndEndsItsThreads) {
  for (int i = 0; i < 6; ++i) {
    // These repositories have no commits, so an analysis that ran to its end would log errors as
    // in AnalysisErrorsAreLoggedAndTheProjectStillReported. That gives the empty log checked at
    // the end its meaning.
    TestRepo repo(tree_.Path(absl::StrCat("code/p", i)));
    repo.Write("package.json", "{}");
    for (int f = 0; f < 40; ++f) repo.Write(absl::StrCat("src/f", f, ".js"), "let a = 1;\n");
    tree_.Text(absl::StrCat("code/p", i, "/node_modules/m/index.js"), "x");
  }
  std::stop_source lifetime;
  ParallelProjectScanner::Options options = TestOptions(&limit_, &skip_);
  options.lifetime = lifetime.get_token();
  ParallelProjectScanner scanner(log_.Logger(), options);
  ASSERT_TRUE(scanner.StartScan({.path = tree_.Path("code")}).ok());
  auto events = scanner.ScanStatusEventChannel(common::Context::Background());
  // request_stop runs the registered stop callbacks on this thread before it returns, which is why
  // the next line can expect "Canceled" without waiting.
  lifetime.request_stop();
  EXPECT_EQ(scanner.Snapshot().status, "Canceled");  // at once, as StopScan would
  std::vector<ScanStatusEvent> seen;
  while (std::optional<ScanStatusEvent> e = (*events)->Receive()) seen.push_back(*e);
  ASSERT_FALSE(seen.empty());
  // Either "Canceled" or "Finished" is right: with no newer scan, the cancelled one becomes
  // "Finished" once drained, possibly before the stream takes its next snapshot.
  EXPECT_NE(seen.back().status, "Running");
  // The log is read only after every scan has ended, as an analysis still under way could add a
  // line later.
  WaitUntil([&] { return scanner.Idle(); });
  // Abandoned analyses log nothing.
  std::lock_guard lock(log_.mu);
  EXPECT_THAT(log_.lines, IsEmpty());
}

// A process that cannot start (all of) a scan's threads ends the scan with a logged error,
// never a crash and never a status stuck in "Running".
TEST_F(ParallelScannerTest, ThreadAndDescriptorLimitsNeverLeaveTheScanRunning) {
  TestRepo repo(tree_.Path("code/p"));
  repo.Write("package.json", "{}");
  repo.Write("index.js", "let a = 1;\n");
  repo.Commit("2020-01-02T03:04:05+00:00");
  // Lets users other than the owner list and enter the top folder, so a child process running
  // under another user id can reach the project.
  chmod(tree_.Path("").c_str(), 0755);
  // RLIMIT_NPROC counts threads as well as processes on Linux. With 1 no further thread can start,
  // so the outcome is exact; with the larger limits some threads may start, so only a stuck
  // "Running" and a failed child are ruled out.
  for (int processes : {1, 2, 3, 5}) {
    const rlim_t limit = static_cast<rlim_t>(processes);
    const std::string outcome = common::testing::RunWithLimit({RLIMIT_NPROC, limit}, true, [&] {
      Lines log;
      ParallelProjectScanner scanner(log.Logger(), TestOptions(&limit_, &skip_));
      if (!scanner.StartScan({.path = tree_.Path("code")}).ok()) return std::string("start failed");
      // Polls Snapshot because a status stream needs a thread of its own, which may not start
      // under this limit. 6000 rounds of 5 ms bound the wait to about 30 seconds, after which
      // "Running" is returned and fails the test.
      for (int i = 0; i < 6000 && scanner.Snapshot().status == "Running"; ++i) {
        absl::SleepFor(absl::Milliseconds(5));
      }
      const std::string status = scanner.Snapshot().status;
      std::lock_guard lock(log.mu);
      // The child hands its result back as one string: status, number of log lines, first line.
      return absl::StrCat(status, " ", log.lines.size(), " ",
                          log.lines.empty() ? "" : log.lines[0]);
    });
    SCOPED_TRACE(processes);
    EXPECT_THAT(outcome, ::testing::Not(::testing::HasSubstr("Running")));
    EXPECT_THAT(outcome, ::testing::Not(::testing::HasSubstr("child failed")));
    if (processes == 1) {
      EXPECT_EQ(outcome, "Canceled 1 ERROR parallel-project-scanner=start scan: resource "
                         "temporarily unavailable");
    }
  }
#ifndef ORVALD_UBSAN  // see this folder's CMakeLists.txt
  // Out of descriptors, folders that cannot be opened are passed over and the scan finishes.
  const auto open = static_cast<rlim_t>(common::testing::OpenDescriptorCount());
  // Leaves room for just two descriptors beyond those already open.
  const std::string outcome = common::testing::RunWithLimit({RLIMIT_NOFILE, open + 2}, true, [&] {
    Lines log;
    ParallelProjectScanner scanner(log.Logger(), TestOptions(&limit_, &skip_));
    if (!scanner.StartScan({.path = tree_.Path("code")}).ok()) return std::string("start failed");
    for (int i = 0; i < 6000 && scanner.Snapshot().status == "Running"; ++i) {
      absl::SleepFor(absl::Milliseconds(5));
    }
    return scanner.Snapshot().status;
  });
  EXPECT_EQ(outcome, "Finished");
#endif
}

}  // namespace
}  // namespace orvald::scanner

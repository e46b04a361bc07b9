// The real daemon under load and with clients that go away: thousands of Monitor calls in
// flight at once, StartScan and CancelScan interleaved from several threads, and status
// streams and insight calls whose clients leave before the answer. Every answer must be OK or
// one of the call's documented errors, the daemon must keep serving, hold no thread and no
// descriptor for a client that left, and stop cleanly. The ThreadSanitizer build runs these
// against a daemon built with ThreadSanitizer.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/testing/child.h"
#include "common/testing/eventually.h"
#include "common/testing/held_file.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "grpcpp/grpcpp.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using common::testing::HeldFile;
using common::testing::TempTree;
using orvald::git::testing::TestRepo;
namespace fs = std::filesystem;
namespace v1 = orvald::v1;

constexpr int kMonitorCalls = 10'000;
constexpr int kMonitorInFlight = 256;
constexpr int kScanCalls = 1'000;
constexpr int kScanThreads = 2;
constexpr int kVanishingClients = 8;  // of each kind

// A configuration with a call deadline long enough that a slow sanitizer build answers every
// call rather than running out of time; the address lookups go to `lookup_addr`.
std::string LoadConfig(const std::string& lookup_addr) {
  return absl::StrCat("server:\n  grpc:\n    addr: \"127.0.0.1:0\"\n    timeout: 30s\n",
                      "data:\n  database:\n    driver: sqlite3\n", "monitor:\n  public_ip:\n",
                      "    addr: ", lookup_addr, "\n  proxy_ip:\n    addr: ", lookup_addr, "\n");
}

// A loopback port that refuses connections for as long as the object lives: bound, never
// listening.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  std::string addr() const { return absl::StrCat("127.0.0.1:", port_); }

 private:
  int fd_;
  int port_ = 0;
};

// A daemon run from a temporary HOME, with an empty sensor tree, no battery tools and no
// battery in its power-supply tree, started with the project's ThreadSanitizer suppressions
// (used only by a ThreadSanitizer build).
class LoadTest : public ::testing::Test {
 protected:
  void StartDaemon() {
    std::string home = home_.Path("");
    home.pop_back();
    // Debian's gRPC and Abseil are not instrumented and their races are suppressed; checking
    // what they copy through intercepted calls (memcpy) would still build and symbolize a
    // report for each copy, which under load slows the daemon down to a crawl.
    std::string tsan_options = absl::StrCat("suppressions=", ORVALD_TSAN_SUPPRESSIONS,
                                            " ignore_noninstrumented_modules=1");
    if (const char* given = std::getenv("TSAN_OPTIONS"); given != nullptr) {
      tsan_options = absl::StrCat(given, " ", tsan_options);
    }
    daemon_ = std::make_unique<Daemon>(
        LoadConfig(refusing_.addr()), std::vector<std::string>{},
        std::vector<std::string>{
            "HOME=" + home, absl::StrCat("PATH=", bin_.Path(""), ":/usr/bin:/bin"),
            absl::StrCat("IOKIT_HWMON_ROOT=", bin_.Path("")),
            absl::StrCat("ORVALD_SYS_ROOT=", bin_.Path("")), "TSAN_OPTIONS=" + tsan_options});
    ASSERT_NE(daemon_->Address(), "") << daemon_->process().Stderr();
    channel_ = daemon_->Channel();
  }

  void TearDown() override {
    if (daemon_ == nullptr || daemon_->listening_line().empty()) return;
    EXPECT_TRUE(CheckHealth(channel_).ok());
    // Our connection goes first: one left open delays the daemon's stop by seconds.
    channel_.reset();
    ExpectCleanStop(*daemon_);
  }

  TempTree home_{"orvald_load_home"};
  TempTree bin_{"orvald_load_bin"};  // no tools, and no sensors either
  RefusingPort refusing_;
  std::unique_ptr<Daemon> daemon_;
  std::shared_ptr<grpc::Channel> channel_;
};

// One asynchronous Monitor call.
struct Pending {
  virtual ~Pending() = default;
  size_t method = 0;
  grpc::ClientContext ctx;
  grpc::Status status;
};

template <typename Response>
struct PendingOf : Pending {
  Response response;
  std::unique_ptr<grpc::ClientAsyncResponseReader<Response>> reader;
};

// A Monitor method with the errors it may answer here, each the start of a message.
struct MonitorMethod {
  std::string name;
  std::function<std::unique_ptr<Pending>(v1::Monitor::Stub&, grpc::CompletionQueue&)> start;
  std::vector<std::string> failures;
};

template <typename Request, typename Response>
MonitorMethod Method(std::string name,
                     std::unique_ptr<grpc::ClientAsyncResponseReader<Response>> (
                         v1::Monitor::Stub::*async)(grpc::ClientContext*, const Request&,
                                                    grpc::CompletionQueue*),
                     std::vector<std::string> failures) {
  auto start = [async](v1::Monitor::Stub& stub, grpc::CompletionQueue& cq) {
    auto p = std::make_unique<PendingOf<Response>>();
    p->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    p->reader = (stub.*async)(&p->ctx, Request(), &cq);
    p->reader->Finish(&p->response, &p->status, p.get());
    return std::unique_ptr<Pending>(std::move(p));
  };
  return {std::move(name), start, std::move(failures)};
}

// The eleven methods with the failures they document that this daemon can meet: no address
// service reachable, no sensors, and no battery. The figures that need samples answer from
// the first call.
std::vector<MonitorMethod> MonitorMethods() {
  using S = v1::Monitor::Stub;
  return {
      Method("GetDailyNetworkTraffic", &S::AsyncGetDailyNetworkTraffic, {}),
      Method("GetNetworkSpeed", &S::AsyncGetNetworkSpeed, {}),
      Method("PollNetworkDownloadMetrics", &S::AsyncPollNetworkDownloadMetrics, {}),
      Method("GetLocalIP", &S::AsyncGetLocalIP, {}),
      Method("GetPublicIP", &S::AsyncGetPublicIP, {"get ip info: "}),
      Method("GetProxyIP", &S::AsyncGetProxyIP, {"get public ip: get ip info: "}),
      Method("GetCPUUsage", &S::AsyncGetCPUUsage, {}),
      Method("GetMemoryUsage", &S::AsyncGetMemoryUsage, {}),
      Method("GetCPUTemperature", &S::AsyncGetCPUTemperature, {"no temperature values found"}),
      Method("GetBatteryHealth", &S::AsyncGetBatteryHealth, {"battery not detected"}),
      Method("GetBatteryLevel", &S::AsyncGetBatteryLevel,
             {"battery level is not supported on this platform"}),
  };
}

TEST_F(LoadTest, ThousandsOfMonitorCallsInFlightAnswerAsDocumented) {
  StartDaemon();
  auto stub = v1::Monitor::NewStub(channel_);
  const std::vector<MonitorMethod> methods = MonitorMethods();
  grpc::CompletionQueue cq;
  std::map<void*, std::unique_ptr<Pending>> in_flight;
  int started = 0;
  auto start_next = [&] {
    const size_t method = started % methods.size();
    std::unique_ptr<Pending> p = methods[method].start(*stub, cq);
    p->method = method;
    void* tag = p.get();
    in_flight.emplace(tag, std::move(p));
    ++started;
  };
  while (started < kMonitorInFlight) start_next();

  int answered = 0;
  std::vector<std::string> unexpected;
  void* tag = nullptr;
  bool ok = false;
  // Every call started is waited for, also after a failure: the queue must be empty when it
  // goes.
  while (!in_flight.empty() && cq.Next(&tag, &ok)) {
    auto it = in_flight.find(tag);
    if (it == in_flight.end()) continue;
    EXPECT_TRUE(ok);
    const Pending& p = *it->second;
    const MonitorMethod& method = methods[p.method];
    ++answered;
    const bool documented =
        p.status.error_code() == grpc::StatusCode::UNKNOWN &&
        std::any_of(method.failures.begin(), method.failures.end(), [&](const std::string& f) {
          return absl::StartsWith(p.status.error_message(), f);
        });
    if (!p.status.ok() && !documented && unexpected.size() < 20) {
      unexpected.push_back(absl::StrCat(method.name, ": code ", p.status.error_code(), " ",
                                        p.status.error_message()));
    }
    in_flight.erase(it);
    if (started < kMonitorCalls) start_next();
  }
  cq.Shutdown();
  while (cq.Next(&tag, &ok)) {
  }
  EXPECT_EQ(answered, kMonitorCalls);
  EXPECT_THAT(unexpected, ::testing::IsEmpty());
}

// One scan client: StartScan, CancelScan, the status stream and the report.
class ScanClient {
 public:
  explicit ScanClient(const std::shared_ptr<grpc::Channel>& channel)
      : stub_(v1::Scan::NewStub(channel)) {}

  grpc::Status Start(const std::string& path, std::string* message) {
    v1::StartScanRequest request;
    request.mutable_options()->set_path(path);
    v1::StartScanResponse r;
    grpc::Status s = stub_->StartScan(CallContext().get(), request, &r);
    *message = r.message();
    return s;
  }

  grpc::Status Cancel(std::string* message) {
    v1::CancelScanResponse r;
    grpc::Status s = stub_->CancelScan(CallContext().get(), {}, &r);
    *message = r.message();
    return s;
  }

  // Every event of one status stream, which must end with OK. `until` may stop reading early.
  std::vector<v1::ScanStatusStreamEvent> Follow(
      const std::function<bool(const v1::ScanStatusStreamEvent&)>& until = nullptr) {
    return FollowScan(*stub_, until);
  }

  v1::FetchScanReportResponse Fetch() {
    v1::FetchScanReportResponse r;
    grpc::Status s = stub_->FetchScanReport(CallContext().get(), {}, &r);
    EXPECT_TRUE(s.ok()) << s.error_message();
    return r;
  }

  v1::Scan::Stub& stub() { return *stub_; }

 private:
  std::unique_ptr<v1::Scan::Stub> stub_;
};

// Projects of the user's under HOME/code: git repositories with a package.json.
void Projects(TempTree& home, int count) {
  for (int i = 0; i < count; ++i) {
    TestRepo repo(home.Path(absl::StrCat("code/p", i)));
    repo.Write("package.json", "{}");
    repo.Write("index.js", "console.log(1);\n");
    repo.Commit(orvald::git::testing::HoursAgo(2 + i));
  }
}

TEST_F(LoadTest, InterleavedStartsAndCancelsLeaveTheScannerSane) {
  constexpr int kProjects = 3;
  Projects(home_, kProjects);
  StartDaemon();
  const std::string root = home_.Path("code");
  std::vector<std::string> unexpected[kScanThreads];
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kScanThreads; ++t) {
      threads.emplace_back([&, t] {
        ScanClient client(channel_);
        for (int i = 0; i < kScanCalls / kScanThreads; ++i) {
          std::string message;
          const bool start = (i + t) % 2 == 0;  // the threads alternate out of step
          grpc::Status s = start ? client.Start(root, &message) : client.Cancel(&message);
          if ((!s.ok() || message != "OK") && unexpected[t].size() < 10) {
            unexpected[t].push_back(absl::StrCat(start ? "StartScan" : "CancelScan", ": code ",
                                                 s.error_code(), " ", s.error_message(), " ",
                                                 message));
          }
        }
      });
    }
  }
  for (const std::vector<std::string>& u : unexpected) EXPECT_THAT(u, ::testing::IsEmpty());

  // A scan started now runs to its end: either this one, or one of the storm's that was still
  // running and so swallowed it; both scanned the same tree.
  ScanClient client(channel_);
  std::string message;
  ASSERT_TRUE(client.Start(root, &message).ok());
  const std::vector<v1::ScanStatusStreamEvent> events = client.Follow();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().status(), v1::SCAN_STATUS_FINISHED);
  const v1::FetchScanReportResponse fetched = client.Fetch();
  ASSERT_TRUE(fetched.report_ready());
  EXPECT_EQ(fetched.report().project_count(), static_cast<uint64_t>(kProjects));
}

// What a process owns itself: its own threads, open descriptors and child processes. gRPC
// names every thread it starts ("default-executor", "grpcpp_sync_ser", ...) and grows and
// shrinks those pools on demand, so a busy machine can leave one lingering a while after the
// clients left; only threads under the process's own name, which are the daemon's, count.
struct Holdings {
  int threads = 0;
  int fds = 0;
  int children = 0;
};

int Entries(const std::string& dir) {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

Holdings HoldingsOf(pid_t pid) {
  const std::string proc = absl::StrCat("/proc/", pid);
  const std::string own_name = FirstLine(proc + "/comm");
  int threads = 0;
  std::error_code ec;
  for (fs::directory_iterator it(proc + "/task", ec), end; !ec && it != end; it.increment(ec)) {
    if (FirstLine(it->path() / "comm") == own_name) ++threads;
  }
  return {threads, Entries(proc + "/fd"),
          static_cast<int>(common::testing::ChildrenOf(pid).size())};
}

// What the process holds, for a failure message: its threads by name and its descriptors by
// what they refer to.
std::string Describe(pid_t pid) {
  std::map<std::string, int> held;
  std::error_code ec;
  const std::string proc = absl::StrCat("/proc/", pid);
  for (fs::directory_iterator it(proc + "/task", ec), end; !ec && it != end; it.increment(ec)) {
    ++held["thread " + FirstLine(it->path() / "comm")];
  }
  for (fs::directory_iterator it(proc + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    std::string target = fs::read_symlink(it->path(), link_ec).string();
    ++held["fd " + target.substr(0, target.find(':'))];
  }
  std::string out;
  for (const auto& [what, count] : held) absl::StrAppend(&out, what, " x", count, "\n");
  return out;
}

// The daemon: the child of this process that runs ORVALD_BIN.
pid_t DaemonPid() {
  for (const pid_t child : common::testing::ChildrenOf(getpid())) {
    std::error_code ec;
    if (fs::read_symlink(absl::StrCat("/proc/", child, "/exe"), ec) == fs::path(ORVALD_BIN)) {
      return child;
    }
  }
  return -1;
}

// Waits (common::testing::kPatience at most) until `pid` holds no more threads, descriptors
// and children than `before`; what it holds then.
Holdings SettleTo(pid_t pid, const Holdings& before) {
  Holdings now;
  common::testing::Eventually(
      [&] {
        now = HoldingsOf(pid);
        return now.threads <= before.threads && now.fds <= before.fds &&
               now.children <= before.children;
      },
      common::testing::kPatience, absl::Milliseconds(100));
  return now;
}

// A channel of its own: its connection is shared with no other channel, so dropping the
// channel closes it.
std::shared_ptr<grpc::Channel> OwnChannel(const std::string& addr) {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  return grpc::CreateCustomChannel(addr, grpc::InsecureChannelCredentials(), args);
}

TEST_F(LoadTest, ClientsThatGoAwayLeaveNothingBehind) {
  // A project whose analysis cannot end until the test lets it (the daemon waits to open its
  // HEAD), so that a scan is still running when the clients leave. It lies out of HOME, where
  // the insight calls would wait on it too. And a few repositories for the insight calls.
  TempTree elsewhere("orvald_load_slow");
  {
    TestRepo slow(elsewhere.Path("slow/proj"));
    slow.Write("main.js", "var a = 1;\n");
    slow.Commit(orvald::git::testing::HoursAgo(2));
  }
  Projects(home_, 4);
  StartDaemon();
  const pid_t pid = DaemonPid();
  ASSERT_GT(pid, 0);
  const std::string addr = daemon_->Address();
  ScanClient scan(channel_);
  auto insights = v1::ProjectStatusService::NewStub(channel_);
  std::string message;

  // Every kind of work once, so that whatever the daemon keeps for good exists before the
  // count.
  ASSERT_TRUE(scan.Start(home_.Path("code"), &message).ok());
  scan.Follow();
  {
    v1::ProjectStatusResponse status;
    ASSERT_TRUE(insights->GetProjectStatus(CallContext().get(), {}, &status).ok());
    v1::CodeStatsResponse stats;
    ASSERT_TRUE(insights->GetCodeStatistics(CallContext().get(), {}, &stats).ok());
  }
  const Holdings before = HoldingsOf(pid);
  const std::string held_before = Describe(pid);

  // Status streams opened during a scan, whose clients leave without reading: half cancel
  // their call, half drop their channel.
  HeldFile slow_head(elsewhere.Path("slow/proj/.git/HEAD"));
  ASSERT_TRUE(scan.Start(elsewhere.Path("slow"), &message).ok());
  ASSERT_TRUE(slow_head.WaitUntilWanted()) << "the scan never reached the held project";
  {
    std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
    std::vector<std::unique_ptr<grpc::ClientReader<v1::ScanStatusStreamEvent>>> readers;
    std::vector<std::shared_ptr<grpc::Channel>> channels;
    std::vector<std::unique_ptr<v1::Scan::Stub>> stubs;
    for (int i = 0; i < 2 * kVanishingClients; ++i) {
      channels.push_back(OwnChannel(addr));
      stubs.push_back(v1::Scan::NewStub(channels.back()));
      contexts.push_back(std::make_unique<grpc::ClientContext>());
      readers.push_back(stubs.back()->ScanStatusStream(contexts.back().get(), {}));
      // Returns once the daemon has sent its first event, unread: the stream is being served.
      readers.back()->WaitForInitialMetadata();
    }
    for (int i = 0; i < kVanishingClients; ++i) {
      contexts[i]->TryCancel();
      EXPECT_EQ(readers[i]->Finish().error_code(), grpc::StatusCode::CANCELLED);
    }
    // The rest: call, context and channel dropped without a word (the context goes after
    // its reader, which needs it).
    for (size_t i = kVanishingClients; i < readers.size(); ++i) {
      readers[i].reset();
      contexts[i].reset();
      stubs[i].reset();
      channels[i].reset();
    }
  }
  // The clients really left during the scan.
  const std::vector<v1::ScanStatusStreamEvent> now = scan.Follow([](const auto&) { return true; });
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].status(), v1::SCAN_STATUS_RUNNING);
  std::string cancelled;
  EXPECT_TRUE(scan.Cancel(&cancelled).ok());
  slow_head.Release();  // the cancelled scan drains meanwhile

  // Insight calls whose clients give up while the daemon works on them, which then runs to
  // its end for nobody. A repository whose HEAD has changed is read again, and the reading
  // waits to open it while the test holds it: the client leaves during that wait. A call
  // after it waits for that reading, so the next round starts with the daemon idle.
  const std::string p0_head = home_.Path("code/p0/.git/HEAD");
  for (int i = 0; i < kVanishingClients; ++i) {
    const timespec changed[2] = {{0, UTIME_OMIT}, {absl::ToUnixSeconds(absl::Now()) + 1 + i, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p0_head.c_str(), changed, 0), 0);
    {
      HeldFile hold(p0_head);
      grpc::ClientContext ctx;
      std::jthread leave([&ctx, &hold] {
        EXPECT_TRUE(hold.WaitUntilWanted()) << "the statistics never read the changed repository";
        ctx.TryCancel();
      });
      v1::CodeStatsResponse stats;
      const grpc::Status s = insights->GetCodeStatistics(&ctx, {}, &stats);
      EXPECT_EQ(s.error_code(), grpc::StatusCode::CANCELLED) << s.error_message();
    }
    v1::CodeStatsResponse stats;
    EXPECT_TRUE(insights->GetCodeStatistics(CallContext().get(), {}, &stats).ok());
  }
  {
    // And one whose deadline passes first; its answer does not matter.
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(20));
    v1::ProjectStatusResponse status;
    insights->GetProjectStatus(&ctx, {}, &status).IgnoreError();
  }

  // The cancelled scan has drained; then the daemon is back to what it held before.
  ASSERT_TRUE(AwaitReport(scan.stub()).report_ready());
  const Holdings after = SettleTo(pid, before);
  const std::string held = absl::StrCat("before:\n", held_before, "after:\n", Describe(pid));
  EXPECT_LE(after.threads, before.threads) << held;
  EXPECT_LE(after.fds, before.fds) << held;
  EXPECT_LE(after.children, before.children) << held;
  v1::ProjectStatusResponse status;
  EXPECT_TRUE(insights->GetProjectStatus(CallContext().get(), {}, &status).ok());
}

}  // namespace
}  // namespace e2e

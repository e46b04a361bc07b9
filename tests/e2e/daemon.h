#ifndef TESTS_E2E_DAEMON_H_
#define TESTS_E2E_DAEMON_H_

// The real daemon on a temporary configuration, for tests that talk to it over gRPC.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "grpcpp/grpcpp.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "tests/e2e/daemon_process.h"

namespace e2e {

inline constexpr char kListening[] = "[gRPC] server listening on: ";

// The networks of the country database every daemon gets in its working folder.
inline const std::vector<std::pair<std::string, std::string>> kCountryNetworks = {
    {"81.2.69.0/24", "GB"}, {"1.2.3.0/24", "CN"}, {"5.6.7.0/24", "JP"}};

// That database, written once per test process.
const std::string& CountryDbFile();

// A configuration listening on `addr` with the shipped database driver and a call deadline
// of 30 s: long enough that a sanitizer build on a loaded machine answers every call, which is
// what the tests check (the shipped 1 s is a choice of the configuration, not a promise).
std::string Config(const std::string& addr);

// One daemon on a temporary configuration folder, run from a temporary working folder. `env`
// holds "NAME=value" entries that replace or add environment variables of the daemon; HOME,
// unless `env` sets it, is home().
class Daemon {
 public:
  explicit Daemon(const std::string& config, std::vector<std::string> extra_args = {},
                  const std::vector<std::string>& env = {});

  // The address from the listening line; "" if it never came.
  std::string Address();

  std::shared_ptr<grpc::Channel> Channel() {
    return grpc::CreateChannel(Address(), grpc::InsecureChannelCredentials());
  }

  ChildProcess& process() { return *process_; }

  // The temporary folder that is HOME unless the caller set one ("<dir>/home", not created).
  std::string home() const { return dir_.path() + "/home"; }
  const std::string& listening_line() const { return listening_line_; }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  std::string listening_line_;
};

// The standard health check (the server as a whole) over `channel`; OK when serving.
grpc::Status CheckHealth(const std::shared_ptr<grpc::Channel>& channel);

// Stops the daemon with SIGTERM and waits for it; a test failure unless it exits with status 0
// and its output holds no sanitizer report (AddressSanitizer, UndefinedBehaviorSanitizer,
// ThreadSanitizer). `once_signalled`, if set, runs right after the signal: a test that held
// the daemon's work up lets go there, so that the stop finds that work under way.
void ExpectCleanStop(Daemon& daemon, const std::function<void()>& once_signalled = nullptr);

// A client context with a 60 s deadline, past the daemon's own (Config), so that a call the
// daemon is slow to answer fails with the daemon's word rather than the client's.
inline std::unique_ptr<grpc::ClientContext> CallContext() {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  return ctx;
}

// Every event of one ScanStatusStream over `stub`, read to its end, which must be OK; `until`
// may stop reading early, and the stream is then cancelled.
std::vector<orvald::v1::ScanStatusStreamEvent> FollowScan(
    orvald::v1::Scan::Stub& stub,
    const std::function<bool(const orvald::v1::ScanStatusStreamEvent&)>& until = nullptr);

// The scan report over `stub`, asked for until it is ready (common::testing::kPatience at
// most), as a cancelled scan's comes once its work under way has drained; the last answer.
orvald::v1::FetchScanReportResponse AwaitReport(orvald::v1::Scan::Stub& stub);

}  // namespace e2e

#endif  // TESTS_E2E_DAEMON_H_

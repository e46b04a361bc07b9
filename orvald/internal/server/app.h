#ifndef ORVALD_INTERNAL_SERVER_APP_H_
#define ORVALD_INTERNAL_SERVER_APP_H_

// The application frame: starts the gRPC server, waits for SIGINT, SIGTERM or SIGQUIT and
// stops the server under a 10 s deadline. Before the server stops it requests stop on the
// daemon's lifetime, so that the work the calls in progress wait for gives up and the calls
// end within the deadline.
//
// The stop signals must be blocked in every thread of the process, so that they are taken
// only by the frame: call BlockStopSignals() first thing in main, before any thread starts.

#include <map>
#include <stop_token>
#include <string>

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "common/logger.h"
#include "orvald/internal/server/grpc_server.h"

namespace orvald::server {

// Blocks SIGINT, SIGTERM and SIGQUIT in the calling thread (and in threads it starts later).
void BlockStopSignals();

struct AppInfo {
  std::string id;       // the host name
  std::string name;     // empty
  std::string version;  // fixed at build time
  std::map<std::string, std::string> metadata;
};

class App {
 public:
  static constexpr absl::Duration kStopTimeout = absl::Seconds(10);

  // `server` must outlive the frame. `lifetime` is the daemon's stop (see common/stop.h).
  App(AppInfo info, common::Logger logger, GrpcServer* server,
      std::stop_source lifetime = std::stop_source());
  ~App();

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts the server; a failure to open the listening socket is returned at once. Then
  // waits for a stop signal (or Stop()), stops the server and returns OK.
  absl::Status Run();

  // Makes Run return as a stop signal would. Safe from any thread, before or during Run.
  void Stop();

  const AppInfo& info() const { return info_; }

 private:
  AppInfo info_;
  common::Logger logger_;
  GrpcServer* server_;
  std::stop_source lifetime_;
  int stop_fd_;    // eventfd written by Stop()
  int signal_fd_;  // signalfd over the stop signals
};

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_APP_H_

#ifndef ORVALD_INTERNAL_SERVER_APP_H_
#define ORVALD_INTERNAL_SERVER_APP_H_

// The application frame: starts the servers (gRPC, then HTTP when configured), tells the
// service manager "READY=1" once all of them listen, waits for SIGINT, SIGTERM or SIGQUIT,
// tells it "STOPPING=1" and stops them under one 10 s deadline. Before the servers stop it
// requests stop on the daemon's lifetime, so that the work the calls in progress wait for
// gives up and the calls end within the deadline.
//
// The stop signals must be blocked in every thread of the process, so that they are taken
// only by the frame: call BlockStopSignals() first thing in main, before any thread starts.

#include <map>
#include <vector>
#include <stop_token>
#include <string>

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "common/logger.h"
#include "orvald/internal/server/server.h"
#include "platform/host/service_notifier.h"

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

  // `servers` must outlive the frame; they start in this order. `lifetime` is the daemon's
  // stop (see common/stop.h). A notification that cannot be sent is logged at warning level
  // and changes nothing else.
  App(AppInfo info, common::Logger logger, std::vector<Server*> servers,
      std::stop_source lifetime = std::stop_source(),
      platform::host::ServiceNotifier notifier = {});
  ~App();

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts the servers; a failure to open a listening socket stops those already started
  // and is returned at once. Then waits for a stop signal (or Stop()), stops the servers and
  // returns OK.
  absl::Status Run();

  // Makes Run return as a stop signal would. Safe from any thread, before or during Run.
  void Stop();

  const AppInfo& info() const { return info_; }

 private:
  void Notify(absl::string_view state) const;

  AppInfo info_;
  common::Logger logger_;
  std::vector<Server*> servers_;
  std::stop_source lifetime_;
  platform::host::ServiceNotifier notifier_;
  int stop_fd_;    // eventfd written by Stop()
  int signal_fd_;  // signalfd over the stop signals
};

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_APP_H_

#ifndef ORVALD_INTERNAL_SERVER_HTTP_SERVER_H_
#define ORVALD_INTERNAL_SERVER_HTTP_SERVER_H_

// The daemon's HTTP server, built from the `server.http` section of the configuration (the
// wiring builds none when `addr` is absent). The network is "tcp" (or empty, "tcp4", "tcp6");
// port 0 lets the system choose. The routes are the caller's; before any of them runs, every
// request passes these checks, in this order, each answered with a JSON error body
// {"code": <gRPC code>, "message": "..."}:
//
//   1. the peer is the daemon's own user or root, as for gRPC (admission.h)       else 403
//   2. `Host` is the bound address, localhost:<port> or 127.0.0.1:<port>, so that
//      a name rebound to 127.0.0.1 by another site's DNS reaches nothing         else 421
//   3. a request other than GET or HEAD is a POST                                 else 405
//      with Content-Type application/json, which a page of another site cannot
//      send without asking first, and, when the browser says where the page
//      came from (`Origin`), that origin is http://<one of the hosts above>      else 403
//   4. the body holds at most 1 MiB                                               else 413
//
// No response carries CORS headers. Every response carries a Content-Security-Policy that
// lets a page load and call only this server, and no-store caching for everything but the
// dashboard's assets.
//
// Requests are served by a fixed pool of threads (kThreads); connections beyond them wait. A
// client's connection is kept for its next request, up to 2 s idle; a browser's is closed
// after each answer ("Connection: close"), so that an open page holds no idle connection.
// Stop() ends the open event streams (the routes watch stopping()), lets the calls in
// progress end and joins every thread.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/logger.h"
#include "conf.pb.h"
#include "orvald/internal/server/server.h"

namespace httplib {
class Server;
}

namespace orvald::server {

class HttpServer : public Server {
 public:
  static constexpr int kThreads = 8;
  static constexpr size_t kMaxBodyBytes = 1 << 20;

  // Puts the routes on `server`; `stopping` is requested when the server begins to stop.
  using Routes = std::function<void(httplib::Server& server, std::stop_token stopping)>;

  // Fails on a network other than TCP or an address with no port.
  static absl::StatusOr<std::unique_ptr<HttpServer>> New(const conf::Server::HTTP& config,
                                                         common::Logger logger, Routes routes);
  ~HttpServer() override;

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address and serves on a thread of its own. Logs
  // "[HTTP] server listening on: <address>".
  absl::Status Start() override;

  // Logs "[HTTP] server stopping". Event streams end at once; a call in progress ends with
  // its own deadline, which the daemon's stop shortens.
  void Stop(absl::Time deadline) override;

  // The bound address ("127.0.0.1:50052"); empty before Start.
  const std::string& address() const { return bound_; }

 private:
  HttpServer(common::Logger logger, std::string network, std::string host, std::string port,
             absl::Duration timeout, Routes routes);

  common::Logger logger_;
  std::string network_;
  std::string host_;  // as configured, without brackets
  std::string port_;  // as configured
  absl::Duration timeout_;
  Routes routes_;
  std::unique_ptr<httplib::Server> http_;
  std::stop_source stopping_;
  std::thread serving_;
  int bound_port_ = 0;
  std::string bound_;
  std::vector<std::string> hosts_;  // the Host values this server answers to
};

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_HTTP_SERVER_H_

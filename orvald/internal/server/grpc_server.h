#ifndef ORVALD_INTERNAL_SERVER_GRPC_SERVER_H_
#define ORVALD_INTERNAL_SERVER_GRPC_SERVER_H_

// The daemon's gRPC server, built from the `server.grpc` section of the configuration:
// the recovery step (always), then the network, the address and the call timeout when they
// are set. It serves the handler objects in the order given, the standard health-checking
// service (serving from start, not serving from stop) and server reflection.
//
// An empty address listens on 127.0.0.1 with a port the system chooses: the daemon deletes
// what its callers name, so no other machine reaches it unless the configuration says so.
// The network "unix" listens on the address as a socket path, or on common::DefaultSocketPath
// when the address is empty (see unix_listener.h).
//
// Only the daemon's own user and root may call (admission.h): the Unix socket checks each
// connection's peer, and on TCP each call of the six services looks its peer up in the
// kernel's socket table and is refused with PERMISSION_DENIED when it is another user's. The
// health and reflection services answer any local peer: they read nothing of the user's.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/logger.h"
#include "conf.pb.h"
#include "grpcpp/grpcpp.h"
#include "orvald/internal/server/handler.h"
#include "orvald/internal/server/server.h"
#include "orvald/internal/server/unix_listener.h"

namespace orvald::server {

class GrpcServer : public Server {
 public:
  // `handlers` must outlive the server.
  static absl::StatusOr<std::unique_ptr<GrpcServer>> New(const conf::Server::GRPC& config,
                                                         common::Logger logger,
                                                         std::vector<Handler*> handlers);
  ~GrpcServer() override;

  GrpcServer(const GrpcServer&) = delete;
  GrpcServer& operator=(const GrpcServer&) = delete;

  // Opens the listening socket and starts serving. Logs
  // "[gRPC] server listening on: <address>" with the bound address. An address that another
  // socket listens on, another daemon's included, fails with
  // "listen <network> <addr>: bind: address already in use".
  absl::Status Start() override;

  // Turns health to not serving, logs "[gRPC] server stopping", stops accepting calls and
  // lets the calls in progress (open streams included) finish until `deadline`; calls still
  // running then are cancelled. Returns when the server has stopped.
  void Stop(absl::Time deadline) override;

  // The bound address ("127.0.0.1:50051"); empty before Start.
  const std::string& address() const { return bound_; }

 private:
  GrpcServer(common::Logger logger, std::string network, std::string listen,
             std::string shown_host, std::vector<Handler*> handlers,
             std::shared_ptr<std::atomic<int>> port);

  common::Logger logger_;
  std::string network_;
  std::string listen_;      // the address as gRPC takes it
  std::string shown_host_;  // the host part to log, empty for unix sockets
  std::vector<Handler*> handlers_;
  std::shared_ptr<std::atomic<int>> port_;  // the bound TCP port, for the peer check
  std::unique_ptr<UnixListener> unix_;       // the Unix socket's, when that is the network
  std::unique_ptr<grpc::Server> server_;
  std::string bound_;
};

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_GRPC_SERVER_H_

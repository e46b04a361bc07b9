#include "orvald/internal/server/grpc_server.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "common/socket_path.h"
#include "common/status.h"
#include "grpcpp/ext/proto_server_reflection_plugin.h"
#include "grpcpp/health_check_service_interface.h"
#include "orvald/internal/server/admission.h"
#include "orvald/internal/server/listen_address.h"

namespace orvald::server {

absl::StatusOr<std::unique_ptr<GrpcServer>> GrpcServer::New(const conf::Server::GRPC& config,
                                                            common::Logger logger,
                                                            std::vector<Handler*> handlers) {
  // Recovery: always. Every handler object logs its failures through the base logger.
  auto policy = std::make_shared<UnaryPolicy>();
  policy->logger = logger;
  // Network and address, when set.
  std::string network = config.network().empty() ? "tcp" : config.network();
  std::string addr = config.addr().empty() ? "127.0.0.1:0" : config.addr();
  // Timeout, when the key is present; an explicit zero means no deadline.
  if (config.has_timeout()) {
    // Zero and negative values both end as no deadline; without the key the policy keeps its own
    // default of one second.
    absl::Duration t = FromProto(config.timeout());
    policy->timeout = t > absl::ZeroDuration() ? std::optional<absl::Duration>(t) : std::nullopt;
  }
  // Only the daemon's user and root may call; a TCP peer's user is looked up for each call
  // against the port the server got.
  auto port = std::make_shared<std::atomic<int>>(0);
  // The check owns copies of the shared port pointer and the logger, so it does not depend on the
  // GrpcServer's lifetime. The effective uid is read once, here.
  policy->admit = [port, logger, self = geteuid()](grpc::ServerContext* call) {
    return AdmitPeer(call->peer(), static_cast<uint16_t>(port->load()), self, "/proc", logger);
  };
  // The handlers take the policy before the network is looked at, so a New that fails below has
  // already replaced the one they had.
  for (Handler* h : handlers) h->set_unary_policy(policy);

  std::string listen, shown_host;
  if (network == "unix") {
    // addr already holds the TCP default when the configuration gives none, so the test for the
    // default path has to look at config.addr() itself.
    listen = absl::StrCat("unix:", config.addr().empty() ? common::DefaultSocketPath() : addr);
  } else if (network == "tcp" || network == "tcp4" || network == "tcp6") {
    std::string host, port;
    if (!SplitHostPort(addr, &host, &port)) {
      return common::Error(absl::StrCat("listen ", network, " ", addr, ": address ", addr,
                                        ": missing port in address"));
    }
    // An empty host means every interface of the network's family.
    if (host.empty()) host = network == "tcp4" ? "0.0.0.0" : "[::]";
    listen = absl::StrCat(host, ":", port);
    shown_host = host;
  } else {
    return common::Error(absl::StrCat("listen ", network, ": unknown network ", network));
  }
  return std::unique_ptr<GrpcServer>(
      new GrpcServer(std::move(logger), std::move(network), std::move(listen),
                     std::move(shown_host), std::move(handlers), std::move(port)));
}

GrpcServer::GrpcServer(common::Logger logger, std::string network, std::string listen,
                       std::string shown_host, std::vector<Handler*> handlers,
                       std::shared_ptr<std::atomic<int>> port)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      listen_(std::move(listen)),
      shown_host_(std::move(shown_host)),
      handlers_(std::move(handlers)),
      port_(std::move(port)) {}

GrpcServer::~GrpcServer() {
  // The deadline is the present moment, so calls still running are cancelled, not given time to
  // finish.
  if (server_) Stop(absl::Now());
}

absl::Status GrpcServer::Start() {
  grpc::EnableDefaultHealthCheckService(true);
  grpc::reflection::InitProtoReflectionServerBuilderPlugin();
  grpc::ServerBuilder builder;
  int port = 0;
  const bool unix_socket = absl::StartsWith(listen_, "unix:");
  // The Unix socket's connections come from our own listener, which checks each peer's user
  // before gRPC reads from it; gRPC listens only on TCP.
  if (unix_socket) {
    absl::StatusOr<std::unique_ptr<UnixListener>> listener =
        UnixListener::Listen(listen_.substr(5), logger_);
    if (!listener.ok()) return listener.status();
    unix_ = *std::move(listener);
  } else {
    // gRPC sets SO_REUSEPORT by default, which lets a second daemon bind the same address
    // without a word and then share its calls with the first: a scan, its report and a clean
    // could each reach another daemon. One daemon per address.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    builder.AddListeningPort(listen_, grpc::InsecureServerCredentials(), &port);
  }
  for (Handler* h : handlers_) builder.RegisterService(h->grpc_service());
  server_ = builder.BuildAndStart();
  port_->store(port);
  if (unix_socket && server_ != nullptr) unix_->Serve(server_.get());
  if (server_ == nullptr || (!unix_socket && port == 0)) {
    if (server_ != nullptr) {
      server_->Shutdown();
      server_->Wait();
      server_.reset();
    }
    return common::Error(ListenFailure(network_, unix_socket ? listen_.substr(5) : listen_));
  }
  server_->GetHealthCheckService()->SetServingStatus(true);
  bound_ = unix_socket ? listen_.substr(5) : absl::StrCat(shown_host_, ":", port);
  logger_.Info(absl::StrCat("[gRPC] server listening on: ", bound_));
  return absl::OkStatus();
}

void GrpcServer::Stop(absl::Time deadline) {
  if (!server_) return;
  server_->GetHealthCheckService()->Shutdown();
  logger_.Info("[gRPC] server stopping");
  // The Unix listener feeds connections to server_, so it stops while the server still exists and
  // before its shutdown begins.
  if (unix_) unix_->Stop();
  server_->Shutdown(absl::ToChronoTime(deadline));
  server_->Wait();
  server_.reset();
}

}  // namespace orvald::server

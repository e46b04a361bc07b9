#include "orvald/internal/server/http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "common/status.h"
#include "httplib.h"
#include "orvald/internal/server/admission.h"
#include "orvald/internal/server/http_error.h"
#include "orvald/internal/server/listen_address.h"
#include "orvald/internal/server/peer_user.h"

namespace orvald::server {
namespace {

// The page may load and call only this server; nothing may frame it.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

void Refuse(httplib::Response& res, int http_status, grpc::StatusCode code,
            const std::string& message) {
  res.status = http_status;
  res.set_content(ErrorBody(code, message), "application/json");
}

// gRPC's text for an HTTP peer, which the admission reads.
std::string PeerText(const httplib::Request& req) {
  return absl::StrContains(req.remote_addr, ':')
             ? absl::StrCat("ipv6:[", req.remote_addr, "]:", req.remote_port)
             : absl::StrCat("ipv4:", req.remote_addr, ":", req.remote_port);
}

bool IsJson(const std::string& content_type) {
  absl::string_view media = content_type;
  media = media.substr(0, media.find(';'));
  return absl::EqualsIgnoreCase(absl::StripAsciiWhitespace(media), "application/json");
}

}  // namespace

absl::StatusOr<std::unique_ptr<HttpServer>> HttpServer::New(const conf::Server::HTTP& config,
                                                            common::Logger logger,
                                                            Routes routes) {
  const std::string network = config.network().empty() ? "tcp" : config.network();
  if (network != "tcp" && network != "tcp4" && network != "tcp6") {
    return common::Error(absl::StrCat("listen ", network, ": unknown network ", network));
  }
  std::string host, port;
  int port_number = 0;
  if (!SplitHostPort(config.addr(), &host, &port) || !absl::SimpleAtoi(port, &port_number) ||
      port_number < 0 || port_number > 65535) {
    return common::Error(absl::StrCat("listen ", network, " ", config.addr(), ": address ",
                                      config.addr(), ": missing port in address"));
  }
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = network == "tcp6" ? "::" : "0.0.0.0";
  const absl::Duration timeout =
      config.has_timeout() && FromProto(config.timeout()) > absl::ZeroDuration()
          ? FromProto(config.timeout())
          : absl::Seconds(5);
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(logger), network, std::move(host),
                                                    std::move(port), timeout,
                                                    std::move(routes)));
}

HttpServer::HttpServer(common::Logger logger, std::string network, std::string host,
                       std::string port, absl::Duration timeout, Routes routes)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      host_(std::move(host)),
      port_(std::move(port)),
      timeout_(timeout),
      routes_(std::move(routes)) {}

HttpServer::~HttpServer() { Stop(absl::Now()); }

absl::Status HttpServer::Start() {
  http_ = std::make_unique<httplib::Server>();
  httplib::Server& http = *http_;
  http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  http.set_payload_max_length(kMaxBodyBytes);
  // The library would also set SO_REUSEPORT, which lets a second daemon share the port
  // without a word; only the address is reused.
  http.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A client's connection stays open for any number of requests, up to 2 s idle; answers go
  // out at once (no Nagle delay). A browser's requests are answered with "Connection: close"
  // (see the routing check): the library watches a kept-alive connection by waking every
  // 10 ms, which the idle connections of an open page would pay for all the time, each holding
  // a thread of the pool; and a connection closed without saying so races the browser's next
  // request on it, which then fails. A new connection on loopback costs less.
  http.set_keep_alive_timeout(2);
  http.set_keep_alive_max_count(std::numeric_limits<int>::max());
  http.set_tcp_nodelay(true);
  const absl::Duration seconds = absl::Trunc(timeout_, absl::Seconds(1));
  http.set_read_timeout(absl::ToInt64Seconds(seconds),
                        absl::ToInt64Microseconds(timeout_ - seconds));
  http.set_write_timeout(absl::ToInt64Seconds(seconds),
                         absl::ToInt64Microseconds(timeout_ - seconds));
  http.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                            {"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"Cache-Control", "no-store"}});
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Every browser says how it fetches (Sec-Fetch-Mode); no other client does.
    if (req.has_header("Sec-Fetch-Mode")) res.set_header("Connection", "close");
    // The admission lets through a peer it cannot parse (the Unix socket's, checked at
    // accept); over HTTP there is no such peer.
    const std::string peer = PeerText(req);
    const grpc::Status admitted =
        ParseGrpcPeer(peer).ok()
            ? AdmitPeer(peer, static_cast<uint16_t>(bound_port_), geteuid(), "/proc", logger_)
            : grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "caller's user is unknown");
    if (!admitted.ok()) {
      Refuse(res, 403, grpc::StatusCode::PERMISSION_DENIED, admitted.error_message());
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string host = req.get_header_value("Host");
    bool own_host = false;
    for (const std::string& h : hosts_) own_host = own_host || absl::EqualsIgnoreCase(host, h);
    if (!own_host) {
      Refuse(res, 421, grpc::StatusCode::PERMISSION_DENIED,
             absl::StrCat("host \"", host, "\" is not this server"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "GET" || req.method == "HEAD") {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (req.method != "POST") {
      Refuse(res, 405, grpc::StatusCode::UNIMPLEMENTED,
             absl::StrCat("method ", req.method, " is not allowed"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!IsJson(req.get_header_value("Content-Type"))) {
      Refuse(res, 403, grpc::StatusCode::PERMISSION_DENIED,
             "a request that changes anything must be application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      bool own_origin = false;
      for (const std::string& h : hosts_) {
        own_origin = own_origin || absl::EqualsIgnoreCase(origin, absl::StrCat("http://", h));
      }
      if (!own_origin) {
        Refuse(res, 403, grpc::StatusCode::PERMISSION_DENIED,
               absl::StrCat("origin \"", origin, "\" may not change anything here"));
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The library's own refusals (no route, a body too large) get the same body as ours.
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    switch (res.status) {
      case 404:
        Refuse(res, 404, grpc::StatusCode::NOT_FOUND, absl::StrCat("no route ", req.path));
        break;
      case 413:
        Refuse(res, 413, grpc::StatusCode::RESOURCE_EXHAUSTED,
               absl::StrCat("request body is larger than ", kMaxBodyBytes, " bytes"));
        break;
      default:
        Refuse(res, res.status, grpc::StatusCode::UNKNOWN,
               absl::StrCat("HTTP status ", res.status));
    }
  });
  routes_(http, stopping_.get_token());

  bound_port_ = port_ == "0" ? http.bind_to_any_port(host_) : 0;
  if (port_ != "0") {
    int port = 0;
    (void)absl::SimpleAtoi(port_, &port);
    if (http.bind_to_port(host_, port)) bound_port_ = port;
  }
  if (bound_port_ <= 0) {
    http_.reset();
    const std::string shown =
        absl::StrContains(host_, ':') ? absl::StrCat("[", host_, "]") : host_;
    return common::Error(ListenFailure(network_, absl::StrCat(shown, ":", port_)));
  }
  const std::string shown_host =
      absl::StrContains(host_, ':') ? absl::StrCat("[", host_, "]") : host_;
  bound_ = absl::StrCat(shown_host, ":", bound_port_);
  hosts_ = {bound_, absl::StrCat("localhost:", bound_port_),
            absl::StrCat("127.0.0.1:", bound_port_)};
  serving_ = std::thread([this] { http_->listen_after_bind(); });
  // The library's stop() does nothing until its loop has begun: wait for that, so that a
  // Stop() right after Start() cannot miss.
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  logger_.Info(absl::StrCat("[HTTP] server listening on: ", bound_));
  return absl::OkStatus();
}

void HttpServer::Stop(absl::Time) {
  if (!serving_.joinable()) return;
  logger_.Info("[HTTP] server stopping");
  stopping_.request_stop();
  http_->stop();
  serving_.join();
  http_.reset();
}

}  // namespace orvald::server

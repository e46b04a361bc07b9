#ifndef ORVALD_INTERNAL_BIZ_IP_TESTING_WEB_SERVICE_H_
#define ORVALD_INTERNAL_BIZ_IP_TESTING_WEB_SERVICE_H_

// Test-only: a stand-in for either address service on 127.0.0.1 (plain HTTP or HTTPS, with
// cpp-httplib), and a self-signed certificate for the HTTPS one made with openssl.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "common/context.h"
#include "common/process.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace orvald::ip::testing {

// Writes a certificate for 127.0.0.1 and localhost, valid for a day, and its key (PEM).
inline absl::Status WriteCertificate(const std::string& cert, const std::string& key) {
  const common::ProcessResult made = common::RunProcess(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost",
       "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
      {.combine_stderr = true});
  if (!made.status.ok()) {
    return absl::InternalError(absl::StrCat(made.status.message(), ": ", made.output));
  }
  return absl::OkStatus();
}

// What the service saw of one request.
struct Seen {
  std::string path;
  std::string user_agent;
  size_t user_agents = 0;  // how many User-Agent headers came
  std::string keep_alive;
  int remote_port = -1;
};

// A stand-in for either web service on 127.0.0.1: answers every GET with the body and status
// it was last given, after the delay it was last given, and remembers what it was sent.
class Service {
 public:
  // Plain HTTP.
  Service() : server_(std::make_unique<httplib::Server>()) { Start(); }
  // HTTPS with a certificate and key from PEM files.
  Service(const std::string& cert, const std::string& key)
      : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
    EXPECT_TRUE(server_->is_valid()) << "certificate " << cert << ", key " << key;
    Start();
  }
  ~Service() {
    released_->Cancel();  // a delayed answer goes out now
    server_->stop();
  }

  std::string addr() const { return absl::StrCat("127.0.0.1:", port_); }

  void Answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  void Delay(absl::Duration delay) {
    std::lock_guard lock(mu_);
    delay_ = delay;
  }
  int requests() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(seen_.size());
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void Start() {
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      absl::Duration delay;
      {
        std::lock_guard lock(mu_);
        seen_.push_back({req.path, req.get_header_value("User-Agent"),
                         req.get_header_value_count("User-Agent"),
                         req.get_header_value("Keep-Alive"), req.remote_port});
        delay = delay_;
        res.status = status_;
        res.set_content(body_, "application/json");
      }
      released_->WaitFor(delay);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::jthread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const std::unique_ptr<httplib::Server> server_;
  const common::ContextPtr released_ = common::Context::WithCancel(common::Context::Background());
  int port_ = -1;

  mutable std::mutex mu_;
  int status_ = 200;        // guarded by mu_
  std::string body_;        // guarded by mu_
  absl::Duration delay_;    // guarded by mu_
  std::vector<Seen> seen_;  // guarded by mu_

  std::jthread thread_;  // last: joined before the rest goes
};

// The plain HTTP address-echo stand-in, answering `body`.
inline std::unique_ptr<Service> Http(const std::string& body) {
  auto service = std::make_unique<Service>();
  service->Answer(200, body);
  return service;
}

// An address-echo answer that gives `ip`, and a GeoIP answer that places `ip` in Japan.
inline std::string EchoBody(const std::string& ip) {
  return absl::StrCat(R"({"ret":"ok","data":{"ip":")", ip,
                      R"(","location":["Somewhere","Region","City","Street"]}})");
}
inline std::string GeoBody(const std::string& ip) {
  return absl::StrCat(R"({"ip":")", ip,
                      R"(","country":"Japan","region":"Tokyo","city":"Shibuya"})");
}

}  // namespace orvald::ip::testing

#endif  // ORVALD_INTERNAL_BIZ_IP_TESTING_WEB_SERVICE_H_

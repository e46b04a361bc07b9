/*
 * Runs a real HttpServer on loopback and checks, through httplib clients and one raw socket, who
 * and what it admits, how it treats connections, bodies and headers, and how it starts and stops.
 * The fixture serves on a port the system picks and reads that port back, so the Host and Origin
 * values of the cases are built from it at run time. Refusals are judged by status and JSON body,
 * and some tests also look for a line in the captured log. The last two tests build their own
 * servers, because they are about New and Start failing.
 */
#include "orvald/internal/server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/testing/child.h"
#include "common/testing/eventually.h"
#include "common/testing/log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace orvald::server {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Only the address is set, so the network stays empty and means TCP; a test that wants another
// network sets it on the result.
conf::Server::HTTP Http(const std::string& addr) {
  conf::Server::HTTP c;
  c.set_addr(addr);
  return c;
}

// A server whose routes echo: GET /ping, POST /echo, and GET /stream, an event stream that
// runs until the server stops.
class HttpServerTest : public ::testing::Test {
 protected:
  // The port can be read only after Start, since address() is empty until the socket is bound.
  void SetUp() override {
    auto made = HttpServer::New(Http("127.0.0.1:0"), logs_.logger(),
                                [](httplib::Server& s, std::stop_token stopping) {
                                  s.Get("/ping", [](const httplib::Request&, httplib::Response& r) {
                                    r.set_content("pong", "text/plain");
                                  });
                                  // Echoes the client's own port as the server sees it, which
                                  // tells a test whether two requests shared a connection.
                                  s.Get("/port", [](const httplib::Request& q, httplib::Response& r) {
                                    r.set_content(std::to_string(q.remote_port), "text/plain");
                                  });
                                  s.Post("/echo", [](const httplib::Request& q, httplib::Response& r) {
                                    r.set_content(q.body, "application/json");
                                  });
                                  // The token is captured by value: the handler runs long after
                                  // the routes function has returned, and a copy still sees the
                                  // same stop request.
                                  s.Get("/stream", [stopping](const httplib::Request&,
                                                              httplib::Response& r) {
                                    r.set_chunked_content_provider(
                                        "text/event-stream",
                                        [stopping](size_t, httplib::DataSink& sink) {
                                          // httplib calls the provider again and again until
                                          // done() is called, so the stop is checked before each
                                          // event and goes unnoticed for little more than one 20
                                          // ms pause.
                                          if (stopping.stop_requested()) {
                                            sink.done();
                                            return true;
                                          }
                                          std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                          // The length is that of the event: 8 characters and two
                                          // newlines. A false result from write ends the stream.
                                          return sink.write("data: {}\n\n", 10);
                                        });
                                  });
                                });
    ASSERT_TRUE(made.ok()) << made.status();
    server_ = *std::move(made);
    ASSERT_TRUE(server_->Start().ok());
    port_ = std::stoi(server_->address().substr(server_->address().rfind(':') + 1));
  }

  httplib::Client Client() { return httplib::Client("127.0.0.1", port_); }

  // Declared before server_ and so destroyed after it: the capture still exists while the server's
  // destructor runs.
  common::testing::LogCapture logs_;
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
};

TEST_F(HttpServerTest, AnswersItsOwnHostsOnly) {
  struct Case {
    std::string host;
    int status;
  };
  // Every case connects to the same socket and only the Host text differs. The name matches in any
  // letter case, but the port must be there and be the bound one; port_ + 1 is never connected to.
  const Case cases[] = {
      {absl::StrCat("127.0.0.1:", port_), 200},
      {absl::StrCat("localhost:", port_), 200},
      {absl::StrCat("LOCALHOST:", port_), 200},
      {absl::StrCat("evil.example:", port_), 421},  // a name rebound to 127.0.0.1
      {"127.0.0.1", 421},
      {absl::StrCat("127.0.0.1:", port_ + 1), 421},
      {"", 421},
  };
  for (const Case& c : cases) {
    httplib::Client client = Client();
    auto res = client.Get("/ping", {{"Host", c.host}});
    // A result is empty when no response came at all, so a refusal has to be a proper HTTP answer
    // and not a dropped connection.
    ASSERT_TRUE(res) << c.host;
    EXPECT_EQ(res->status, c.status) << c.host;
    if (c.status == 421) {
      EXPECT_EQ(res->body, absl::StrCat("{\"code\":7,\"message\":\"host \\\"", c.host,
                                        "\\\" is not this server\"}"));
    }
  }
}

TEST_F(HttpServerTest, ChangesComeOnlyAsJsonPostsFromTheOwnOrigin) {
  const std::string own = absl::StrCat("http://127.0.0.1:", port_);
  struct Case {
    std::string method;
    std::string content_type;
    std::string origin;  // "" sends none
    int status;
  };
  // A parameter after the media type is accepted. An origin is host and port together, so this
  // host at port_ + 1 counts as foreign, as does "null", which browsers send for a page with an
  // opaque origin. PUT and DELETE get 405 even with a JSON type.
  const Case cases[] = {
      {"POST", "application/json", "", 200},
      {"POST", "application/json; charset=utf-8", own, 200},
      {"POST", "application/json", absl::StrCat("http://localhost:", port_), 200},
      {"POST", "text/plain", "", 403},  // what a form or a simple request of any page sends
      {"POST", "application/x-www-form-urlencoded", own, 403},
      {"POST", "", "", 403},
      {"POST", "application/json", "http://evil.example", 403},
      {"POST", "application/json", absl::StrCat("http://127.0.0.1:", port_ + 1), 403},
      {"POST", "application/json", "null", 403},
      {"PUT", "application/json", "", 405},
      {"DELETE", "application/json", "", 405},
  };
  for (const Case& c : cases) {
    httplib::Client client = Client();
    httplib::Headers headers;
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    httplib::Result res = c.method == "POST"   ? client.Post("/echo", headers, "{}", c.content_type)
                          : c.method == "PUT" ? client.Put("/echo", headers, "{}", c.content_type)
                                              : client.Delete("/echo", headers, "{}", c.content_type);
    ASSERT_TRUE(res) << c.method << " " << c.content_type << " " << c.origin;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.content_type << " " << c.origin;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    if (c.status != 200) {
      EXPECT_THAT(res->body, StartsWith("{\"code\":"));
    }
  }
}

// A script's requests share one connection; a browser's each end theirs, saying so, so that no
// thread of the server waits on the idle connections of an open page.
TEST_F(HttpServerTest, KeepsAScriptsConnectionAndEndsABrowsers) {
  for (const bool browser : {false, true}) {
    httplib::Client client = Client();
    client.set_keep_alive(true);
    httplib::Headers headers;
    // Browsers add this header themselves, and here it alone makes the server treat the client as
    // one.
    if (browser) headers.emplace("Sec-Fetch-Mode", "cors");
    std::set<std::string> ports;
    for (int i = 0; i < 20; ++i) {
      auto res = client.Get("/port", headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->get_header_value("Connection"), browser ? "close" : "") << browser;
      ports.insert(res->body);
    }
    // Twenty requests over one kept connection show a single client port; with a connection for
    // each request they show twenty.
    EXPECT_EQ(ports.size(), browser ? 20u : 1u) << browser;
  }
}

TEST_F(HttpServerTest, RefusesBodiesOverOneMebibyte) {
  httplib::Client client = Client();
  // The limit is inclusive: 1048576 bytes pass and 1048577 do not. The body is only spaces, as the
  // server checks the declared type and leaves parsing to the routes.
  auto fits = client.Post("/echo", std::string(HttpServer::kMaxBodyBytes, ' '), "application/json");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  auto over =
      client.Post("/echo", std::string(HttpServer::kMaxBodyBytes + 1, ' '), "application/json");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_THAT(over->body, HasSubstr("\"code\":8"));
}

TEST_F(HttpServerTest, EveryResponseLimitsThePageToThisServer) {
  httplib::Client client = Client();
  // The second path has no route, which shows that the headers are set on error answers too.
  for (const char* path : {"/ping", "/nowhere"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_THAT(res->get_header_value("Content-Security-Policy"), HasSubstr("default-src 'self'"));
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  auto missing = client.Get("/nowhere");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "{\"code\":5,\"message\":\"no route /nowhere\"}");
}

// The status line another user's request gets, sent over a plain socket from a child.
std::string StatusLineAsNobody(int port) {
  return common::testing::RunInChild(true, [port]() -> std::string {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "no connect";
    // The request would pass every later check (own host, POST, JSON type, no Origin, a 2-byte
    // body), so a 403 can only come from the check of the user.
    const std::string request = absl::StrCat(
        "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:", port,
        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    if (write(fd, request.data(), request.size()) < 0) return "no write";
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    // A failed read or a closed connection gives an empty string, which the caller's comparison
    // then reports.
    const std::string got(buf, n > 0 ? n : 0);
    return got.substr(0, got.find("\r\n"));
  });
}

TEST_F(HttpServerTest, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  EXPECT_EQ(StatusLineAsNobody(port_), "HTTP/1.1 403 Forbidden");
  EXPECT_FALSE(logs_.With("refused a call from ipv4:127.0.0.1:").empty());
  // The same kind of request from the server's own user still succeeds after the refusal.
  httplib::Client client = Client();
  auto ours = client.Post("/echo", "{}", "application/json");
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->status, 200);
}

TEST_F(HttpServerTest, StopEndsOpenStreams) {
  std::atomic<int> events = 0;
  std::thread reader([&] {
    httplib::Client client = Client();
    client.Get("/stream", [&](const char*, size_t) {
      ++events;
      return true;
    });
  });
  // Two events prove that the stream is open and repeating before the stop begins.
  ASSERT_TRUE(common::testing::Eventually([&] { return events.load() >= 2; }));
  const absl::Time start = absl::Now();
  server_->Stop(absl::Now() + absl::Seconds(10));
  // The bound is half the deadline given to Stop, so passing means the stream was ended and not
  // waited out.
  EXPECT_LT(absl::Now() - start, absl::Seconds(5));
  reader.join();
  EXPECT_FALSE(logs_.With("[HTTP] server stopping").empty());
}

TEST(HttpServerConfigTest, BadAddressesAreErrors) {
  EXPECT_EQ(HttpServer::New(Http("127.0.0.1"), common::Logger::Default(), nullptr).status().message(),
            "listen tcp 127.0.0.1: address 127.0.0.1: missing port in address");
  // This address has no port either, yet the error names the network, so the network is judged
  // first.
  conf::Server::HTTP unix_socket = Http("/tmp/x.sock");
  unix_socket.set_network("unix");
  EXPECT_EQ(HttpServer::New(unix_socket, common::Logger::Default(), nullptr).status().message(),
            "listen unix: unknown network unix");
}

TEST(HttpServerConfigTest, APortInUseIsAnErrorAtStart) {
  auto first = HttpServer::New(Http("127.0.0.1:0"), common::Logger::Default(),
                               [](httplib::Server&, std::stop_token) {});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE((*first)->Start().ok());
  // The first server's address carries the port the system chose. New succeeds on it because
  // nothing is bound until Start, which is where the clash shows; the first server must stay alive
  // until then to hold the port.
  auto second = HttpServer::New(Http((*first)->address()), common::Logger::Default(),
                                [](httplib::Server&, std::stop_token) {});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)->Start().message(),
            absl::StrCat("listen tcp ", (*first)->address(), ": bind: address already in use"));
}

}  // namespace
}  // namespace orvald::server

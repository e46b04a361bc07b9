#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/context.h"
#include "common/process.h"
#include "common/testing/eventually.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "httplib.h"
#include "orvald/internal/biz/ip/ip.h"
#include "orvald/internal/biz/ip/testing/web_service.h"

namespace orvald::ip {
namespace {

using testing::Seen;
using testing::Service;

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The trailing blank is part of the value: SendsTheHeadersByteForByte looks for it right before
// the CRLF, so trimming it here fails that test.
constexpr char kUserAgent[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) ";
// The same as an HTTP server hands it on, without the trailing blank.
constexpr char kUserAgentTidied[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)";
// Lookup reads addr_key only to name the setting when addr is empty, so it has no effect in tests
// that give an address.
constexpr char kPublicKey[] = "monitor.public_ip.addr";
constexpr char kProxyKey[] = "monitor.proxy_ip.addr";

// The service saw exactly one request, for `path`, with the two headers as the client sends
// them (the server drops the User-Agent's trailing blank; another test checks the bytes).
void ExpectOneRequest(const Service& service, const std::string& path) {
  const std::vector<Seen> seen = service.seen();
  // ASSERT leaves this helper only, not the calling test; it keeps seen[0] from being read when no
  // request came.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, path);
  EXPECT_EQ(seen[0].user_agent, kUserAgentTidied);
  EXPECT_EQ(seen[0].user_agents, 1u);
  EXPECT_EQ(seen[0].keep_alive, "timeout=0");
}

common::ContextPtr Background() { return common::Context::Background(); }

// A TCP socket on 127.0.0.1 with a port of the system's choosing, listening or not (then a
// connection to it is refused), and its "127.0.0.1:<port>".
int LoopbackSocket(bool listening, std::string* addr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroing leaves the port at 0, which asks the system to pick a free one; getsockname below
  // reads back which.
  sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sin;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sin), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0 ||
      (listening && listen(fd, 1) != 0)) {
    ADD_FAILURE() << "loopback socket: " << strerror(errno);
  }
  *addr = absl::StrCat("127.0.0.1:", ntohs(sin.sin_port));
  // The caller owns the descriptor and closes it.
  return fd;
}

// Accepts one connection on `listener`, reads the request head as it came over the wire and
// answers `body`. An HTTP server tidies header values (a trailing blank goes), so the exact
// bytes need a server of no opinions.
std::string ServeOnce(int listener, const std::string& body) {
  // The wait is bounded at 10 s, so a client that does not connect ends in a telling string
  // instead of a server thread that the test would join forever.
  pollfd pfd = {listener, POLLIN, 0};
  if (poll(&pfd, 1, 10'000) != 1) return "no connection";
  const int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) return "accept failed";
  std::string head;
  char buf[4096];
  // TCP may deliver the head in pieces, so reading goes on until the blank line that ends it. A
  // GET has no body to wait for after that; a closed or failed connection returns what came so
  // far.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = read(conn, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  // Content-Length counts bytes, not characters, which matters for the Chinese text in
  // kPublicRecord: body.size() is the byte count.
  const std::string answer =
      absl::StrCat("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ",
                   body.size(), "\r\nConnection: close\r\n\r\n", body);
  if (write(conn, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
    head += " (answer not written)";
  }
  close(conn);
  return head;
}

ClientOptions Options(const Service& service) {
  return {.addr = service.addr(), .addr_key = kPublicKey};
}

// Five location entries, of which the expected text uses three, joined by a bare comma.
constexpr char kPublicRecord[] =
    R"({"ret":"ok","data":{"ip":"203.0.113.7","location":["中国","北京","北京","","电信"]}})";
// Here the location comes from country, region and city, joined by a comma and a blank. The
// numbers must stay unquoted: a string for "asn" fails the decoding, as WrongTypeFailsAndIsNotKept
// shows.
constexpr char kProxyRecord[] = R"({
  "organization": "Example", "longitude": -122.08, "city": "Mountain View",
  "timezone": "America/Los_Angeles", "isp": "Example", "offset": -25200,
  "region": "California", "asn": 15169, "asn_organization": "EXAMPLE",
  "country": "United States", "ip": "198.51.100.4", "latitude": 37.38,
  "postal_code": "94043", "continent_code": "NA", "country_code": "US", "region_code": "CA"})";

// The ASSERT guards the dereferences below, since reading the value of a failed StatusOr ends the
// process.
void ExpectInfo(const absl::StatusOr<Info>& info, const std::string& ipv4,
                const std::string& location) {
  ASSERT_TRUE(info.ok()) << info.status();
  EXPECT_EQ(info->IPv4, ipv4);
  EXPECT_EQ(info->Location, location);
}

TEST(PublicIPInfoClientTest, SendsTheHeadersByteForByte) {
  std::string addr;
  // The socket listens before the client starts, so a connection made before the thread reaches
  // accept waits in the backlog instead of being refused.
  const int listener = LoopbackSocket(true, &addr);
  std::string head;
  std::jthread server([&] { head = ServeOnce(listener, kPublicRecord); });
  PublicIPInfoClient client({.addr = addr, .addr_key = kPublicKey});
  ExpectInfo(client.GetIPInfo(Background()), "203.0.113.7", "中国,北京,北京");
  // Joining by hand, not at the end of the scope, is what makes it sound to read `head` below: the
  // thread has finished writing it. The listener may be closed only after that too.
  server.join();
  close(listener);

  EXPECT_THAT(head, StartsWith("GET /json HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr(absl::StrCat("\r\nUser-Agent: ", kUserAgent, "\r\n")));
  EXPECT_THAT(head, HasSubstr("\r\nKeep-Alive: timeout=0\r\n"));
}

TEST(PublicIPInfoClientTest, GetsJsonAndReadsTheRecord) {
  Service service;
  service.Answer(200, kPublicRecord);
  PublicIPInfoClient client(Options(service));
  ExpectInfo(client.GetIPInfo(Background()), "203.0.113.7", "中国,北京,北京");
  ExpectOneRequest(service, "/json");
}

TEST(PublicIPInfoClientTest, LocationIsTheFirstThreeEntriesTidied) {
  struct Case {
    std::string body;
    std::string want;
  };
  // Empty and null entries drop out together with their comma, so "China", "", "Haidian" gives
  // "China,Haidian". A missing list or a missing "data" gives an empty text, not an error.
  const Case cases[] = {
      {R"({"data":{"location":["China","Beijing","Haidian","","ChinaNet"]}})",
       "China,Beijing,Haidian"},
      {R"({"data":{"location":["China","Beijing"]}})", "China,Beijing"},
      {R"({"data":{"location":["China","",""]}})", "China"},
      {R"({"data":{"location":["China","","Haidian"]}})", "China,Haidian"},
      {R"({"data":{"location":["China",null,"Haidian"]}})", "China,Haidian"},
      {R"({"data":{"location":[]}})", ""},
      {R"({"data":{"ip":"x"}})", ""},
      {R"({})", ""},
  };
  Service service;
  for (const Case& c : cases) {
    service.Answer(200, c.body);
    // With one client for the whole table, the first answer would come back from the cache for the
    // later cases.
    PublicIPInfoClient client(Options(service));
    const absl::StatusOr<Info> info = client.GetIPInfo(Background());
    ASSERT_TRUE(info.ok()) << c.body << ": " << info.status();
    EXPECT_EQ(info->Location, c.want) << c.body;
  }
}

// An answer is kept 10 s from when it arrived; the next lookup is a new connection.
TEST(PublicIPInfoClientTest, AnswerIsKeptForTenSeconds) {
  Service service;
  service.Answer(200, R"({"data":{"ip":"203.0.113.1"}})");
  // The starting time is arbitrary; only the steps added to it matter. The clock holds a reference
  // to `now`, so `now` is declared before the client and outlives it.
  absl::Time now = absl::FromUnixSeconds(1'700'000'000);
  ClientOptions options = Options(service);
  options.clock = [&now] { return now; };
  PublicIPInfoClient client(std::move(options));

  ExpectInfo(client.GetIPInfo(Background()), "203.0.113.1", "");
  service.Answer(200, R"({"data":{"ip":"203.0.113.2"}})");
  // The entry is now 9.999999999 s old and still served, although the service already has a new
  // answer.
  now += absl::Seconds(10) - absl::Nanoseconds(1);
  ExpectInfo(client.GetIPInfo(Background()), "203.0.113.1", "");
  EXPECT_EQ(service.requests(), 1);

  // At an age of exactly 10 s the entry has expired, so the limit itself is outside the time kept.
  now += absl::Nanoseconds(1);
  ExpectInfo(client.GetIPInfo(Background()), "203.0.113.2", "");
  const std::vector<Seen> seen = service.seen();
  ASSERT_EQ(seen.size(), 2u);
  // A reused connection would show the same client port twice.
  EXPECT_NE(seen[0].remote_port, seen[1].remote_port);
}

// Decoding alone decides: neither the 500 nor "ret":"error" stops the lookup, because data.ip can
// be read. The second call is served from the cache, so the count stays at 1.
TEST(PublicIPInfoClientTest, ErrorStatusWithARecordIsAnAnswerAndKept) {
  Service service;
  service.Answer(500, R"({"ret":"error","data":{"ip":"203.0.113.9"}})");
  PublicIPInfoClient client(Options(service));
  ExpectInfo(client.GetIPInfo(Background()), "203.0.113.9", "");
  ExpectInfo(client.GetIPInfo(Background()), "203.0.113.9", "");
  EXPECT_EQ(service.requests(), 1);
}

TEST(PublicIPInfoClientTest, UndecodableAnswersFailAndAreNotKept) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The "decode ip info: " prefix is added by Lookup; what follows is the decoder's text,
  // including the JSON parser's own wording, and it is compared in full.
  const Case cases[] = {
      {R"({"data":{"ip":5}})", R"(decode ip info: "data.ip" is a number, not a string)"},
      {"<html>Bad Gateway</html>",
       "decode ip info: parse error at line 1, column 1: syntax error while parsing value - "
       "invalid literal; last read: '<'"},
      {"", "decode ip info: parse error at line 1, column 1: syntax error while parsing value "
           "- unexpected end of input; expected '[', '{', or a literal"},
  };
  Service service;
  PublicIPInfoClient client(Options(service));
  int requests = 0;
  for (const Case& c : cases) {
    service.Answer(200, c.body);
    const absl::StatusOr<Info> info = client.GetIPInfo(Background());
    EXPECT_EQ(info.status(), absl::UnknownError(c.error)) << c.body;
    // The expected count runs 1, 2, 3 on the one shared client; a cached failure would leave the
    // service's count behind.
    EXPECT_EQ(service.requests(), ++requests) << "a failure was kept: " << c.body;
  }
}

TEST(PublicIPInfoClientTest, BodyOverOneMebibyteEndsTheLookup) {
  Service service;
  PublicIPInfoClient client(Options(service));
  // Exactly the limit is still read (and then fails to decode); one byte more is refused.
  service.Answer(200, std::string(1 << 20, ' '));
  // 1,048,576 blanks pass the size check and fail only as JSON. The prefix proves it, as an error
  // from the fetch does not carry it.
  EXPECT_THAT(std::string(client.GetIPInfo(Background()).status().message()),
              StartsWith("decode ip info: "));
  // One byte over the limit, 1,048,577, and twice the limit, 2,097,152.
  for (const size_t size : {(1u << 20) + 1, 2u << 20}) {
    service.Answer(200, std::string(size, ' '));
    EXPECT_EQ(client.GetIPInfo(Background()).status(),
              absl::UnknownError(absl::StrCat("Get \"http://", service.addr(),
                                              "/json\": response body over 1 MiB")))
        << size;
  }
}

// The service takes 2 s and the deadline is 200 ms. The bound of 1 s lies between them: roomy
// enough for a slow machine, yet out of reach for a client that waits for the answer.
TEST(PublicIPInfoClientTest, SlowServiceEndsAtTheDeadline) {
  Service service;
  service.Answer(200, kPublicRecord);
  service.Delay(absl::Seconds(2));
  PublicIPInfoClient client(Options(service));
  const absl::Time start = absl::Now();
  const absl::StatusOr<Info> info =
      client.GetIPInfo(common::Context::WithTimeout(Background(), absl::Milliseconds(200)));
  EXPECT_EQ(info.status(), absl::DeadlineExceededError("context deadline exceeded"));
  EXPECT_LT(absl::Now() - start, absl::Seconds(1));
}

TEST(PublicIPInfoClientTest, CancelledContextGivesCancelled) {
  Service service;
  service.Answer(200, kPublicRecord);
  service.Delay(common::testing::kPatience);  // answered when the test ends
  PublicIPInfoClient client(Options(service));

  const common::ContextPtr cancelled = common::Context::WithCancel(Background());
  cancelled->Cancel();
  EXPECT_EQ(client.GetIPInfo(cancelled).status(), absl::CancelledError("context canceled"));
  EXPECT_EQ(service.requests(), 0);

  // Cancelled while the service is still thinking.
  const common::ContextPtr ctx = common::Context::WithCancel(Background());
  std::jthread canceller([&service, ctx] {
    // Once the request is in, so the cancellation finds the transfer waiting for the answer.
    common::testing::Eventually([&service] { return service.requests() > 0; },
                                common::testing::kPatience, absl::Milliseconds(1));
    ctx->Cancel();
  });
  EXPECT_EQ(client.GetIPInfo(ctx).status(), absl::CancelledError("context canceled"));
  EXPECT_EQ(service.requests(), 1);
}

TEST(PublicIPInfoClientTest, UnreachableServiceNamesTheUrl) {
  std::string where;
  // The port is bound but nobody listens on it. Keeping the socket open until the lookup is over
  // stops another process from taking the port and answering.
  const int fd = LoopbackSocket(false, &where);
  PublicIPInfoClient client({.addr = where, .addr_key = kPublicKey});
  const absl::StatusOr<Info> info = client.GetIPInfo(Background());
  close(fd);
  EXPECT_EQ(info.status().code(), absl::StatusCode::kUnknown);
  const std::string message(info.status().message());
  EXPECT_THAT(message, StartsWith(absl::StrCat("Get \"http://", where, "/json\": ")));
  EXPECT_THAT(message, HasSubstr("Couldn't connect to server"));
}

// The address is checked before anything is sent, so no service is needed, and the key is what
// tells the two clients' errors apart.
TEST(IPInfoClientTest, UnsetAddrFailsNamingTheKey) {
  PublicIPInfoClient public_client({.addr = "", .addr_key = kPublicKey});
  EXPECT_EQ(public_client.GetIPInfo(Background()).status(),
            absl::UnknownError("monitor.public_ip.addr is not set"));
  ProxyIPInfoClient proxy_client({.addr = "", .addr_key = kProxyKey});
  EXPECT_EQ(proxy_client.GetIPInfo(Background()).status(),
            absl::UnknownError("monitor.proxy_ip.addr is not set"));
}

// Many lookups at once all get the answer; misses each send their own request.
TEST(PublicIPInfoClientTest, ConcurrentLookupsAllGetTheAnswer) {
  Service service;
  service.Answer(200, kPublicRecord);
  PublicIPInfoClient client(Options(service));
  constexpr int kCallers = 8;
  // The vector has its full size before the threads start, because each one writes through a
  // reference to its own element and growing would move them. A slot left unwritten reports "not
  // run".
  std::vector<absl::StatusOr<Info>> infos(kCallers, absl::UnknownError("not run"));
  {
    // Leaving this scope joins the threads, so the results are complete before they are read
    // below.
    std::vector<std::jthread> callers;
    for (auto& info : infos) {
      callers.emplace_back([&client, &info] { info = client.GetIPInfo(Background()); });
    }
  }
  for (const auto& info : infos) ExpectInfo(info, "203.0.113.7", "中国,北京,北京");
  EXPECT_GE(service.requests(), 1);
  // The count depends on timing: up to eight callers may miss together, while one that comes after
  // the first stored answer sends nothing.
  EXPECT_LE(service.requests(), kCallers);
}

// The HTTPS service, with a certificate made for 127.0.0.1 for each test.
class ProxyIPInfoClientTest : public ::testing::Test {
 protected:
  // The certificate must exist before the service is given its path. A failed ASSERT here makes
  // gtest skip the test body, so the tests can use service_ without a null check.
  void SetUp() override {
    const absl::Status made = testing::WriteCertificate(cert(), key());
    ASSERT_TRUE(made.ok()) << made;
    service_ = std::make_unique<Service>(cert(), key());
  }

  std::string cert() const { return tree_.Path("cert.pem"); }
  std::string key() const { return tree_.Path("key.pem"); }
  // The service's certificate doubles as the CA file, which is how the client comes to accept it.
  ClientOptions Trusting() const {
    return {.addr = service_->addr(), .addr_key = kProxyKey, .ca_file = cert()};
  }

  // Declared before service_ and so destroyed after it, which keeps the certificate's directory in
  // place while the service runs.
  common::testing::TempTree tree_;
  std::unique_ptr<Service> service_;
};

TEST_F(ProxyIPInfoClientTest, GetsGeoipWithTheHeadersAndReadsTheRecord) {
  service_->Answer(200, kProxyRecord);
  ProxyIPInfoClient client(Trusting());
  ExpectInfo(client.GetIPInfo(Background()), "198.51.100.4",
             "United States, California, Mountain View");
  ExpectOneRequest(*service_, "/geoip");
}

TEST_F(ProxyIPInfoClientTest, LocationIsCountryRegionCityTidied) {
  struct Case {
    std::string body;
    std::string want;
  };
  // An empty region loses its comma but not its blank, so France and Paris end up with one comma
  // and two blanks between them. Separators at the end vanish, which leaves "Germany" bare, and
  // null counts as empty.
  const Case cases[] = {
      {R"({"country":"Germany","region":"","city":""})", "Germany"},
      {R"({"country":"Germany"})", "Germany"},
      {R"({"country":"","region":"","city":""})", ""},
      {R"({})", ""},
      {R"({"country":"","region":"","city":"Paris"})", ",  Paris"},
      {R"({"country":"France","region":"","city":"Paris"})", "France,  Paris"},
      {R"({"country":"France","region":"Île-de-France","city":null})", "France, Île-de-France"},
  };
  for (const Case& c : cases) {
    service_->Answer(200, c.body);
    ProxyIPInfoClient client(Trusting());
    const absl::StatusOr<Info> info = client.GetIPInfo(Background());
    ASSERT_TRUE(info.ok()) << c.body << ": " << info.status();
    EXPECT_EQ(info->Location, c.want) << c.body;
  }
}

TEST_F(ProxyIPInfoClientTest, WrongTypeFailsAndIsNotKept) {
  // The good "ip" does not rescue the record: one field of the wrong type fails the whole
  // decoding.
  service_->Answer(200, R"({"ip":"198.51.100.4","asn":"AS15169"})");
  ProxyIPInfoClient client(Trusting());
  EXPECT_EQ(client.GetIPInfo(Background()).status(),
            absl::UnknownError(R"(decode ip info: "asn" is a string, not an integer)"));
  service_->Answer(200, kProxyRecord);
  ExpectInfo(client.GetIPInfo(Background()), "198.51.100.4",
             "United States, California, Mountain View");
  // The second request shows that the failure was not kept, though the same client asked both
  // times.
  EXPECT_EQ(service_->requests(), 2);
}

// Without the test's certificate among the trusted ones the service is a stranger.
TEST_F(ProxyIPInfoClientTest, SelfSignedServiceIsRejectedByDefault) {
  service_->Answer(200, kProxyRecord);
  // No ca_file is given, unlike in Trusting().
  ProxyIPInfoClient client({.addr = service_->addr(), .addr_key = kProxyKey});
  const absl::StatusOr<Info> info = client.GetIPInfo(Background());
  EXPECT_EQ(info.status().code(), absl::StatusCode::kUnknown);
  const std::string message(info.status().message());
  EXPECT_THAT(message, StartsWith(absl::StrCat("Get \"https://", service_->addr(), "/geoip\": ")));
  EXPECT_THAT(message, HasSubstr("certificate"));
  // The TLS handshake fails before any HTTP request goes out.
  EXPECT_EQ(service_->requests(), 0);
}

}  // namespace
}  // namespace orvald::ip

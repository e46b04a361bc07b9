// The public address and the proxy rule against local stand-ins of the two web services and a
// country database written for the test.

#include "orvald/internal/biz/ip/public_address.h"

#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "common/testing/log_capture.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/ip/testing/country_db.h"
#include "orvald/internal/biz/ip/testing/web_service.h"

namespace orvald::ip {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using testing::Service;
using testing::EchoBody;
using testing::GeoBody;
using testing::Http;

constexpr char kPublicKey[] = "monitor.public_ip.addr";
constexpr char kProxyKey[] = "monitor.proxy_ip.addr";

class PublicAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "cn" in lower case too: only the exact "CN" may start the proxy lookup.
    ASSERT_TRUE(testing::WriteCountryDb(tree_.Path("countries.mmdb"),
                                        {{"198.51.100.0/24", "CN"},
                                         {"198.51.101.0/24", "cn"},
                                         {"203.0.113.0/24", "JP"}})
                    .ok());
    auto country = CountryReader::Open(tree_.Path("countries.mmdb"));
    ASSERT_TRUE(country.ok()) << country.status();
    country_ = *std::move(country);
    Build("", "");
  }

  // Lookups at `public_addr` and `proxy_addr` ("" for not set).
  void Build(const std::string& public_addr, const std::string& proxy_addr,
             const std::string& ca_file = "") {
    public_ = std::make_unique<PublicIPInfoClient>(
        ClientOptions{.addr = public_addr, .addr_key = kPublicKey});
    proxy_ = std::make_unique<ProxyIPInfoClient>(
        ClientOptions{.addr = proxy_addr, .addr_key = kProxyKey, .ca_file = ca_file});
  }

  // The GeoIP stand-in (HTTPS) answering `body`, with a certificate made for the test; the
  // client must trust ca_file().
  std::unique_ptr<Service> Https(const std::string& body) {
    const absl::Status made = testing::WriteCertificate(ca_file(), tree_.Path("key.pem"));
    EXPECT_TRUE(made.ok()) << made;
    auto service = std::make_unique<Service>(ca_file(), tree_.Path("key.pem"));
    service->Answer(200, body);
    return service;
  }
  std::string ca_file() const { return tree_.Path("cert.pem"); }

  absl::StatusOr<PublicAddress> Public() {
    return LookUpPublicAddress(common::Context::Background(), *public_, *country_,
                               log_.logger());
  }
  absl::StatusOr<ProxyAddress> Proxy() {
    return LookUpProxyAddress(common::Context::Background(), *public_, *proxy_, *country_,
                              log_.logger());
  }

  common::testing::TempTree tree_;
  common::testing::LogCapture log_;
  std::unique_ptr<CountryReader> country_;
  std::unique_ptr<PublicIPInfoClient> public_;
  std::unique_ptr<ProxyIPInfoClient> proxy_;
};

// The public address carries the country the database gives it; one it cannot place is kept
// without a code, and the failed lookup is logged.
TEST_F(PublicAddressTest, PublicAddressAndItsCountryCode) {
  struct Case {
    const char* ip;
    const char* code;
    const char* logged;  // the warning, "" for none
  };
  const Case cases[] = {
      {"203.0.113.7", "JP", ""},
      {"not-an-address", "", "msg=get country codeget country: not an IP address: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    auto echo = Http(EchoBody(c.ip));
    Build(echo->addr(), "");
    absl::StatusOr<PublicAddress> pub = Public();
    ASSERT_TRUE(pub.ok()) << pub.status();
    EXPECT_EQ(pub->IPv4, c.ip);
    EXPECT_EQ(pub->Location, "Somewhere,Region,City");
    EXPECT_EQ(pub->CountryCode, c.code);
    const auto logged = log_.With("get country code");
    if (*c.logged == '\0') {
      EXPECT_TRUE(logged.empty()) << logged[0];
    } else {
      EXPECT_THAT(logged, ElementsAre(::testing::AllOf(StartsWith("WARN "), HasSubstr(c.logged))));
    }
  }
}

// Only a public address the country database places in "CN" (exactly so) starts the GeoIP
// lookup, and the proxy is that lookup's address when the database places it anywhere.
TEST_F(PublicAddressTest, TheProxyRule) {
  struct Case {
    const char* name;
    const char* public_ip;
    const char* geo_ip;
    bool detected;
    const char* ip;
    const char* location;
    const char* code;
    int geo_requests;
  };
  const Case cases[] = {
      {"lower-case cn looks for no proxy", "198.51.101.5", "203.0.113.9", false, "198.51.101.5",
       "Somewhere,Region,City", "cn", 0},
      {"CN reports the GeoIP address", "198.51.100.5", "203.0.113.9", true, "203.0.113.9",
       "Japan, Tokyo, Shibuya", "JP", 1},
      {"a proxy address without country", "198.51.100.5", "192.0.2.77", true, "192.0.2.77",
       "Japan, Tokyo, Shibuya", "", 1},
      {"a failed proxy country lookup", "198.51.100.5", "somewhere", false, "", "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto echo = Http(EchoBody(c.public_ip));
    auto geo = Https(GeoBody(c.geo_ip));
    Build(echo->addr(), geo->addr(), ca_file());
    absl::StatusOr<ProxyAddress> proxy = Proxy();
    ASSERT_TRUE(proxy.ok()) << proxy.status();
    EXPECT_EQ(proxy->Detected, c.detected);
    EXPECT_EQ(proxy->Address.IPv4, c.ip);
    EXPECT_EQ(proxy->Address.Location, c.location);
    EXPECT_EQ(proxy->Address.CountryCode, c.code);
    EXPECT_EQ(geo->requests(), c.geo_requests);
  }
  EXPECT_THAT(log_.With("get country code"),
              ElementsAre(HasSubstr("msg=get country codeget country: ")));
}

TEST_F(PublicAddressTest, FailedLookupsSayWhichOne) {
  EXPECT_EQ(Public().status().message(), "get ip info: monitor.public_ip.addr is not set");
  EXPECT_EQ(Proxy().status().message(),
            "get public ip: get ip info: monitor.public_ip.addr is not set");

  auto echo = Http(EchoBody("198.51.100.5"));
  Build(echo->addr(), "");
  EXPECT_EQ(Proxy().status().message(), "get ip info: monitor.proxy_ip.addr is not set");
}

}  // namespace
}  // namespace orvald::ip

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

TEST_F(PublicAddressTest, PublicAddressCarriesItsCountryCode) {
  auto echo = Http(EchoBody("203.0.113.7"));
  Build(echo->addr(), "");
  absl::StatusOr<PublicAddress> pub = Public();
  ASSERT_TRUE(pub.ok()) << pub.status();
  EXPECT_EQ(pub->IPv4, "203.0.113.7");
  EXPECT_EQ(pub->Location, "Somewhere,Region,City");
  EXPECT_EQ(pub->CountryCode, "JP");
}

TEST_F(PublicAddressTest, PublicAddressWithoutCountryIsLoggedAndKeptWithoutCode) {
  auto echo = Http(EchoBody("not-an-address"));
  Build(echo->addr(), "");
  absl::StatusOr<PublicAddress> pub = Public();
  ASSERT_TRUE(pub.ok()) << pub.status();
  EXPECT_EQ(pub->IPv4, "not-an-address");
  EXPECT_EQ(pub->CountryCode, "");
  auto logged = log_.With("get country code");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], StartsWith("WARN "));
  EXPECT_THAT(logged[0], HasSubstr("msg=get country codeget country: not an IP address: "));
}

TEST_F(PublicAddressTest, LowerCaseCnLooksForNoProxy) {
  auto echo = Http(EchoBody("198.51.101.5"));
  auto geo = Https(GeoBody("203.0.113.9"));
  Build(echo->addr(), geo->addr());
  absl::StatusOr<ProxyAddress> proxy = Proxy();
  ASSERT_TRUE(proxy.ok()) << proxy.status();
  EXPECT_FALSE(proxy->Detected);
  EXPECT_EQ(proxy->Address.IPv4, "198.51.101.5");
  EXPECT_EQ(proxy->Address.Location, "Somewhere,Region,City");
  EXPECT_EQ(proxy->Address.CountryCode, "cn");
  EXPECT_EQ(geo->requests(), 0);
}

TEST_F(PublicAddressTest, CnReportsTheGeoIPAddressAsTheProxy) {
  auto echo = Http(EchoBody("198.51.100.5"));
  auto geo = Https(GeoBody("203.0.113.9"));
  Build(echo->addr(), geo->addr(), ca_file());
  absl::StatusOr<ProxyAddress> proxy = Proxy();
  ASSERT_TRUE(proxy.ok()) << proxy.status();
  EXPECT_TRUE(proxy->Detected);
  EXPECT_EQ(proxy->Address.IPv4, "203.0.113.9");
  EXPECT_EQ(proxy->Address.Location, "Japan, Tokyo, Shibuya");
  EXPECT_EQ(proxy->Address.CountryCode, "JP");
}

TEST_F(PublicAddressTest, AProxyAddressWithoutCountryIsStillAProxy) {
  auto echo = Http(EchoBody("198.51.100.5"));
  auto geo = Https(GeoBody("192.0.2.77"));
  Build(echo->addr(), geo->addr(), ca_file());
  absl::StatusOr<ProxyAddress> proxy = Proxy();
  ASSERT_TRUE(proxy.ok()) << proxy.status();
  EXPECT_TRUE(proxy->Detected);
  EXPECT_EQ(proxy->Address.IPv4, "192.0.2.77");
  EXPECT_EQ(proxy->Address.CountryCode, "");
}

TEST_F(PublicAddressTest, AFailedProxyCountryLookupGivesAnEmptyAnswer) {
  auto echo = Http(EchoBody("198.51.100.5"));
  auto geo = Https(GeoBody("somewhere"));
  Build(echo->addr(), geo->addr(), ca_file());
  absl::StatusOr<ProxyAddress> proxy = Proxy();
  ASSERT_TRUE(proxy.ok()) << proxy.status();
  EXPECT_FALSE(proxy->Detected);
  EXPECT_EQ(proxy->Address.IPv4, "");
  EXPECT_EQ(proxy->Address.Location, "");
  EXPECT_EQ(proxy->Address.CountryCode, "");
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

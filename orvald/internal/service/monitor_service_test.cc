// The Monitor handler called in process over real collaborators: gatherers reading /proc
// fixtures, both SQLite databases, the two address lookups against local stand-ins of the
// web services and a country database written for the test. What the biz/monitor functions
// compute, and the proxy rule (biz/ip/public_address.h), are tested beside them; here each
// call's wiring and its message.

#include "orvald/internal/service/monitor_service.h"

#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "common/process.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/ip/testing/country_db.h"
#include "orvald/internal/biz/ip/testing/web_service.h"
#include "orvald/internal/biz/monitor/testing.h"
#include "orvald/internal/data/testing.h"

namespace orvald::service {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
namespace mt = monitor::testing;

// The two setting names that Build hands to the lookup clients as addr_key. A client without an
// address quotes its name in the error, as in "monitor.public_ip.addr is not set", which
// FailedLookupsEndTheCalls compares word for word.
constexpr char kPublicKey[] = "monitor.public_ip.addr";
constexpr char kProxyKey[] = "monitor.proxy_ip.addr";

using ip::testing::Service;
using ip::testing::EchoBody;
using ip::testing::GeoBody;
using ip::testing::Http;

// Matches a grpc::Status by its code and its whole message, so a missing or doubled context prefix
// fails the test as surely as a wrong cause. The listener line prints the status actually received
// when the match fails.
MATCHER_P2(Fails, code, message, "") {
  *result_listener << "status " << arg.error_code() << " \"" << arg.error_message() << "\"";
  return arg.error_code() == code && arg.error_message() == message;
}

// Builds one MonitorService per test over gatherers, databases and lookup clients that the fixture
// owns. The service gets raw pointers to them, so the fixture keeps them alive for as long as
// service_ exists.
class MonitorServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The proc files are written before the monitors are pointed at the tree. Tests that need
    // other figures overwrite them later and call Gather themselves.
    mt::WriteStat(tree_, {1, 0, 1, 10}, {{1, 0, 1, 10}});
    mt::WriteNetDev(tree_, {});
    // The page size in kB, so the fixture amounts to whole pages on any machine. With 4096-byte
    // pages kb is 4: MemTotal is 4000 kB, and the 800 kB free plus 200 kB inactive make 1000 kB
    // available, which is 250 pages.
    const long kb = sysconf(_SC_PAGESIZE) / 1024;  // 1000 pages, 250 of them available
    tree_.Text("proc/meminfo", absl::StrCat("MemTotal: ", 1000 * kb, " kB\nMemFree: ", 200 * kb,
                                            " kB\nActive: 0 kB\nInactive: ", 50 * kb, " kB\n"));
    auto cpu = monitor::NewCPUMonitor(log_.logger(), {.proc_root = tree_.Path("proc")});
    ASSERT_TRUE(cpu.ok()) << cpu.status();
    cpu_ = *std::move(cpu);
    auto mem = monitor::NewMemoryMonitor({.proc_root = tree_.Path("proc")});
    ASSERT_TRUE(mem.ok()) << mem.status();
    mem_ = *std::move(mem);
    sensors_ = monitor::NewSensors(log_.logger());

    auto nm = monitor::NewNetworkMonitor(log_.logger(), {tree_.Path("proc"), tree_.Path("sys")});
    ASSERT_TRUE(nm.ok()) << nm.status();
    nm_ = *std::move(nm);
    // Takes raw pointers to both databases and to nm_, so it is made after them and released
    // first, in TearDown.
    ns_ = std::make_unique<monitor::NetworkService>(dbs_.tsdb(), dbs_.db(),
                                                    nm_.get(), log_.logger());

    // "cn" in lower case too: only the exact "CN" may start the proxy lookup.
    ASSERT_TRUE(ip::testing::WriteCountryDb(tree_.Path("countries.mmdb"),
                                            {{"198.51.100.0/24", "CN"},
                                             {"198.51.101.0/24", "cn"},
                                             {"203.0.113.0/24", "JP"}})
                    .ok());
    auto country = ip::CountryReader::Open(tree_.Path("countries.mmdb"));
    ASSERT_TRUE(country.ok()) << country.status();
    country_ = *std::move(country);
    // Gives every test a working service with neither lookup address set. Tests of the lookups
    // call Build again once their local web service has an address.
    Build("", "");
  }
  // The service goes before ns_ because it holds a raw pointer to it, and ns_ goes while nm_ and
  // the databases it points to still exist.
  void TearDown() override {
    service_.reset();
    ns_.reset();
  }

  // The service with lookups at `public_addr` and `proxy_addr` ("" for not set).
  void Build(const std::string& public_addr, const std::string& proxy_addr,
             const std::string& ca_file = "") {
    // The old service points at the old clients, so it is destroyed before the next two statements
    // replace them. Otherwise it would hold dangling pointers until the new one is built.
    service_.reset();
    public_ = std::make_unique<ip::PublicIPInfoClient>(
        ip::ClientOptions{.addr = public_addr, .addr_key = kPublicKey});
    proxy_ = std::make_unique<ip::ProxyIPInfoClient>(
        ip::ClientOptions{.addr = proxy_addr, .addr_key = kProxyKey, .ca_file = ca_file});
    service_ = std::make_unique<MonitorService>(
        cpu_.get(), mem_.get(), sensors_.get(), ns_.get(), dbs_.tsdb(), dbs_.db(),
        public_.get(), proxy_.get(), country_.get(), &power_, log_.logger());
  }

  // The GeoIP stand-in (HTTPS) answering `body`, with a certificate made for the test; the
  // client must trust ca_file().
  std::unique_ptr<Service> Https(const std::string& body) {
    const absl::Status made = ip::testing::WriteCertificate(ca_file(), tree_.Path("key.pem"));
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns one.
    EXPECT_TRUE(made.ok()) << made;
    auto service = std::make_unique<Service>(ca_file(), tree_.Path("key.pem"));
    service->Answer(200, body);
    return service;
  }
  std::string ca_file() const { return tree_.Path("cert.pem"); }

  // Returns the response whatever the status, so a test can look at both. The null context marks a
  // call made in process, as in the tests that call the handler directly.
  v1::GetProxyIPResponse ProxyIP(grpc::Status* status) {
    v1::GetProxyIPRequest request;
    v1::GetProxyIPResponse response;
    *status = service_->GetProxyIP(nullptr, &request, &response);
    return response;
  }

  // Declared ahead of dbs_ and power_, whose initialisers call tree_.Path; log_ likewise precedes
  // dbs_. Members are built in declaration order, so moving either one down would use it before it
  // exists.
  common::testing::TempTree tree_;
  mt::LogCapture log_;
  std::unique_ptr<monitor::CPUMonitor> cpu_;
  std::unique_ptr<monitor::MemoryMonitor> mem_;
  std::unique_ptr<monitor::Sensors> sensors_;
  data::testing::Databases dbs_{tree_.Path("Brimwell"), log_.logger()};
  std::unique_ptr<monitor::NetworkMonitor> nm_;
  std::unique_ptr<monitor::NetworkService> ns_;
  std::unique_ptr<ip::CountryReader> country_;
  // A sys root with no power-supply class until a test writes one.
  platform::power::PowerSupplies power_{tree_.Path("sys")};
  std::unique_ptr<ip::PublicIPInfoClient> public_;
  std::unique_ptr<ip::ProxyIPInfoClient> proxy_;
  std::unique_ptr<MonitorService> service_;
};

TEST_F(MonitorServiceTest, PublicIPCarriesItsCountryCode) {
  auto echo = Http(EchoBody("203.0.113.7"));
  Build(echo->addr(), "");
  v1::GetPublicIPRequest request;
  v1::GetPublicIPResponse response;
  ASSERT_TRUE(service_->GetPublicIP(nullptr, &request, &response).ok());
  EXPECT_EQ(response.ipv4(), "203.0.113.7");
  EXPECT_EQ(response.ipv6(), "");
  EXPECT_EQ(response.location(), "Somewhere,Region,City");
  EXPECT_EQ(response.country_code(), "JP");
}

// An address that cannot be parsed fails only the country lookup: the call still succeeds with the
// echoed text as ipv4, an empty code and one warning.
TEST_F(MonitorServiceTest, PublicIPWithoutCountryIsLoggedAndAnsweredWithoutCode) {
  auto echo = Http(EchoBody("not-an-address"));
  Build(echo->addr(), "");
  v1::GetPublicIPRequest request;
  v1::GetPublicIPResponse response;
  ASSERT_TRUE(service_->GetPublicIP(nullptr, &request, &response).ok());
  EXPECT_EQ(response.ipv4(), "not-an-address");
  EXPECT_EQ(response.country_code(), "");
  auto logged = log_.With("get country code");
  ASSERT_EQ(logged.size(), 1u);
  // Only the start of the line is compared, which leaves the text after "not an IP address: "
  // open.
  EXPECT_THAT(logged[0], StartsWith("WARN module=service/monitor msg=get country codeget "
                                    "country: not an IP address: "));
}

TEST_F(MonitorServiceTest, CnReportsTheGeoIPAddressAsTheProxy) {
  auto echo = Http(EchoBody("198.51.100.5"));
  auto geo = Https(GeoBody("203.0.113.9"));
  Build(echo->addr(), geo->addr(), ca_file());
  grpc::Status status;
  v1::GetProxyIPResponse response = ProxyIP(&status);
  ASSERT_TRUE(status.ok()) << status.error_message();
  EXPECT_TRUE(response.proxy_detected());
  EXPECT_EQ(response.ip(), "203.0.113.9");
  EXPECT_EQ(response.location(), "Japan, Tokyo, Shibuya");
  EXPECT_EQ(response.country_code(), "JP");
}

// The public address passes as CN, but "somewhere" is no IP address, so the second country lookup
// fails.
TEST_F(MonitorServiceTest, AFailedProxyCountryLookupGivesAnEmptyAnswer) {
  auto echo = Http(EchoBody("198.51.100.5"));
  auto geo = Https(GeoBody("somewhere"));
  Build(echo->addr(), geo->addr(), ca_file());
  grpc::Status status;
  v1::GetProxyIPResponse response = ProxyIP(&status);
  ASSERT_TRUE(status.ok()) << status.error_message();
  // A proto3 message takes zero bytes only when every field has its default, so this one check
  // covers proxy_detected, ip, location and country_code.
  EXPECT_EQ(response.ByteSizeLong(), 0u) << response.ShortDebugString();
  // Exactly one warning: the lookup for the public address succeeded and logged nothing.
  EXPECT_THAT(log_.With("get country code"),
              ::testing::ElementsAre(HasSubstr("msg=get country codeget country: ")));
}

TEST_F(MonitorServiceTest, FailedLookupsEndTheCalls) {
  Build("", "");
  v1::GetPublicIPRequest request;
  v1::GetPublicIPResponse response;
  EXPECT_THAT(service_->GetPublicIP(nullptr, &request, &response),
              Fails(grpc::StatusCode::UNKNOWN, "get ip info: monitor.public_ip.addr is not set"));
  // GetProxyIP starts with the public lookup, so the same cause arrives here with "get public ip:
  // " in front.
  grpc::Status status;
  ProxyIP(&status);
  EXPECT_THAT(status, Fails(grpc::StatusCode::UNKNOWN,
                            "get public ip: get ip info: monitor.public_ip.addr is not set"));

  // With a public address in the CN range the first step passes and the unset proxy address ends
  // the call. This error carries no "get public ip: " prefix, which tells the two steps apart.
  auto echo = Http(EchoBody("198.51.100.5"));
  Build(echo->addr(), "");
  ProxyIP(&status);
  EXPECT_THAT(status,
              Fails(grpc::StatusCode::UNKNOWN, "get ip info: monitor.proxy_ip.addr is not set"));
}

// A speed needs two readings, so the first Gather and RecordOnce only set the base and the second
// pair yields the single point. Gather comes first each time because ns_ takes its counters from
// nm_.
TEST_F(MonitorServiceTest, PollDeliversEachSpeedPointOnce) {
  mt::WriteNetDev(tree_, {{"eth0", 1000, 10}});
  nm_->Gather();
  ns_->RecordOnce();
  mt::WriteNetDev(tree_, {{"eth0", 5000, 99}});
  nm_->Gather();
  ns_->RecordOnce();

  v1::PollNetworkDownloadMetricsRequest request;
  v1::PollNetworkDownloadMetricsResponse first, second;
  ASSERT_TRUE(service_->PollNetworkDownloadMetrics(nullptr, &request, &first).ok());
  ASSERT_EQ(first.point_size(), 1);
  // The real time between the two records varies, so only the sign can be checked. Upload stays 0
  // although the second counter also grew, from 10 to 99.
  EXPECT_GT(first.point(0).download_speed_in_bytes(), 0.0f);
  EXPECT_EQ(first.point(0).upload_speed_in_bytes(), 0.0f);
  // The fraction is optional and must not end in zero: ".25" matches, ".250" does not. The zone is
  // Z or a numeric offset, so the test holds in any local time zone.
  EXPECT_THAT(first.point(0).timestamp(),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                           "(\\.[0-9]*[1-9])?(Z|[+-][0-9]{2}:[0-9]{2})"));
  ASSERT_TRUE(service_->PollNetworkDownloadMetrics(nullptr, &request, &second).ok());
  EXPECT_EQ(second.point_size(), 0);
}

TEST_F(MonitorServiceTest, TrafficCallsReadBothDatabases) {
  // One instant dates all the rows, which keeps the two in memory exactly half a second apart.
  const absl::Time now = absl::Now();
  auto ctx = common::Context::Background();
  using data::TrafficTable;
  // 48 hours back is before today's local midnight at any hour and in any zone, so this row is the
  // base for the daily figures.
  ASSERT_TRUE(dbs_.file()
                  ->Insert(ctx, TrafficTable::kNetworkTrafficDailyRecords,
                           {0, 1000, 100, now - absl::Hours(48)})
                  .ok());
  data::Client* memory = dbs_.memory();
  ASSERT_TRUE(memory->Insert(ctx, TrafficTable::kNetworkTrafficRecords,
                             {0, 4000, 300, now - absl::Milliseconds(500)})
                  .ok());
  ASSERT_TRUE(memory->Insert(ctx, TrafficTable::kNetworkTrafficRecords, {0, 5000, 700, now}).ok());

  v1::GetDailyNetworkTrafficRequest daily_request;
  v1::GetDailyNetworkTrafficResponse daily;
  ASSERT_TRUE(service_->GetDailyNetworkTraffic(nullptr, &daily_request, &daily).ok());
  // Newest row less base: 5000 - 1000 = 4000 received and 700 - 100 = 600 sent.
  EXPECT_EQ(daily.download_in_bytes(), 4000u);
  EXPECT_EQ(daily.upload_in_bytes(), 600u);

  v1::GetNetworkSpeedRequest speed_request;
  v1::GetNetworkSpeedResponse speed;
  ASSERT_TRUE(service_->GetNetworkSpeed(nullptr, &speed_request, &speed).ok());
  // The two rows in memory differ by 1000 and 400 bytes over 0.5 s, hence 2000 and 800 per second.
  // The on-disk row plays no part.
  EXPECT_EQ(speed.download_speed_in_bytes_per_second(), 2000u);
  EXPECT_EQ(speed.upload_speed_in_bytes_per_second(), 800u);
}

// SetUp never calls Gather on cpu_, so there is no total to report yet.
TEST_F(MonitorServiceTest, CPUUsageBeforeAnyGatherFails) {
  v1::GetCPUUsageRequest request;
  v1::GetCPUUsageResponse response;
  EXPECT_THAT(service_->GetCPUUsage(nullptr, &request, &response),
              Fails(grpc::StatusCode::UNKNOWN, "get cpu usage: cpu-total metrics not found"));
}

TEST_F(MonitorServiceTest, MemoryUsageIsThePercentAndTheAvailableBytes) {
  v1::GetMemoryUsageRequest request;
  v1::GetMemoryUsageResponse response;
  ASSERT_TRUE(service_->GetMemoryUsage(nullptr, &request, &response).ok());
  // 750 of 1000 pages are used. 75 is exact in a float, so plain equality is enough.
  EXPECT_EQ(response.usage(), 75.0f);
  EXPECT_EQ(response.free_in_bytes(), 250u * sysconf(_SC_PAGESIZE));
}

// No test step makes sensors_ take a reading, and its error arrives without a prefix.
TEST_F(MonitorServiceTest, CPUTemperatureWithoutReadingsFails) {
  v1::GetCPUTemperatureRequest request;
  v1::GetCPUTemperatureResponse response;
  EXPECT_THAT(service_->GetCPUTemperature(nullptr, &request, &response),
              Fails(grpc::StatusCode::UNKNOWN, "no temperature values found"));
}

// Without the macOS tools, the battery is the kernel's: none, then one.
TEST_F(MonitorServiceTest, BatteryFromTheKernel) {
  common::testing::ScopedEnv path("PATH", tree_.Path("no-tools") + ":/usr/bin:/bin");
  const v1::GetBatteryHealthRequest health_request;
  const v1::GetBatteryLevelRequest level_request;
  v1::GetBatteryHealthResponse health;
  // With no power-supply class under the sys root, the two calls fail with different messages.
  EXPECT_THAT(service_->GetBatteryHealth(nullptr, &health_request, &health),
              Fails(grpc::StatusCode::UNKNOWN, "battery not detected"));
  v1::GetBatteryLevelResponse level;
  EXPECT_THAT(service_->GetBatteryLevel(nullptr, &level_request, &level),
              Fails(grpc::StatusCode::UNKNOWN, "battery level is not supported on this platform"));

  // The files appear after the service was built, and the same service then finds the battery, so
  // power_ must read the tree on each call.
  for (const auto& [file, text] : std::map<std::string, std::string>{
           {"type", "Battery"},
           {"capacity", "55"},
           {"charge_full", "3600000"},
           {"charge_full_design", "4000000"},
           {"cycle_count", "12"}}) {
    tree_.Text("sys/class/power_supply/BAT0/" + file, text + "\n");
  }
  ASSERT_TRUE(service_->GetBatteryHealth(nullptr, &health_request, &health).ok());
  EXPECT_TRUE(health.battery_detected());
  // 3600000 / 4000000 is 90 percent. The kernel gives charge in microampere-hours, so dividing by
  // 1000 yields the 4000 and 3600 mAh below.
  EXPECT_EQ(health.health_in_percent(), 90u);
  EXPECT_EQ(health.initial_capacity_in_mah(), 4000u);
  EXPECT_EQ(health.current_capacity_in_mah(), 3600u);
  EXPECT_EQ(health.cycle_count(), 12u);
  ASSERT_TRUE(service_->GetBatteryLevel(nullptr, &level_request, &level).ok());
  EXPECT_TRUE(level.battery_detected());
  EXPECT_EQ(level.level_in_percent(), 55.0f);
}

TEST_F(MonitorServiceTest, LocalIPListsTheLoopbackInterface) {
  v1::GetLocalIPRequest request;
  v1::GetLocalIPResponse response;
  ASSERT_TRUE(service_->GetLocalIP(nullptr, &request, &response).ok());
  bool lo = false;
  for (const auto& nic : response.ips()) {
    if (nic.nic() != "lo") continue;
    lo = true;
    EXPECT_THAT(nic.ipv4(), ::testing::Not(::testing::Contains("127.0.0.1")));
  }
  // Without this check the test would pass when "lo" is missing, since the expectation in the loop
  // would never run.
  EXPECT_TRUE(lo);
}

}  // namespace
}  // namespace orvald::service

/*
 * Checks recording, persisting and clean-up against a real network monitor that reads a temporary
 * file tree, with one in-memory and one file database. Most tests call a job's single-run method
 * directly, so results do not depend on timers; the last one starts the real background tasks.
 * Traffic enters through GatherWith, and the outcome is read back from the tables, the speed poll
 * and the captured log.
 */
#include "orvald/internal/biz/monitor/network_service.h"

#include "common/testing/eventually.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/monitor/testing.h"
#include "orvald/internal/data/testing.h"

namespace orvald::monitor {
namespace {

using ::testing::ElementsAre;
using data::TrafficRecord;
using data::TrafficTable;
using testing::Interface;

// Members are built in declaration order: the databases take a path from tree_ and the logger from
// log_, so both must stay declared above dbs_.
class NetworkServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteNetDev(tree_, {});
    auto nm = NewNetworkMonitor(log_.logger(), {tree_.Path("proc"), tree_.Path("sys")});
    ASSERT_TRUE(nm.ok()) << nm.status();
    nm_ = *std::move(nm);
    // Only the clock is replaced; the retention stays at its default of 4 hours.
    service_ = std::make_unique<NetworkService>(dbs_.tsdb(), dbs_.db(), nm_.get(),
                                                log_.logger(),
                                                NetworkService::Options{.clock = clock_.Fn()});
  }
  // The service goes first because its jobs use nm_ and dbs_ through plain pointers.
  void TearDown() override { service_.reset(); }

  void GatherWith(const std::vector<Interface>& ifaces) {
    testing::WriteNetDev(tree_, ifaces);
    nm_->Gather();
  }
  // Rows come newest first, at most 100 of them.
  std::vector<TrafficRecord> Rows(data::Client* client, TrafficTable table) {
    return *client->NewestN(common::Context::Background(), table, 100);
  }
  data::Client* memory() { return dbs_.memory(); }
  data::Client* file() { return dbs_.file(); }

  common::testing::TempTree tree_;
  testing::LogCapture log_;
  testing::FakeClock clock_;
  data::testing::Databases dbs_{tree_.Path("home/Brimwell"), log_.logger()};
  std::unique_ptr<NetworkMonitor> nm_;
  std::unique_ptr<NetworkService> service_;
};

// Compares the two totals only; a test that cares about the time must check it separately.
MATCHER_P2(Totals, recv, sent, "") { return arg.bytes_recv == recv && arg.bytes_sent == sent; }

TEST_F(NetworkServiceTest, RecordingWritesTotalsAndSpeedPoints) {
  service_->RecordOnce();  // nothing gathered: no row, no point, nothing logged
  EXPECT_TRUE(Rows(memory(), TrafficTable::kNetworkTrafficRecords).empty());

  GatherWith({{"eth0", 100, 10}, {"wlan0", 50, 5}});
  service_->RecordOnce();
  // The counters are running totals: 1100 + 50 gives 1150 received and 20 + 5 gives 25 sent, not
  // the growth since the first gather.
  GatherWith({{"eth0", 1100, 20}, {"wlan0", 50, 5}});
  service_->RecordOnce();

  EXPECT_THAT(Rows(memory(), TrafficTable::kNetworkTrafficRecords),
              ElementsAre(Totals(1150, 25), Totals(150, 15)));
  std::vector<Point> speed = service_->PollDownloadSpeedMetrics();
  ASSERT_EQ(speed.size(), 1u);  // the first total gives no speed
  // The exact speed depends on the real time between the two gathers, so only its sign is checked.
  EXPECT_GT(speed[0].Value, 0.0f);
  EXPECT_TRUE(service_->PollDownloadSpeedMetrics().empty());
  // Recording alone must leave the file table untouched.
  EXPECT_TRUE(Rows(file(), TrafficTable::kNetworkTrafficDailyRecords).empty());
  EXPECT_TRUE(log_.With("monitor-network-service").empty());
}

TEST_F(NetworkServiceTest, PersistingCopiesTheNewestRowToTheFile) {
  service_->PersistOnce();
  EXPECT_THAT(log_.With("monitor-network-service"),
              ElementsAre("ERROR monitor-network-service=get network traffic record: data: "
                          "network_traffic_record not found"));
  EXPECT_TRUE(Rows(file(), TrafficTable::kNetworkTrafficDailyRecords).empty());

  const absl::Time t = absl::Now();
  auto ctx = common::Context::Background();
  ASSERT_TRUE(memory()->Insert(ctx, TrafficTable::kNetworkTrafficRecords, {0, 1, 2, t}).ok());
  // The later row must win, and its half second must survive the copy into the file.
  ASSERT_TRUE(memory()->Insert(ctx, TrafficTable::kNetworkTrafficRecords,
                               {0, 3, 4, t + absl::Milliseconds(500)}).ok());
  service_->PersistOnce();
  std::vector<TrafficRecord> daily = Rows(file(), TrafficTable::kNetworkTrafficDailyRecords);
  ASSERT_THAT(daily, ElementsAre(Totals(3, 4)));
  EXPECT_EQ(daily[0].time, t + absl::Milliseconds(500));
}

TEST_F(NetworkServiceTest, CleanupDeletesRowsOlderThanFourHours) {
  auto ctx = common::Context::Background();
  const absl::Time now = clock_.Now();
  // The cut-off is now - 4 h, so the 5-hour-old row goes and the 3-hour-old one stays.
  ASSERT_TRUE(memory()->Insert(ctx, TrafficTable::kNetworkTrafficRecords,
                               {0, 5, 5, now - absl::Hours(5)}).ok());
  ASSERT_TRUE(memory()->Insert(ctx, TrafficTable::kNetworkTrafficRecords,
                               {0, 3, 3, now - absl::Hours(3)}).ok());
  service_->CleanupOnce();
  EXPECT_THAT(Rows(memory(), TrafficTable::kNetworkTrafficRecords), ElementsAre(Totals(3, 3)));
}

TEST_F(NetworkServiceTest, FailuresAreLoggedAndTheJobsGoOn) {
  // Traffic must be waiting, or RecordOnce would return before it touches the closed database and
  // log nothing.
  GatherWith({{"eth0", 100, 10}});
  ASSERT_TRUE(memory()->Close().ok());
  service_->RecordOnce();
  service_->CleanupOnce();
  auto logged = log_.With("monitor-network-service");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_THAT(logged[0], ::testing::StartsWith(
                             "ERROR monitor-network-service=save network traffic record: "));
  EXPECT_THAT(logged[1], ::testing::StartsWith(
                             "ERROR monitor-network-service=delete network traffic record: "));
}

TEST_F(NetworkServiceTest, BackgroundJobsRecordPersistAndStop) {
  // Reading the monitor empties it, so a second service on the same monitor could take samples
  // meant for the one under test.
  service_.reset();
  // Nothing has been gathered yet, so the first record writes no row and the first persist finds
  // none; a row reaches the file only through later ticks.
  auto started = BootstrapNetworkService(
      dbs_.tsdb(), dbs_.db(), nm_.get(), log_.logger(),
      {absl::Milliseconds(5), absl::Milliseconds(20)});
  ASSERT_TRUE(started.ok()) << started.status();
  // Counters that grow until a row has reached the file.
  uint64_t received = 0;
  EXPECT_TRUE(common::testing::Eventually(
      [&] {
        GatherWith({{"eth0", received += 100, 0}});
        return !Rows(file(), TrafficTable::kNetworkTrafficDailyRecords).empty();
      },
      common::testing::kPatience, absl::Milliseconds(5)));
  EXPECT_FALSE(Rows(memory(), TrafficTable::kNetworkTrafficRecords).empty());
  started->cleanup();
  // The stop line uses the bootstrap's own logger, hence the key msg. Filtering on "stopping"
  // leaves out errors logged by early persists.
  EXPECT_THAT(log_.With("stopping"),
              ElementsAre("INFO msg=stopping monitor service background fetching"));
}

}  // namespace
}  // namespace orvald::monitor

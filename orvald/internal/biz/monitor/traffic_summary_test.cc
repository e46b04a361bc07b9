#include "orvald/internal/biz/monitor/traffic_summary.h"

#include <cstdint>
#include <string>

#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/monitor/testing.h"
#include "orvald/internal/data/data.h"

namespace orvald::monitor {
namespace {

using data::TrafficTable;

// Both real databases, as the daemon opens them. The day is fixed: `now` is 09:00 in a zone
// 8 hours east of UTC, so today began at kMidnight whatever zone the machine runs in.
class TrafficSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tsdb = data::BootstrapTSDB(log_.logger());
    ASSERT_TRUE(tsdb.ok()) << tsdb.status();
    tsdb_ = *std::move(tsdb);
    conf::Data conf;
    conf.mutable_database()->set_driver("sqlite3");
    auto db = data::NewData(conf, log_.logger(), tree_.Path("Brimwell"));
    ASSERT_TRUE(db.ok()) << db.status();
    db_ = *std::move(db);
  }
  void TearDown() override {
    if (db_.cleanup) db_.cleanup();
    if (tsdb_.cleanup) tsdb_.cleanup();
  }

  void Memory(int64_t recv, int64_t sent, absl::Time t) {
    ASSERT_TRUE(memory()->Insert(ctx_, TrafficTable::kNetworkTrafficRecords, {0, recv, sent, t})
                    .ok());
  }
  void File(int64_t recv, int64_t sent, absl::Time t) {
    ASSERT_TRUE(
        file()->Insert(ctx_, TrafficTable::kNetworkTrafficDailyRecords, {0, recv, sent, t}).ok());
  }
  absl::StatusOr<DailyTrafficBytes> Today() {
    return DailyTraffic(ctx_, memory(), file(), kNow, kZone);
  }
  data::Client* memory() { return tsdb_.value->GetDatabaseClient(); }
  data::Client* file() { return db_.value->GetDatabaseClient(); }

  const absl::TimeZone kZone = absl::FixedTimeZone(8 * 60 * 60);
  const absl::Time kMidnight = absl::FromCivil(absl::CivilDay(2024, 3, 10), kZone);
  const absl::Time kNow = kMidnight + absl::Hours(9);
  const common::ContextPtr ctx_ = common::Context::Background();
  common::testing::TempTree tree_;
  testing::LogCapture log_;
  common::Started<data::InMemoryTSDB> tsdb_;
  common::Started<data::PersistedDB> db_;
};

TEST_F(TrafficSummaryTest, TodayCountsFromTheLastCopyBeforeMidnight) {
  File(900, 90, kMidnight - absl::Hours(2));
  File(1000, 100, kMidnight - absl::Seconds(1));
  File(3000, 300, kMidnight);  // midnight itself is today
  Memory(4000, 400, kNow - absl::Seconds(1));
  Memory(5000, 700, kNow);
  auto today = Today();
  ASSERT_TRUE(today.ok()) << today.status();
  EXPECT_EQ(today->download, 4000u);
  EXPECT_EQ(today->upload, 600u);
}

TEST_F(TrafficSummaryTest, TotalsThatFellSinceTheBaseAreTodaysTraffic) {
  File(1000, 100, kMidnight - absl::Minutes(1));
  Memory(300, 150, kNow);
  auto today = Today();
  ASSERT_TRUE(today.ok()) << today.status();
  EXPECT_EQ(today->download, 300u);
  EXPECT_EQ(today->upload, 50u);  // each direction on its own
}

TEST_F(TrafficSummaryTest, WithOnlyTodaysCopiesTheOldestIsTheBase) {
  File(900, 90, kMidnight + absl::Hours(2));
  File(400, 40, kMidnight + absl::Hours(1));
  Memory(1000, 100, kNow);
  auto today = Today();
  ASSERT_TRUE(today.ok()) << today.status();
  EXPECT_EQ(today->download, 600u);
  EXPECT_EQ(today->upload, 60u);
}

TEST_F(TrafficSummaryTest, AnEmptyFileTableFailsTheFirstRecord) {
  Memory(1000, 100, kNow);
  EXPECT_EQ(Today().status(),
            absl::UnknownError(
                "get today's first record: data: network_traffic_daily_record not found"));
}

TEST_F(TrafficSummaryTest, AnEmptyMemoryTableFailsTheLastRecord) {
  File(1000, 100, kMidnight - absl::Minutes(1));
  EXPECT_EQ(Today().status(),
            absl::UnknownError("get today's last record: data: network_traffic_record not found"));
}

TEST_F(TrafficSummaryTest, AFailedBaseQueryIsNotTakenForNotFound) {
  Memory(1000, 100, kNow);
  ASSERT_TRUE(file()->Close().ok());
  EXPECT_EQ(Today().status(),
            absl::UnknownError("get yesterday's last record: data: database is closed"));
}

TEST_F(TrafficSummaryTest, ACancelledCallKeepsItsCode) {
  common::ContextPtr cancelled = common::Context::WithCancel(ctx_);
  cancelled->Cancel();
  EXPECT_EQ(DailyTraffic(cancelled, memory(), file(), kNow, kZone).status(),
            absl::CancelledError("get today's last record: context canceled"));
  EXPECT_EQ(NetworkSpeed(cancelled, memory()).status(),
            absl::CancelledError("get lastest 2 record: context canceled"));
}

TEST_F(TrafficSummaryTest, SpeedIsTheGrowthBetweenTheTwoNewestRows) {
  Memory(0, 0, kNow - absl::Seconds(10));  // older rows play no part
  Memory(1000, 500, kNow - absl::Milliseconds(500));
  Memory(2000, 750, kNow);
  auto speed = NetworkSpeed(ctx_, memory());
  ASSERT_TRUE(speed.ok()) << speed.status();
  EXPECT_EQ(speed->down, 2000u);
  EXPECT_EQ(speed->up, 500u);
}

TEST_F(TrafficSummaryTest, SpeedIsTruncatedTowardZero) {
  Memory(0, 0, kNow - absl::Seconds(3));
  Memory(1000, 2, kNow);
  auto speed = NetworkSpeed(ctx_, memory());
  ASSERT_TRUE(speed.ok()) << speed.status();
  EXPECT_EQ(speed->down, 333u);
  EXPECT_EQ(speed->up, 0u);
}

TEST_F(TrafficSummaryTest, TotalsThatFellGiveZeroSpeed) {
  Memory(5000, 5000, kNow - absl::Seconds(1));
  Memory(300, 5000, kNow);
  auto speed = NetworkSpeed(ctx_, memory());
  ASSERT_TRUE(speed.ok()) << speed.status();
  EXPECT_EQ(speed->down, 0u);
  EXPECT_EQ(speed->up, 0u);
}

TEST_F(TrafficSummaryTest, SpeedBeyondTheRangeIsTheLargestValue) {
  Memory(0, 0, kNow - absl::Nanoseconds(1));
  Memory(int64_t{1} << 62, 0, kNow);
  auto speed = NetworkSpeed(ctx_, memory());
  ASSERT_TRUE(speed.ok()) << speed.status();
  EXPECT_EQ(speed->down, UINT64_MAX);
  EXPECT_EQ(speed->up, 0u);
}

TEST_F(TrafficSummaryTest, SpeedNeedsTwoRows) {
  EXPECT_EQ(NetworkSpeed(ctx_, memory()).status(), absl::UnknownError("not enough record"));
  Memory(1000, 100, kNow);
  EXPECT_EQ(NetworkSpeed(ctx_, memory()).status(), absl::UnknownError("not enough record"));
}

}  // namespace
}  // namespace orvald::monitor

/*
 * Runs DailyTraffic and NetworkSpeed against a real memory database and a real file database. Each
 * test inserts rows with chosen totals and times, calls the function and compares the figures or
 * the exact error status. Times are offsets from one fixed midnight or one fixed now, so no result
 * depends on when the tests run.
 */
#include "orvald/internal/biz/monitor/traffic_summary.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/monitor/testing.h"
#include "orvald/internal/data/testing.h"
#include "orvald/internal/data/data.h"

namespace orvald::monitor {
namespace {

using data::TrafficTable;

// Both real databases, as the daemon opens them. The day is fixed: `now` is 09:00 in a zone
// 8 hours east of UTC, so today began at kMidnight whatever zone the machine runs in.
class TrafficSummaryTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from this helper only: the test is marked failed, but its body
  // runs on.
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
  data::Client* memory() { return dbs_.memory(); }
  data::Client* file() { return dbs_.file(); }

  // Members are initialized in declaration order: kMidnight needs kZone, and kNow needs kMidnight.
  const absl::TimeZone kZone = absl::FixedTimeZone(8 * 60 * 60);
  const absl::Time kMidnight = absl::FromCivil(absl::CivilDay(2024, 3, 10), kZone);
  const absl::Time kNow = kMidnight + absl::Hours(9);
  const common::ContextPtr ctx_ = common::Context::Background();
  // Declared before dbs_, which is built from the tree's path and the log's logger; destruction
  // runs in reverse, so both outlive the databases.
  common::testing::TempTree tree_;
  testing::LogCapture log_;
  data::testing::Databases dbs_{tree_.Path("Brimwell"), log_.logger()};
};

TEST_F(TrafficSummaryTest, TodayCountsFromTheLastCopyBeforeMidnight) {
  File(900, 90, kMidnight - absl::Hours(2));
  File(1000, 100, kMidnight - absl::Seconds(1));
  File(3000, 300, kMidnight);  // midnight itself is today
  Memory(4000, 400, kNow - absl::Seconds(1));
  Memory(5000, 700, kNow);
  auto today = Today();
  // ASSERT, not EXPECT: a StatusOr that holds an error must not be dereferenced below.
  ASSERT_TRUE(today.ok()) << today.status();
  // 5000 - 1000, and 700 - 100 for the upload. Taking the midnight row as the base would give 2000
  // and 400.
  EXPECT_EQ(today->download, 4000u);
  EXPECT_EQ(today->upload, 600u);
}

TEST_F(TrafficSummaryTest, TotalsThatFellSinceTheBaseAreTodaysTraffic) {
  File(1000, 100, kMidnight - absl::Minutes(1));
  Memory(300, 150, kNow);
  auto today = Today();
  ASSERT_TRUE(today.ok()) << today.status();
  // 300 - 1000 is negative, so the current total 300 stands; the upload grew, 150 - 100.
  EXPECT_EQ(today->download, 300u);
  EXPECT_EQ(today->upload, 50u);  // each direction on its own
}

TEST_F(TrafficSummaryTest, WithOnlyTodaysCopiesTheOldestIsTheBase) {
  File(900, 90, kMidnight + absl::Hours(2));
  // Inserted second but earlier in time, so it is the base: 1000 - 400 = 600. Going by insertion
  // order would give 100.
  File(400, 40, kMidnight + absl::Hours(1));
  Memory(1000, 100, kNow);
  auto today = Today();
  ASSERT_TRUE(today.ok()) << today.status();
  EXPECT_EQ(today->download, 600u);
  EXPECT_EQ(today->upload, 60u);
}

// The search before midnight finds nothing, which leads on to the oldest row; that is missing too,
// and its error is the one reported.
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
  // Needed to get past the first read, so that the closed file database is what fails.
  Memory(1000, 100, kNow);
  ASSERT_TRUE(file()->Close().ok());
  EXPECT_EQ(Today().status(),
            absl::UnknownError("get yesterday's last record: data: database is closed"));
}

// Both tables are empty as well, yet the cancellation is reported, not a missing row.
TEST_F(TrafficSummaryTest, ACancelledCallKeepsItsCode) {
  common::ContextPtr cancelled = common::Context::WithCancel(ctx_);
  cancelled->Cancel();
  EXPECT_EQ(DailyTraffic(cancelled, memory(), file(), kNow, kZone).status(),
            absl::CancelledError("get today's last record: context canceled"));
  EXPECT_EQ(NetworkSpeed(cancelled, memory()).status(),
            absl::CancelledError("get lastest 2 record: context canceled"));
}

TEST_F(TrafficSummaryTest, SpeedIsTheGrowthBetweenTheTwoNewestRows) {
  struct Row {
    int64_t recv, sent;
    absl::Duration before_now;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    uint64_t down, up;
  };
  // Rows run oldest first, and the last is at kNow. First case: (2000 - 1000) / 0.5 s = 2000 down,
  // (750 - 500) / 0.5 s = 500 up. Second: 1000 / 3 gives 333, and 2 / 3 gives 0.
  const Case cases[] = {
      {"older rows play no part",
       {{0, 0, absl::Seconds(10)}, {1000, 500, absl::Milliseconds(500)}, {2000, 750, {}}},
       2000, 500},
      {"truncated toward zero", {{0, 0, absl::Seconds(3)}, {1000, 2, {}}}, 333, 0},
      {"totals that fell", {{5000, 5000, absl::Seconds(1)}, {300, 5000, {}}}, 0, 0},
      {"beyond the range", {{0, 0, absl::Nanoseconds(1)}, {int64_t{1} << 62, 0, {}}},
       UINT64_MAX, 0},
  };
  for (const Case& c : cases) {
    // The cases share one table, so it is emptied first. The cutoff lies after kNow because the
    // previous case left a row at exactly kNow.
    ASSERT_TRUE(memory()
                    ->DeleteBefore(ctx_, TrafficTable::kNetworkTrafficRecords,
                                   kNow + absl::Hours(1))
                    .ok());
    for (const Row& r : c.rows) Memory(r.recv, r.sent, kNow - r.before_now);
    auto speed = NetworkSpeed(ctx_, memory());
    ASSERT_TRUE(speed.ok()) << c.name << ": " << speed.status();
    EXPECT_EQ(speed->down, c.down) << c.name;
    EXPECT_EQ(speed->up, c.up) << c.name;
  }
}

TEST_F(TrafficSummaryTest, SpeedBeforeTwoRowsIsNone) {
  // The row is added after the checks, so the first pass sees an empty table and the second a
  // single row.
  for (int rows = 0; rows < 2; ++rows) {
    auto speed = NetworkSpeed(ctx_, memory());
    ASSERT_TRUE(speed.ok()) << speed.status();
    EXPECT_EQ(speed->down, 0u);
    EXPECT_EQ(speed->up, 0u);
    Memory(1000, 100, kNow);
  }
}

}  // namespace
}  // namespace orvald::monitor

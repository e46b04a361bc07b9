#include "orvald/internal/biz/monitor/irate.h"

#include "gtest/gtest.h"

namespace orvald::monitor {
namespace {

const absl::Time kT0 = absl::FromUnixSeconds(1'800'000'000);

TEST(IRateCalculatorTest, RatesBetweenConsecutiveTotals) {
  IRateCalculator rate;
  rate.Store({{kT0, 5000}});
  EXPECT_TRUE(rate.Poll().empty());  // the first point has nothing to compare with
  rate.Store({{kT0 + absl::Milliseconds(500), 6000}, {kT0 + absl::Seconds(2), 6000}});
  std::vector<Point> got = rate.Poll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Time, kT0 + absl::Milliseconds(500));
  EXPECT_EQ(got[0].Value, 2000.0f);
  EXPECT_EQ(got[1].Value, 0.0f);
  EXPECT_TRUE(rate.Poll().empty());  // polled points are gone
  // The last raw point outlives the poll: the next rate continues from it.
  rate.Store({{kT0 + absl::Seconds(4), 7000}});
  EXPECT_EQ(rate.Poll().at(0).Value, 500.0f);
}

TEST(IRateCalculatorTest, KeepsTheNewestThousand) {
  IRateCalculator rate;
  for (int i = 0; i <= 1001; ++i) rate.Store({{kT0 + absl::Seconds(i), 10.0f * i * i}});
  std::vector<Point> got = rate.Poll();  // 1001 rates were made
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.front().Time, kT0 + absl::Seconds(2));  // the rate at 1 s is gone
  EXPECT_EQ(got.front().Value, 30.0f);
  EXPECT_EQ(got.back().Time, kT0 + absl::Seconds(1001));
}

}  // namespace
}  // namespace orvald::monitor

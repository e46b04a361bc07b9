/*
 * Runs a table of readings through CpuTemperatureOf and checks both the mean and the names that
 * went into it. Several rows mix sensors of different rules, so a changed rule order or a rule
 * that matches too much shows up as another mean or name list.
 */
#include "orvald/internal/biz/monitor/cpu_sensors.h"

#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::monitor {
namespace {

using ::testing::ElementsAreArray;

TEST(CpuTemperatureOfTest, TheFirstRuleThatFindsASensorDecides) {
  struct Case {
    const char* name;
    std::map<std::string, double> readings;
    double celsius;
    std::vector<std::string> sensors;  // empty: no temperature
  };
  const Case cases[] = {
      {"the tdie rule comes first",
       {{"cpu tdie", 50}, {"k10temp Tdie", 70}, {"coretemp Package id 0", 90}},
       50,
       {"cpu tdie"}},
      {"AMD's Tdie beside its Tctl: Tdie wins",
       {{"k10temp Tctl", 60}, {"k10temp Tdie", 50}, {"nvme Composite", 30}},
       50,
       {"k10temp Tdie"}},
      {"AMD's Tctl alone", {{"k10temp Tctl", 61.5}, {"acpitz temp1", 20}}, 61.5, {"k10temp Tctl"}},
      {"zenpower", {{"zenpower Tdie", 44}}, 44, {"zenpower Tdie"}},
      {"Intel's two packages averaged, not its cores",
       {{"coretemp Package id 0", 40},
        {"coretemp Package id 1", 50},
        {"coretemp Core 0", 99}},
       45,
       {"coretemp Package id 0", "coretemp Package id 1"}},
      {"an ARM board's zone", {{"cpu_thermal temp1", 48.3}}, 48.3, {"cpu_thermal temp1"}},
      {"nothing that is a CPU", {{"nvme Composite", 35}, {"acpitz temp1", 27}}, 0, {}},
      {"no readings", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<CpuTemperature> got = CpuTemperatureOf(c.readings);
    // An empty list in the row marks the no-temperature case, whose celsius of 0 is then not
    // compared. A mismatch here ends the whole test, so the rows after it do not run.
    ASSERT_EQ(got.has_value(), !c.sensors.empty());
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->celsius, c.celsius);
    // Order counts in this match: the names must come in the map's key order.
    EXPECT_THAT(got->sensors, ElementsAreArray(c.sensors));
  }
}

}  // namespace
}  // namespace orvald::monitor

/*
 * Runs ParseSensorText over a table of sensor texts and compares the resulting map, flattened to
 * name and value pairs, with the expected list. The cases cover lines that are kept, lines that
 * are dropped and names that repeat; a null text has its own test, as it must give an empty map
 * and not crash.
 */
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelvix/hid/hid.h"

namespace kelvix::hid {
namespace {

using ::testing::ElementsAreArray;
using ::testing::Pair;

struct Case {
  const char* name;
  const char* unit;
  const char* text;
  std::vector<std::pair<std::string, std::string>> want;  // name, value text
};

class ParseSensorTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseSensorTextTest, Parses) {
  const Case& c = GetParam();
  const SensorMap map = ParseSensorText(c.unit, c.text);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [name, sensor] : map) {
    EXPECT_EQ(sensor.key, "") << name;
    EXPECT_EQ(sensor.type, "hid") << name;
    // std::get below would throw on another alternative, so the test stops here first.
    ASSERT_TRUE(std::holds_alternative<std::string>(sensor.value)) << name;
    got.emplace_back(name, std::get<std::string>(sensor.value));
  }
  // The comparison is ordered, so `want` has to list names in the map's key order.
  EXPECT_THAT(got, ElementsAreArray(c.want));
}

// A reading is dropped when its absolute value times 100 rounds to 0: 0.004 gives 0.4 and goes,
// while 0.006 gives 0.6, rounds to 1 and prints as 0.01.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSensorTextTest,
    ::testing::Values(
        Case{"Temperature", "°C", "PMU tdie1:45.123000\n", {{"PMU tdie1", "45.12 °C"}}},
        Case{"NegativeShownAbsolute", "A", "ibat:-1.500000\n", {{"ibat", "1.50 A"}}},
        Case{"TwoColonsSkipped", "V", "a:b:1.000000\nok:2.000000\n", {{"ok", "2.00 V"}}},
        Case{"NoColonSkipped", "V", "plain line\n", {}},
        Case{"RoundsToZeroSkipped", "A", "x:0.004000\n", {}},
        Case{"SmallKeptRoundedUp", "A", "x:0.006000\n", {{"x", "0.01 A"}}},
        Case{"NoReadingSkipped", "°C", "x:-127.000000\n", {}},
        Case{"ZeroSkipped", "°C", "x:0.000000\n", {}},
        Case{"NonNumberSkipped", "°C", "x:warm\ny:\n", {}},
        Case{"LastLineWithoutLineFeed", "V", "a:1.25", {{"a", "1.25 V"}}},
        Case{"LaterDuplicateWins", "°C", "dup:40.000000\nother:1.000000\ndup:50.000000\n",
             {{"dup", "50.00 °C"}, {"other", "1.00 °C"}}},
        Case{"Empty", "°C", "", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ParseSensorTextTest, NullTextIsEmpty) {
  EXPECT_TRUE(ParseSensorText("A", nullptr).empty());
}

}  // namespace
}  // namespace kelvix::hid

/*
 * Checks the line protocol text that the "influx" output writes to a string stream. The time stamp
 * comes from the system clock and cannot be compared literally, so the parameterized test splits
 * it off and checks that it lies between two clock readings. A separate test compares the stamps
 * of two lines of one group.
 */
#include <chrono>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kelvix/output/output.h"

namespace kelvix::output {
namespace {

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The name serves twice: as the sensor name in the output and, with other characters replaced, as
// the test name.
struct Case {
  const char* name;
  std::string group;
  Sensor sensor;
  std::string want;  // the line without " <time>\n"
};

class InfluxTest : public ::testing::TestWithParam<Case> {};

TEST_P(InfluxTest, PrintsOneLine) {
  const Case& c = GetParam();
  std::ostringstream out;
  const int64_t before = NowNanos();
  // All is used here because it takes the group name from the case, which ends up in the
  // sensortype tag.
  OutputFactory("influx", out)->All({{c.group, {{c.name, c.sensor}}}});
  const int64_t after = NowNanos();

  std::smatch match;
  const std::string text = out.str();
  // "." does not match a line feed, so a second line would fail the match. The first group is
  // greedy and runs up to the last blank, which leaves only the digits of the time for the second.
  ASSERT_TRUE(std::regex_match(text, match, std::regex("(.*) ([0-9]+)\n"))) << text;
  EXPECT_EQ(match[1], c.want);
  const int64_t time = std::stoll(match[2]);
  EXPECT_LE(before, time);
  EXPECT_LE(time, after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfluxTest,
    ::testing::Values(
        Case{"CPU Proximity 1", "Temperature", {"TC0P", std::string("45.2 °C"), "sp78"},
             "cpu_proximity_1,sensortype=temperature,unit=c,key=tc0p value=45.2"},
        Case{"Fan 1 Current Speed", "Fans", {"F0Ac", std::string(" 800 rpm"), "flt"},
             "fan_1_current_speed,sensortype=fans,unit=rpm,key=f0ac value=800"},
        Case{"Battery Power", "Battery", {"BATP", true, "flag"},
             "battery_power,sensortype=battery,unit=none,key=batp value=true"},
        Case{"Battery Count", "Battery", {"BNum", 2.0, "ui8"},
             "battery_count,sensortype=battery,unit=none,key=bnum value=2"},
        Case{"PMU tdie1", "Temperature", {"", std::string("45.25 °C"), "hid"},
             "pmu_tdie1,sensortype=temperature,unit=c value=45.25"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // Test names may hold only letters, digits and underscores, so "Fan 1 Current Speed" becomes
      // "Fan_1_Current_Speed".
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(InfluxTest, OneTimeStampPerGroup) {
  std::ostringstream out;
  OutputFactory("influx", out)->Voltage({{"a", {"", std::string("1.00 V"), "hid"}},
                                         {"b", {"", std::string("2.00 V"), "hid"}}});
  std::istringstream lines(out.str());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  // The last blank of each line stands before the time, so these substrings hold the stamps alone.
  EXPECT_EQ(first.substr(first.rfind(' ')), second.substr(second.rfind(' ')));
  EXPECT_EQ(first.substr(0, first.rfind(' ')), "a,sensortype=voltage,unit=v value=1.00");
}

}  // namespace
}  // namespace kelvix::output

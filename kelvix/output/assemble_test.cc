/*
 * Checks both merges with small hand-built maps in which some names occur on both sides and others
 * on one side only. Keys, types and value texts differ between the sides, so each assertion shows
 * which side an entry came from.
 */
#include <string>

#include <gtest/gtest.h>

#include "kelvix/output/assemble.h"

namespace kelvix::output {
namespace {

// Works only for sensors that hold a string; std::get throws for a flag or a number.
std::string Text(const Sensor& sensor) { return std::get<std::string>(sensor.value); }

TEST(AssembleTest, HidSensorReplacesSmcSensorOfTheSameName) {
  const SensorMap smc = {{"A", {"TA0P", std::string("1.0 °C"), "sp78"}},
                         {"B", {"TB0T", std::string("2.0 °C"), "sp78"}}};
  const SensorMap hid = {{"B", {"", std::string("3.00 °C"), "hid"}},
                         {"C", {"", std::string("4.00 °C"), "hid"}}};
  const SensorMap merged = MergeGroup(smc, hid);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged.at("A").key, "TA0P");
  // The empty key shows that the whole sensor was replaced, not just its value text.
  EXPECT_EQ(merged.at("B").key, "");
  EXPECT_EQ(merged.at("B").type, "hid");
  EXPECT_EQ(Text(merged.at("B")), "3.00 °C");
  EXPECT_EQ(Text(merged.at("C")), "4.00 °C");
}

TEST(AssembleTest, AllMergesOneLevelDownAndAddsMissingGroups) {
  // Temperature is in both maps, so A is overwritten and T added, giving 2 sensors. Battery is
  // only in the first map and Voltage only in the second, which makes 3 groups.
  const GroupMap smc = {{"Battery", {{"Battery Power", {"BATP", true, "flag"}}}},
                        {"Temperature", {{"A", {"TA0P", std::string("1.0 °C"), "sp78"}}}}};
  const GroupMap hid = {{"Temperature", {{"A", {"", std::string("5.00 °C"), "hid"}},
                                         {"T", {"", std::string("6.00 °C"), "hid"}}}},
                        {"Voltage", {{"V", {"", std::string("1.00 V"), "hid"}}}}};
  const GroupMap merged = MergeAll(smc, hid);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged.at("Battery").size(), 1u);
  EXPECT_EQ(Text(merged.at("Temperature").at("A")), "5.00 °C");
  EXPECT_EQ(merged.at("Temperature").size(), 2u);
  EXPECT_EQ(merged.at("Voltage").size(), 1u);
}

}  // namespace
}  // namespace kelvix::output

/*
 * Tests the two parsers on literal text, then the two readers end to end against fake tools and a
 * fake kernel tree. The fixture writes shell scripts named after the tools into a temporary bin
 * folder that leads PATH, and Kernel builds a power_supply folder in the same tree. A test thus
 * chooses its source by what it creates: with no system_profiler script the kernel path runs, and
 * none_ stands for a machine whose kernel lists no battery. Failures are compared by their exact
 * message, so the wording is part of what is checked.
 */
#include "orvald/internal/biz/monitor/battery.h"

#include <sys/stat.h>

#include <map>
#include <string>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace orvald::monitor {
namespace {

// What system_profiler SPPowerDataType prints on a laptop (trimmed).
constexpr char kProfiler[] = R"(Power:

    Battery Information:

      Model Information:
          Device Name: bq40z651
          Firmware Version: 1002
      Charge Information:
          Fully Charged: Yes
          State of Charge (%): 100
      Health Information:
          Cycle Count: 123
          Condition: Normal
          Maximum Capacity: 89%

    AC Charger Information:

      Connected: Yes
)";

// What "ioreg -rn AppleSmartBattery | grep -i capacity" prints. The nested records carry
// figures that would not parse as one value; their lines must be skipped.
constexpr char kIoreg[] = R"(      "AppleRawCurrentCapacity" = 5120
      "AppleRawMaxCapacity" = 5386
      "MaxCapacity" = 100
      "CurrentCapacity" = 95
      "LegacyBatteryInfo" = {"Amperage"=0,"Capacity"=5386,"Current"=5120}
      "DesignCapacity" = 6075
      "BatteryData" = {"DesignCapacity"=6075,"AppleRawMaxCapacity"=5386}
      "FedDetails" = ({"FedDesignCapacity"=0})
)";

// The indentation of the sample does not matter, as names are matched anywhere in a line. "State
// of Charge (%): 100" holds none of the names, so the capacity is 89 and not 100.
TEST(ParsePowerDataTest, ReadsCycleCountCapacityAndBattery) {
  auto data = ParsePowerData(kProfiler);
  ASSERT_TRUE(data.ok()) << data.status();
  EXPECT_TRUE(data->battery_present);
  EXPECT_EQ(data->cycle_count, 123);
  EXPECT_EQ(data->maximum_capacity, 89.0);
}

TEST(ParsePowerDataTest, MissingMaximumCapacityStaysZero) {
  auto data = ParsePowerData("Battery Information:\n  Cycle Count: 7\n");
  ASSERT_TRUE(data.ok()) << data.status();
  EXPECT_TRUE(data->battery_present);
  EXPECT_EQ(data->maximum_capacity, 0.0);
}

// A missing battery is not a parse error: the parser succeeds with the flag unset, and
// ReadBatteryHealth turns that into the failure.
TEST(ParsePowerDataTest, NoBatteryInformationMeansNoBattery) {
  auto data = ParsePowerData("Power:\n  AC Charger Information:\n    Connected: Yes\n");
  ASSERT_TRUE(data.ok()) << data.status();
  EXPECT_FALSE(data->battery_present);
}

TEST(ParsePowerDataTest, ValueEndsAtTheNextColonAndPercentSignsGo) {
  // The first value is cut to "12" at the second colon. The other is cut to "% 8%7.5 %", loses its
  // three percent signs and is trimmed to "87.5".
  auto data = ParsePowerData("Cycle Count: 12 :later\nMaximum Capacity: % 8%7.5 % :x\n");
  ASSERT_TRUE(data.ok()) << data.status();
  EXPECT_EQ(data->cycle_count, 12);
  EXPECT_EQ(data->maximum_capacity, 87.5);
}

TEST(ParsePowerDataTest, ALaterLineOverwrites) {
  auto data = ParsePowerData("Cycle Count: 1\nMaximum Capacity: 90%\nCycle Count: 2\n"
                             "Maximum Capacity: 80%\n");
  ASSERT_TRUE(data.ok()) << data.status();
  EXPECT_EQ(data->cycle_count, 2);
  EXPECT_EQ(data->maximum_capacity, 80.0);
}

TEST(ParsePowerDataTest, ALineWithoutColonIsSkipped) {
  // The line "Cycle Count 9" neither replaces the 5 read before it nor fails the reading.
  auto data = ParsePowerData("Cycle Count: 5\nCycle Count 9\nMaximum Capacity 70%\n");
  ASSERT_TRUE(data.ok()) << data.status();
  EXPECT_EQ(data->cycle_count, 5);
  EXPECT_EQ(data->maximum_capacity, 0.0);
}

TEST(ParsePowerDataTest, ABadNumberFailsTheReading) {
  EXPECT_EQ(ParsePowerData("Battery Information:\nCycle Count: many\n").status(),
            absl::UnknownError("parse cycle count \"many\": not a decimal integer"));
  EXPECT_EQ(ParsePowerData("Cycle Count: 1.5\n").status(),
            absl::UnknownError("parse cycle count \"1.5\": not a decimal integer"));
  EXPECT_EQ(ParsePowerData("Maximum Capacity: high %\n").status(),
            absl::UnknownError("parse maximum capacity \"high\": not a number"));
}

TEST(ParseBatteryCapacityTest, ReadsDesignAndRawMaxSkippingNestedRecords) {
  // The line "MaxCapacity" = 100 does not contain the longer name AppleRawMaxCapacity, so it
  // cannot overwrite 5386.
  auto capacity = ParseBatteryCapacity(kIoreg);
  ASSERT_TRUE(capacity.ok()) << capacity.status();
  EXPECT_EQ(capacity->initial_mah, 6075);
  EXPECT_EQ(capacity->current_mah, 5386);
}

TEST(ParseBatteryCapacityTest, ALineWithoutEqualsIsSkipped) {
  auto capacity = ParseBatteryCapacity("\"DesignCapacity\" 6075\n\"AppleRawMaxCapacity\" = 10\n");
  ASSERT_TRUE(capacity.ok()) << capacity.status();
  EXPECT_EQ(capacity->initial_mah, 0);
  EXPECT_EQ(capacity->current_mah, 10);
}

TEST(ParseBatteryCapacityTest, ABadNumberFailsTheReading) {
  EXPECT_EQ(ParseBatteryCapacity("\"DesignCapacity\" = 60x\n").status(),
            absl::UnknownError("parse design capacity \"60x\": not a decimal integer"));
  // With the equals sign present, an empty value counts as a bad number; only a line without the
  // sign is skipped.
  EXPECT_EQ(ParseBatteryCapacity("\"AppleRawMaxCapacity\" = \n").status(),
            absl::UnknownError("parse raw max capacity \"\": not a decimal integer"));
}

// The two tools as scripts in a folder of their own, first on PATH; sh, cat and grep come
// from the system.
class ReadBatteryHealthTest : public ::testing::Test {
 protected:
  void Tool(const std::string& name, const std::string& output) {
    // The quoted 'EOF' keeps the shell from expanding anything in `output`, which must end in a
    // newline so that the closing EOF stands on a line of its own.
    tree_.Text("bin/" + name, "#!/bin/sh\ncat <<'EOF'\n" + output + "EOF\n");
    ASSERT_EQ(chmod(tree_.Path("bin/" + name).c_str(), 0755), 0);
  }

  // A power-supply class with `files` (below class/power_supply) and its sys root.
  platform::power::PowerSupplies Kernel(const std::map<std::string, std::string>& files) {
    // Files are only added or rewritten, so a second call in one test builds on the tree left by
    // the first.
    tree_.Dir("sys/class/power_supply");
    for (const auto& [file, text] : files) {
      tree_.Text("sys/class/power_supply/" + file, text + "\n");
    }
    return platform::power::PowerSupplies(tree_.Path("sys"));
  }

  // tree_ must be declared before path_, whose initializer asks it for the bin folder.
  common::testing::TempTree tree_;
  common::testing::ScopedEnv path_{"PATH", tree_.Path("bin") + ":/usr/bin:/bin"};
  platform::power::PowerSupplies none_{"/nonexistent"};
};

TEST_F(ReadBatteryHealthTest, CombinesBothTools) {
  Tool("system_profiler", "Battery Information:\n  Cycle Count: 321\n  Maximum Capacity: 89.7%\n");
  Tool("ioreg", kIoreg);
  auto health = ReadBatteryHealth(none_);
  ASSERT_TRUE(health.ok()) << health.status();
  EXPECT_TRUE(health->battery_detected);
  // 89.7 is cut to 89, not rounded. It comes from Maximum Capacity, since the two mAh figures
  // would give 538600 / 6075, which is cut to 88.
  EXPECT_EQ(health->health_in_percent, 89u);
  EXPECT_EQ(health->initial_capacity_in_mah, 6075u);
  EXPECT_EQ(health->current_capacity_in_mah, 5386u);
  EXPECT_EQ(health->cycle_count, 321u);
}

TEST_F(ReadBatteryHealthTest, NoBatteryFailsTheCall) {
  Tool("system_profiler", "Power:\n  AC Charger Information:\n");
  EXPECT_EQ(ReadBatteryHealth(none_).status(), absl::UnknownError("battery not detected"));
}

TEST_F(ReadBatteryHealthTest, GrepFindingNothingIsAFailure) {
  Tool("system_profiler", kProfiler);
  // The output has no "capacity" in it, so grep exits with 1 and the ioreg parser is not reached.
  Tool("ioreg", "  \"Voltage\" = 12707\n");
  EXPECT_EQ(ReadBatteryHealth(none_).status(), absl::UnknownError("exit status 1"));
}

// Without the tools the kernel answers, and it is not asked while the tools are there.
TEST_F(ReadBatteryHealthTest, WithoutTheToolsTheKernelAnswers) {
  // The kernel's charge files count in microampere-hours: 4270000 becomes 4270 mAh, and 427000 /
  // 5000 = 85.4 is cut to 85.
  const platform::power::PowerSupplies kernel = Kernel({{"BAT0/type", "Battery"},
                                                        {"BAT0/charge_full", "4270000"},
                                                        {"BAT0/charge_full_design", "5000000"},
                                                        {"BAT0/cycle_count", "77"}});
  auto health = ReadBatteryHealth(kernel);
  ASSERT_TRUE(health.ok()) << health.status();
  EXPECT_TRUE(health->battery_detected);
  EXPECT_EQ(health->health_in_percent, 85u);
  EXPECT_EQ(health->initial_capacity_in_mah, 5000u);
  EXPECT_EQ(health->current_capacity_in_mah, 4270u);
  EXPECT_EQ(health->cycle_count, 77u);

  EXPECT_EQ(ReadBatteryHealth(none_).status(), absl::UnknownError("battery not detected"));

  // The kernel tree still has its battery, but a system_profiler that runs and reports none
  // settles the answer.
  Tool("system_profiler", "Power:\n  AC Charger Information:\n");
  EXPECT_EQ(ReadBatteryHealth(kernel).status(), absl::UnknownError("battery not detected"));
}

TEST_F(ReadBatteryHealthTest, TheLevelComesFromTheKernelOnly) {
  const std::string unsupported = "battery level is not supported on this platform";
  EXPECT_EQ(ReadBatteryLevel(none_).status().message(), unsupported);
  // The battery without a capacity file comes first, since the next Kernel call adds that file to
  // the same tree.
  EXPECT_EQ(ReadBatteryLevel(Kernel({{"BAT0/type", "Battery"}})).status().message(),
            unsupported);
  auto level = ReadBatteryLevel(Kernel({{"BAT0/type", "Battery"}, {"BAT0/capacity", "64"}}));
  ASSERT_TRUE(level.ok()) << level.status();
  EXPECT_EQ(*level, 64.0);
}

}  // namespace
}  // namespace orvald::monitor

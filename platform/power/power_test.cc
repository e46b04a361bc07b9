/*
 * Checks how the battery figures are read from a sys tree, using small text files in a temporary
 * folder in place of the kernel's. Root() lays out the files, PowerSupplies is pointed at the
 * folder it returns, and FirstBattery() is compared with a Battery written out by hand. The tests
 * keep three outcomes apart: a battery, no battery (still an OK status), and an error for text
 * that does not parse.
 */
#include "platform/power/power.h"

#include <map>
#include <optional>
#include <string>

#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace platform::power {
namespace {

using Files = std::map<std::string, std::string>;  // file below the sys root -> its text

// A sys root holding `files`; the kernel ends every value with a line feed.
std::string Root(common::testing::TempTree& tree, const Files& files) {
  // Made on its own so that the folder exists even when `files` is empty.
  tree.Dir("sys/class/power_supply");
  for (const auto& [file, text] : files) tree.Text("sys/class/power_supply/" + file, text + "\n");
  return tree.Path("sys");
}

TEST(PowerSuppliesTest, TheFirstPresentBattery) {
  struct Case {
    const char* name;
    Files files;
    std::optional<Battery> want;  // nothing: no battery
  };
  const Files ac = {{"AC/type", "Mains"}, {"AC/online", "1"}};
  // Worked figures: a charge is divided by 1000, so 4500000 gives 4500 mAh; an energy is also
  // divided by the design voltage, so 45600000 * 1000 / 11400000 gives 4000 mAh. In the capped
  // case that product would not fit in 64 bits, and the negative charge comes out as 0.
  const Case cases[] = {
      {"charge-based",
       {{"AC/type", "Mains"},
        {"BAT0/type", "Battery"},
        {"BAT0/present", "1"},
        {"BAT0/capacity", "87"},
        {"BAT0/charge_full", "4500000"},
        {"BAT0/charge_full_design", "5000000"},
        {"BAT0/cycle_count", "312"}},
       Battery{"BAT0", 87, 4500, 5000, 312}},
      {"energy-based, mAh from the design voltage",
       {{"BAT1/type", "Battery"},
        {"BAT1/capacity", "40"},
        {"BAT1/energy_full", "45600000"},
        {"BAT1/energy_full_design", "57000000"},
        {"BAT1/voltage_min_design", "11400000"},
        {"BAT1/cycle_count", "0"}},
       Battery{"BAT1", 40, 4000, 5000, 0}},
      {"no cycle count, no level",
       {{"BAT0/type", "Battery"},
        {"BAT0/charge_full", "3000000"},
        {"BAT0/charge_full_design", "3000000"}},
       Battery{"BAT0", std::nullopt, 3000, 3000, 0}},
      {"a battery that is not present is passed over",
       {{"BAT0/type", "Battery"},
        {"BAT0/present", "0"},
        {"BAT1/type", "Battery"},
        {"BAT1/present", "1"},
        {"BAT1/charge_full", "1000"},
        {"BAT1/charge_full_design", "2000"}},
       Battery{"BAT1", std::nullopt, 1, 2, 0}},
      {"figures no battery has are capped, not overflowed",
       {{"BAT0/type", "Battery"},
        {"BAT0/energy_full", "9223372036854775807"},
        {"BAT0/voltage_min_design", "1"},
        {"BAT0/charge_full_design", "-5000"}},
       Battery{"BAT0", std::nullopt, 1'000'000'000'000, 0, 0}},
      {"no battery", ac, std::nullopt},
      {"a battery not present is no battery", {{"BAT0/type", "Battery"}, {"BAT0/present", "0"}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so that one case's BAT0 is not found by the next.
    common::testing::TempTree tree;
    absl::StatusOr<std::optional<Battery>> got = PowerSupplies(Root(tree, c.files)).FirstBattery();
    ASSERT_TRUE(got.ok()) << got.status();
    // Must stop the test on a mismatch: **got below may only be reached when a battery is there.
    ASSERT_EQ(got->has_value(), c.want.has_value());
    if (!c.want) continue;
    const Battery& b = **got;
    EXPECT_EQ(b.name, c.want->name);
    // Both sides are optional here, so a missing level matches only nullopt and not 0.
    EXPECT_EQ(b.level_percent, c.want->level_percent);
    EXPECT_EQ(b.full_mah, c.want->full_mah);
    EXPECT_EQ(b.design_mah, c.want->design_mah);
    EXPECT_EQ(b.cycle_count, c.want->cycle_count);
  }
}

// Builds the tree without Root(), which would create class/power_supply; the absent folder must
// give an OK status with no battery.
TEST(PowerSuppliesTest, NoPowerSupplyClassIsNoBattery) {
  common::testing::TempTree tree;
  tree.Dir("sys");
  absl::StatusOr<std::optional<Battery>> got = PowerSupplies(tree.Path("sys")).FirstBattery();
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_FALSE(got->has_value());
}

TEST(PowerSuppliesTest, JunkInAValueNamesTheFile) {
  common::testing::TempTree tree;
  const std::string root = Root(tree, {{"BAT0/type", "Battery"},
                                       {"BAT0/charge_full", "12x"},
                                       {"BAT0/charge_full_design", "5000000"}});
  absl::StatusOr<std::optional<Battery>> got = PowerSupplies(root).FirstBattery();
  // The value is quoted without its line feed, and its leading digits do not make it pass. Had the
  // parse succeeded, the message would be empty and this would fail too.
  EXPECT_EQ(got.status().message(),
            "parse " + root + "/class/power_supply/BAT0/charge_full \"12x\": not a decimal integer");
}

}  // namespace
}  // namespace platform::power

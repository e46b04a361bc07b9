// The readers against a hwmon fixture tree, through the event system stand-in.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "kelvix/hid/hid.h"
#include "platform/iokit/iokit.h"

namespace kelvix::hid {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class HidReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("hwmon-" + std::to_string(getpid()));
    fs::remove_all(root_);
    // hwmon0: a chip with a labelled and an unlabelled temperature, a current and a voltage.
    Write(root_ / "hwmon0/name", "PMU\n");
    Write(root_ / "hwmon0/temp1_input", "45123\n");
    Write(root_ / "hwmon0/temp1_label", "tdie1\n");
    Write(root_ / "hwmon0/temp2_input", "-127000\n");
    Write(root_ / "hwmon0/curr1_input", "-1500\n");
    Write(root_ / "hwmon0/in1_input", "12000\n");
    // hwmon1: no name file, so its service has no product name.
    Write(root_ / "hwmon1/temp1_input", "30000\n");
    setenv("IOKIT_HWMON_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("IOKIT_HWMON_ROOT");
    fs::remove_all(root_);
  }

  fs::path root_;
};

std::string Take(char* text) {
  std::string copy = text;
  std::free(text);
  return copy;
}

TEST_F(HidReadersTest, TextsPairNamesAndValuesAndReleaseEverything) {
  const int64_t live = iokit::testing::LiveObjects();
  EXPECT_EQ(Take(getThermals()), "PMU tdie1:45.123000\nPMU temp2:-127.000000\nnoname:30.000000\n");
  EXPECT_EQ(Take(getCurrents()), "PMU curr1:-1.500000\n");
  EXPECT_EQ(Take(getVoltages()), "PMU in1:12.000000\n");
  EXPECT_EQ(iokit::testing::LiveObjects(), live);
}

TEST_F(HidReadersTest, GroupsHoldThePlausibleSensors) {
  const GroupMap groups = GetAll();
  ASSERT_EQ(groups.size(), 3u);
  const SensorMap& temp = groups.at("Temperature");
  ASSERT_EQ(temp.size(), 2u);
  EXPECT_EQ(std::get<std::string>(temp.at("PMU tdie1").value), "45.12 °C");
  EXPECT_EQ(std::get<std::string>(temp.at("noname").value), "30.00 °C");
  EXPECT_EQ(std::get<std::string>(groups.at("Current").at("PMU curr1").value), "1.50 A");
  EXPECT_EQ(std::get<std::string>(groups.at("Voltage").at("PMU in1").value), "12.00 V");
}

TEST_F(HidReadersTest, NoServicesGiveEmptyTexts) {
  setenv("IOKIT_HWMON_ROOT", (root_ / "missing").c_str(), 1);
  EXPECT_EQ(Take(getThermals()), "");
  EXPECT_TRUE(GetAll().at("Voltage").empty());
}

}  // namespace
}  // namespace kelvix::hid

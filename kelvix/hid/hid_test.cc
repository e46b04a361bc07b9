// The readers against a hwmon fixture tree, through the event system stand-in.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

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

// A file of the fixture tree; a path ending in "/" is a folder, which cannot be read as a
// file: an input there gives no reading.
struct File {
  std::string path;
  std::string text;
};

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

// What the event system may not hand over: a "Product" (a chip without a name), an event (an
// input that cannot be read), a text pointer (a name longer than 15 bytes or not ASCII) or a
// service list (no chip). Names are copied out, a missing reading reads 0, and every object
// taken is released once.
TEST_F(HidReadersTest, ServicesWithoutNameEventTextPointerOrList) {
  struct Case {
    const char* what;
    std::vector<File> files;
    std::string thermals, currents, voltages;
  };
  const Case cases[] = {
      {"names without a pointer",
       {{"hwmon0/name", "coretemp\n"},
        {"hwmon0/temp1_input", "41250\n"},
        {"hwmon0/temp1_label", "Package id 0\n"},
        {"hwmon1/name", "ec\n"},
        {"hwmon1/temp1_input", "30000\n"},
        {"hwmon1/temp1_label", "Sonde °1\n"},
        {"hwmon1/curr1_input", "900\n"},
        {"hwmon1/curr1_label", "Entrée secteur\n"}},
       "coretemp Package id 0:41.250000\nec Sonde °1:30.000000\n",
       "ec Entrée secteur:0.900000\n",
       ""},
      {"no name, no event",
       {{"hwmon0/temp1_input", "50000\n"},
        {"hwmon0/in1_input", "12000\n"},
        {"hwmon1/name", "PMU\n"},
        {"hwmon1/temp1_input/", ""},
        {"hwmon1/temp2_input", "45000\n"},
        {"hwmon1/curr1_input/", ""}},
       "noname:50.000000\nPMU temp1:0.000000\nPMU temp2:45.000000\n",
       "PMU curr1:0.000000\n",
       "noname:12.000000\n"},
      {"no chip", {{"README", "not a chip\n"}}, "", "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = root_ / ("case" + std::to_string(n++));
    for (const File& f : c.files) {
      if (f.path.ends_with('/')) {
        fs::create_directories(root / f.path);
      } else {
        Write(root / f.path, f.text);
      }
    }
    setenv("IOKIT_HWMON_ROOT", root.c_str(), 1);
    const int64_t live = iokit::testing::LiveObjects();
    EXPECT_EQ(Take(getThermals()), c.thermals);
    EXPECT_EQ(Take(getCurrents()), c.currents);
    EXPECT_EQ(Take(getVoltages()), c.voltages);
    EXPECT_EQ(iokit::testing::LiveObjects(), live);
  }
}

TEST_F(HidReadersTest, NoServicesGiveEmptyTexts) {
  setenv("IOKIT_HWMON_ROOT", (root_ / "missing").c_str(), 1);
  EXPECT_EQ(Take(getThermals()), "");
  EXPECT_TRUE(GetAll().at("Voltage").empty());
}

}  // namespace
}  // namespace kelvix::hid

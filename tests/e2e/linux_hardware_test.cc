// The daemon on a Linux machine without the macOS tools: the CPU temperature from the sensors
// the kernel's drivers name, read through the sensor tool from fixture hwmon trees, and the
// battery from a fixture power-supply class.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "common/testing/eventually.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "grpcpp/grpcpp.h"
#include "gtest/gtest.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using common::testing::TempTree;
using ::testing::ElementsAreArray;
namespace v1 = orvald::v1;

// chip name -> its channels' labels and readings (millidegrees)
using Chips = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;
using Files = std::map<std::string, std::string>;  // below class/power_supply -> text

// A daemon whose sensor tool reads `chips` and whose kernel has the supplies `power`; no
// battery tools on its PATH.
std::unique_ptr<Daemon> Start(TempTree& tree, const Chips& chips, const Files& power) {
  // Numbers the chip directories in the map's sorted order, not the order written in the case:
  // with coretemp and nvme, coretemp becomes hwmon0 and nvme hwmon1.
  int n = 0;
  tree.Dir("hwmon");
  for (const auto& [chip, channels] : chips) {
    const std::string dir = absl::StrCat("hwmon/hwmon", n++);
    tree.Text(dir + "/name", chip + "\n");
    // Channel files count from 1 while the vector counts from 0, so channels[0] becomes
    // temp1_label and temp1_input. Label and reading share the number, which is what pairs them.
    for (size_t i = 0; i < channels.size(); ++i) {
      tree.Text(absl::StrCat(dir, "/temp", i + 1, "_label"), channels[i].first + "\n");
      tree.Text(absl::StrCat(dir, "/temp", i + 1, "_input"), channels[i].second + "\n");
    }
  }
  // Made even when `power` is empty, so a machine without supplies has an empty class directory
  // rather than a missing one.
  tree.Dir("sys/class/power_supply");
  for (const auto& [file, text] : power) tree.Text("sys/class/power_supply/" + file, text + "\n");
  // The daemon is handed paths into `tree`, so the caller must keep the tree alive for as long as
  // the daemon runs.
  return std::make_unique<Daemon>(
      Config("127.0.0.1:0"), std::vector<std::string>{},
      std::vector<std::string>{"IOKIT_HWMON_ROOT=" + tree.Path("hwmon"),
                               "ORVALD_SYS_ROOT=" + tree.Path("sys"),
                               "PATH=" + tree.Path("no-tools") + ":/usr/bin:/bin"});
}

// The temperature once the sensor tool has run (it runs every 2 s).
grpc::Status Temperature(v1::Monitor::Stub& stub, v1::GetCPUTemperatureResponse* r) {
  grpc::Status s;
  // Any error is retried every 100 ms, not just a missing reading. The wait's own result is not
  // needed: `s` keeps the last attempt's status, so on a timeout the caller gets the last error.
  common::testing::Eventually(
      [&] { return (s = stub.GetCPUTemperature(CallContext().get(), {}, r)).ok(); },
      common::testing::kPatience, absl::Milliseconds(100));
  return s;
}

TEST(LinuxHardwareTest, TheCpuTemperatureFromTheDriversSensors) {
  struct Case {
    const char* name;
    Chips chips;
    float celsius;
    std::vector<std::string> sensors;
  };
  // In the first case (40000 + 50000) / 2 = 45000 millidegrees, hence 45; counting Core 0 as well
  // would give 60. In the last, Tdie alone gives 60, where averaging it with Tctl would give 65.
  const Case cases[] = {
      {"Intel: two packages averaged",
       {{"coretemp", {{"Package id 0", "40000"}, {"Core 0", "90000"}, {"Package id 1", "50000"}}},
        {"nvme", {{"Composite", "30000"}}}},
       45,
       {"coretemp Package id 0", "coretemp Package id 1"}},
      {"AMD: Tctl alone", {{"k10temp", {{"Tctl", "61500"}}}}, 61.5, {"k10temp Tctl"}},
      {"AMD: Tdie beside Tctl", {{"k10temp", {{"Tctl", "70000"}, {"Tdie", "60000"}}}}, 60,
       {"k10temp Tdie"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own tree and daemon, so no reading carries over. The tree is declared
    // first and so is destroyed after the daemon that reads it.
    TempTree tree;
    std::unique_ptr<Daemon> daemon = Start(tree, c.chips, {});
    ASSERT_NE(daemon->Address(), "") << daemon->process().Stderr();
    auto stub = v1::Monitor::NewStub(daemon->Channel());
    v1::GetCPUTemperatureResponse r;
    ASSERT_TRUE(Temperature(*stub, &r).ok());
    EXPECT_FLOAT_EQ(r.temperature_in_celsius(), c.celsius);
    // Compares order as well as content, so the sensors must come back in channel order.
    EXPECT_THAT(r.sensors(), ElementsAreArray(c.sensors));
  }
}

TEST(LinuxHardwareTest, TheBatteryFromTheKernel) {
  TempTree tree;
  std::unique_ptr<Daemon> daemon = Start(tree, {},
                                         {{"AC/type", "Mains"},
                                          {"BAT0/type", "Battery"},
                                          {"BAT0/present", "1"},
                                          {"BAT0/capacity", "76"},
                                          {"BAT0/energy_full", "45600000"},
                                          {"BAT0/energy_full_design", "57000000"},
                                          {"BAT0/voltage_min_design", "11400000"},
                                          {"BAT0/cycle_count", "214"}});
  ASSERT_NE(daemon->Address(), "") << daemon->process().Stderr();
  auto stub = v1::Monitor::NewStub(daemon->Channel());
  v1::GetBatteryHealthResponse health;
  ASSERT_TRUE(stub->GetBatteryHealth(CallContext().get(), {}, &health).ok());
  EXPECT_TRUE(health.battery_detected());
  // Full energy over design energy: 45600000 / 57000000 = 0.8, so 80 percent.
  EXPECT_EQ(health.health_in_percent(), 80u);
  // The kernel gives energy in µWh and voltage in µV, so charge is their quotient: 57000000 /
  // 11400000 = 5 Ah, or 5000 mAh. The current capacity follows likewise: 45600000 / 11400000 = 4
  // Ah.
  EXPECT_EQ(health.initial_capacity_in_mah(), 5000u);
  EXPECT_EQ(health.current_capacity_in_mah(), 4000u);
  EXPECT_EQ(health.cycle_count(), 214u);
  v1::GetBatteryLevelResponse level;
  ASSERT_TRUE(stub->GetBatteryLevel(CallContext().get(), {}, &level).ok());
  EXPECT_TRUE(level.battery_detected());
  EXPECT_EQ(level.level_in_percent(), 76.0f);
}

}  // namespace
}  // namespace e2e

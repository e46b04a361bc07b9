/*
 * Runs HidClient against a temporary hwmon tree and checks names, values, order and object counts.
 * IOKIT_HWMON_ROOT is read again at each listing of services, so a test can point it elsewhere
 * after SetUp.
 */
#include "platform/iokit/hid_client.h"

#include <cstdint>
#include <cstdlib>

#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/iokit/iokit.h"

namespace iokit {
namespace {

using common::testing::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HidClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two temperatures named by label, a current and a voltage; then a chip without a name
    // file and with a reading that cannot be taken.
    tree_.Text("hwmon/hwmon0/name", "PMU\n");
    tree_.Text("hwmon/hwmon0/temp1_input", "41250\n");
    tree_.Text("hwmon/hwmon0/temp1_label", "tdie1\n");
    tree_.Text("hwmon/hwmon0/temp2_input", "41260\n");
    tree_.Text("hwmon/hwmon0/temp2_label", "tdie2\n");
    tree_.Text("hwmon/hwmon0/curr1_input", "900\n");
    tree_.Text("hwmon/hwmon0/in1_input", "-12000\n");
    tree_.Text("hwmon/hwmon1/temp1_input", "-5000\n");
    // A folder under an input file's name is still listed as a service, but reading it fails, so
    // it gives no event.
    tree_.Dir("hwmon/hwmon1/temp2_input");
    setenv("IOKIT_HWMON_ROOT", tree_.Path("hwmon").c_str(), 1);
  }
  void TearDown() override { unsetenv("IOKIT_HWMON_ROOT"); }

  TempTree tree_;
};

TEST_F(HidClientTest, NamesAndReadingsOfEachKindInServiceOrder) {
  const HidClient temperatures(kHidTemperature);
  EXPECT_THAT(temperatures.ProductNames(),
              ElementsAre("PMU tdie1", "PMU tdie2", "noname", "noname"));
  // Temperatures are divided by 1000, so 41250 gives 41.25; the last 0.0 stands for the folder
  // that cannot be read.
  EXPECT_THAT(temperatures.Readings(), ElementsAre(41.25, 41.26, -5.0, 0.0));
  const HidClient currents(kHidCurrent);
  // There is no curr1_label, so the file stem completes the name.
  EXPECT_THAT(currents.ProductNames(), ElementsAre("PMU curr1"));
  EXPECT_THAT(currents.Readings(), ElementsAre(900.0));
  const HidClient voltages(kHidVoltage);
  EXPECT_THAT(voltages.ProductNames(), ElementsAre("PMU in1"));
  EXPECT_THAT(voltages.Readings(), ElementsAre(-12000.0));
}

TEST_F(HidClientTest, NoServicesGiveNothing) {
  // A missing root lists no chips, so the service array is null and no visitor runs.
  setenv("IOKIT_HWMON_ROOT", tree_.Path("missing").c_str(), 1);
  const HidClient temperatures(kHidTemperature);
  EXPECT_THAT(temperatures.ProductNames(), IsEmpty());
  EXPECT_THAT(temperatures.Readings(), IsEmpty());
}

TEST_F(HidClientTest, RepeatedCyclesKeepNoObjects) {
  const int64_t live_at_start = testing::LiveObjects();
  {
    const HidClient sensors(kHidTemperature);
    (void)sensors.ProductNames();
    // Taken while the client still holds its criteria objects, so the loop is measured against
    // them and not against the start.
    const int64_t live_after_header = testing::LiveObjects();
    for (int cycle = 0; cycle < 200; ++cycle) (void)sensors.Readings();
    EXPECT_EQ(testing::LiveObjects(), live_after_header);
  }
  // The inner block has ended, so the client's criteria must be gone as well.
  EXPECT_EQ(testing::LiveObjects(), live_at_start);
}

}  // namespace
}  // namespace iokit

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/iokit/hid_client.h"
#include "tests/e2e/daemon_process.h"
#include "thermdump/dump.h"

namespace thermdump {
namespace {

using common::testing::TempTree;
using ::testing::Each;
using ::testing::SizeIs;

// Two temperature sensors named by label, and a current channel that is not a temperature.
void BuildTwoSensors(TempTree& tree) {
  tree.Text("hwmon/hwmon0/name", "PMU\n");
  tree.Text("hwmon/hwmon0/temp1_input", "41250\n");
  tree.Text("hwmon/hwmon0/temp1_label", "tdie1\n");
  tree.Text("hwmon/hwmon0/temp2_input", "41260\n");
  tree.Text("hwmon/hwmon0/temp2_label", "tdie2\n");
  tree.Text("hwmon/hwmon0/curr1_input", "900\n");
}

// The complete lines of `text`, without their line feeds.
std::vector<std::string> CompleteLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Runs thermdump with IOKIT_HWMON_ROOT=`root` until it has printed `count` lines (or 20 s have
// passed), then ends it with SIGTERM. The lines come back without their line feeds.
std::vector<std::string> RunThermdump(const std::string& root, size_t count) {
  e2e::ChildProcess child({THERMDUMP_BIN}, root, {"IOKIT_HWMON_ROOT=" + root});
  std::vector<std::string> lines;
  for (int waited_ms = 0; waited_ms < 20000; waited_ms += 50) {
    lines = CompleteLines(child.Stdout());
    if (lines.size() >= count) break;
    usleep(50 * 1000);
  }
  child.Signal(SIGTERM);
  // No exit path of its own: the signal ends it.
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
  if (lines.size() > count) lines.resize(count);
  EXPECT_THAT(lines, SizeIs(count)) << "output: " << child.Stdout();
  return lines;
}

TEST(ThermdumpProcess, PrintsHeaderThenReadingsUntilSignalled) {
  TempTree tree;
  BuildTwoSensors(tree);
  const std::vector<std::string> lines = RunThermdump(tree.Path("hwmon"), 3);
  ASSERT_THAT(lines, SizeIs(3));
  EXPECT_EQ(lines[0], "PMU tdie1, PMU tdie2, ");
  // 41.25 is exact in binary and rounds to the even digit; 41.26 rounds up.
  EXPECT_EQ(lines[1], "41.2, 41.3, ");
  EXPECT_EQ(lines[2], "41.2, 41.3, ");
}

TEST(ThermdumpProcess, NoSensorsGiveEmptyLines) {
  TempTree tree;
  tree.Dir("hwmon");
  const std::vector<std::string> lines = RunThermdump(tree.Path("hwmon"), 3);
  EXPECT_THAT(lines, Each(std::string()));
}

// Names the event system gives no text pointer for (longer than 15 bytes, or not ASCII) are
// copied out; a chip without a name and a reading that cannot be taken keep their columns.
TEST(ThermdumpProcess, CopiesNamesAndKeepsColumnsWithoutNameOrReading) {
  TempTree tree;
  tree.Text("hwmon/hwmon0/name", "coretemp\n");
  tree.Text("hwmon/hwmon0/temp1_input", "41250\n");
  tree.Text("hwmon/hwmon0/temp1_label", "Package id 0\n");
  tree.Dir("hwmon/hwmon0/temp2_input");
  tree.Text("hwmon/hwmon1/name", "ec\n");
  tree.Text("hwmon/hwmon1/temp1_input", "30000\n");
  tree.Text("hwmon/hwmon1/temp1_label", "Sonde °1\n");
  tree.Text("hwmon/hwmon2/temp1_input", "50000\n");
  const std::vector<std::string> lines = RunThermdump(tree.Path("hwmon"), 2);
  ASSERT_THAT(lines, SizeIs(2));
  EXPECT_EQ(lines[0], "coretemp Package id 0, coretemp temp2, ec Sonde °1, noname, ");
  EXPECT_EQ(lines[1], "41.2, 0.0, 30.0, 50.0, ");
}

// The table as thermdump prints it: the header, then one line of readings.
std::string Table(const iokit::HidClient& sensors) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  dumpNames(out, sensors.ProductNames());
  std::fputc('\n', out);
  dumpValues(out, sensors.Readings());
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(Thermdump, SensorWithoutNameOrReadingStillHasItsColumn) {
  TempTree tree;
  BuildTwoSensors(tree);
  tree.Text("hwmon/hwmon1/temp1_input", "-5000\n");  // a chip without a name file
  tree.Dir("hwmon/hwmon1/temp2_input");               // a reading that cannot be taken
  setenv("IOKIT_HWMON_ROOT", tree.Path("hwmon").c_str(), 1);
  const iokit::HidClient sensors(iokit::kHidTemperature);
  EXPECT_EQ(Table(sensors), "PMU tdie1, PMU tdie2, noname, noname, \n41.2, 41.3, -5.0, 0.0, ");
}

}  // namespace
}  // namespace thermdump

// Runs the real kelvix binary against an SMC key table and a hwmon tree.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/daemon_process.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status; 128 + the signal when a signal ended it
  std::string out, err;
};

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An SMC table with a sensor in every group, and one HID sensor of each kind.
constexpr const char* kSmcTable =
    "# one key per group\n"
    "TC0P sp78 2d80\n"   // CPU Proximity 1: 45.5
    "PC0C flt 00009642\n"  // CPU Core 1 power: 75
    "VC0C flt 00009642\n"
    "IC0C flt 00009642\n"
    "FNum ui8 01\n"
    "F0Ac fpe2 12c0\n"     // Fan 1 Current Speed: 1200
    "BNum ui8 01\n"
    "BATP flag 01\n";

// Gives each test a fresh folder with one SMC table and one hwmon chip. smc_table_ and hwmon_ name
// the inputs for the next Run, so a test can rewrite the files or point a member elsewhere between
// runs.
class KelvixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("kelvix-" + std::to_string(getpid()));
    // The process id is the same for every test run by this process, so anything left by an
    // earlier one is cleared first.
    fs::remove_all(dir_);
    WriteFile(dir_ / "smc.txt", kSmcTable);
    WriteFile(dir_ / "hwmon/hwmon0/name", "PMU\n");
    // Raw inputs are in thousandths: 45123 is shown as 45.12 °C.
    WriteFile(dir_ / "hwmon/hwmon0/temp1_input", "45123\n");
    WriteFile(dir_ / "hwmon/hwmon0/temp1_label", "tdie1\n");
    WriteFile(dir_ / "hwmon/hwmon0/curr1_input", "-1500\n");
    WriteFile(dir_ / "hwmon/hwmon0/in1_input", "12000\n");
    smc_table_ = dir_ / "smc.txt";
    hwmon_ = dir_ / "hwmon";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts the binary anew for each call and takes both output texts after it has ended. The paths
  // are read from the members at the call, so a change made in a test body counts from the next
  // Run.
  Result Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KELVIX_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::ChildProcess child(argv, dir_.string(),
                            {"IOKIT_SMC_TABLE=" + smc_table_.string(),
                             "IOKIT_HWMON_ROOT=" + hwmon_.string()});
    Result result;
    result.status = child.Wait();
    result.out = child.Stdout();
    result.err = child.Stderr();
    return result;
  }

  fs::path dir_, smc_table_, hwmon_;
};

// 0x2d80 is 11648, and sp78 keeps eight fraction bits, so 11648 / 256 gives 45.5. The whole text
// is compared, which fixes the key order, the rounding of quantity (45123 becomes 45.12, not
// 45.123) and the closing newline.
TEST_F(KelvixTest, TempAsJsonIsOneLineWithSmcAndHidSensors) {
  const Result r = Run({"temp", "-ojson"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            R"({"CPU Proximity 1":{"key":"TC0P","type":"sp78","value":"45.5 °C","quantity":45.5,"unit":"°C"},)"
            R"("PMU tdie1":{"key":"","type":"hid","value":"45.12 °C","quantity":45.12,"unit":"°C"}})"
            "\n");
}

// HID sensors the event system hands over without a name (no `name` file), a reading (an
// input that is a folder), a text pointer (names longer than 15 bytes or not ASCII) or a
// service list at all: kelvix copies the names, skips what has no value, and does not abort.
TEST_F(KelvixTest, HidSensorsWithoutNameReadingTextPointerOrServices) {
  WriteFile(smc_table_, "");  // no SMC keys: only HID sensors in the groups
  // edge is a second hwmon tree beside the one from SetUp; it is read only once hwmon_ points at
  // it.
  WriteFile(dir_ / "edge/hwmon0/name", "coretemp\n");
  WriteFile(dir_ / "edge/hwmon0/temp1_input", "41250\n");
  WriteFile(dir_ / "edge/hwmon0/temp1_label", "Package id 0\n");
  fs::create_directories(dir_ / "edge/hwmon0/temp2_input");
  WriteFile(dir_ / "edge/hwmon1/name", "ec\n");
  WriteFile(dir_ / "edge/hwmon1/temp1_input", "30000\n");
  WriteFile(dir_ / "edge/hwmon1/temp1_label", "Sonde °1\n");
  WriteFile(dir_ / "edge/hwmon1/curr1_input", "900\n");
  WriteFile(dir_ / "edge/hwmon1/curr1_label", "Entrée secteur\n");
  WriteFile(dir_ / "edge/hwmon2/in1_input", "12000\n");
  WriteFile(dir_ / "no-chips/README", "not a chip\n");
  struct Case {
    const char* root;
    const char* command;
    std::string out;
  };
  const Case cases[] = {
      {"edge", "temp",
       R"({"coretemp Package id 0":{"key":"","type":"hid","value":"41.25 °C","quantity":41.25,"unit":"°C"},)"
       R"("ec Sonde °1":{"key":"","type":"hid","value":"30.00 °C","quantity":30,"unit":"°C"}})"},
      {"edge", "curr",
       R"({"ec Entrée secteur":{"key":"","type":"hid","value":"0.90 A","quantity":0.9,"unit":"A"}})"},
      {"edge", "volt",
       R"({"noname":{"key":"","type":"hid","value":"12.00 V","quantity":12,"unit":"V"}})"},
      {"no-chips", "temp", "{}"},
      {"no-chips", "volt", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.root << " " << c.command);
    hwmon_ = dir_ / c.root;
    const Result r = Run({c.command, "-ojson"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out + "\n");
  }
}

TEST_F(KelvixTest, AliasesAndOptionFormsMatchTheirCommand) {
  // Left is the command's own name, right another way to ask for the same. The third pair names no
  // command, which falls back to all, and {"-ojson", "bat"} puts the option ahead of the command.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> same = {
      {{"all", "-ojson"}, {"*", "-ojson"}},
      {{"all", "-ojson"}, {"everything", "--output", "json"}},
      {{"all", "-ojson"}, {"-o", "json"}},
      {{"batt", "-ojson"}, {"battery", "-ojson"}},
      {{"batt", "-ojson"}, {"-ojson", "bat"}},
      {{"curr", "-ojson"}, {"current", "-ojson"}},
      {{"curr", "-ojson"}, {"cur", "--output=json"}},
      {{"fans", "-ojson"}, {"fan", "-o", "json"}},
      {{"power", "-ojson"}, {"pow", "-ojson"}},
      {{"temp", "-ojson"}, {"temperature", "-ojson"}},
      {{"temp", "-ojson"}, {"tmp", "-ojson"}},
      {{"volt", "-ojson"}, {"voltage", "-ojson"}},
      {{"volt", "-ojson"}, {"vol", "-ojson"}},
  };
  for (const auto& [command, alias] : same) {
    const Result want = Run(command), got = Run(alias);
    EXPECT_EQ(want.status, 0) << command[0];
    // Two empty objects would match too, so the comparison only means something when the group has
    // sensors.
    EXPECT_NE(want.out, "{}\n") << command[0];
    EXPECT_EQ(got.status, 0) << alias[0];
    EXPECT_EQ(got.out, want.out) << alias[0];
  }
}

TEST_F(KelvixTest, NoArgumentsPrintsEveryGroupAsTheColouredTable) {
  const Result r = Run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Run({"all", "-o", "table"}).out);
  EXPECT_NE(r.out.find('\x1b'), std::string::npos);
  size_t at = 0;
  for (const char* title : {"Battery", "Current", "Fans", "Power", "Temperature", "Voltage"}) {
    // Each search starts at the previous title, which checks the order as well. A missing title
    // leaves the position alone, so the later ones are still looked for.
    const size_t found = r.out.find(title, at);
    EXPECT_NE(found, std::string::npos) << title << " missing or out of order";
    at = found == std::string::npos ? at : found;
  }
  // curr1 and in1 have no label file, so their rows carry the input's own name after the chip
  // name, where temp1 shows its label tdie1.
  for (const char* row : {"PMU tdie1", "PMU curr1", "PMU in1", "Fan 1 Current Speed",
                          "CPU Proximity 1", "Battery Power"}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row;
  }
}

TEST_F(KelvixTest, InfluxLinesForHidAndSmcSensors) {
  const Result r = Run({"all", "-oinflux"});
  EXPECT_EQ(r.status, 0);
  // Each pattern starts with a newline, to match only at the start of a line, and ends with a
  // space, so value=1200 can't match 12000. What follows the space isn't checked. The speed comes
  // from 0x12c0, which is 4800, with two fraction bits: 4800 / 4 = 1200.
  for (const char* line : {"\npmu_tdie1,sensortype=temperature,unit=c value=45.12 ",
                           "\nfan_1_current_speed,sensortype=fans,unit=rpm,key=f0ac value=1200 ",
                           "\nbattery_power,sensortype=battery,unit=none,key=batp value=true "}) {
    // The added newline lets the first line of the output match as well.
    EXPECT_NE(("\n" + r.out).find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST_F(KelvixTest, ParserErrorsPrintTheMessageOnStdoutAndExit1) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"frobnicate"}, {"temp", "--bogus"}, {"temp", "-o"}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 1) << args.back();
    ASSERT_FALSE(r.out.empty()) << args.back();
    EXPECT_EQ(r.out.back(), '\n');
    // This title heads a table group, so its absence shows that no sensor table was printed.
    EXPECT_EQ(r.out.find("Temperature"), std::string::npos) << r.out;
  }
}

TEST_F(KelvixTest, HelpExitsZero) {
  const Result r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  // Only fragments are checked, since the parser library lays out the page.
  EXPECT_NE(r.out.find("Apple SMC CLI tool that can decode"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Display temperature sensors"), std::string::npos) << r.out;
}

TEST_F(KelvixTest, UnreadableSmcTableEndsBeforeAnyOutput) {
  // zz isn't hexadecimal, so the table can't be parsed. The hwmon tree still holds readable
  // sensors, so empty output for temp and all shows that nothing of the HID side is printed once
  // the SMC side has failed.
  WriteFile(smc_table_, "TC0P sp78 zz\n");
  for (const char* command : {"temp", "all", "batt"}) {
    const Result r = Run({command, "-ojson"});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_NE(r.err.find("Unable to open Apple SMC; return code 1\n"), std::string::npos)
        << command << ": " << r.err;
  }
}

}  // namespace

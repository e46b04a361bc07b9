/*
 * Runs Sensors against small shell scripts that stand for the tool, so launching, decoding,
 * storing and logging are all exercised together. Most tests write a script, call Gather on their
 * own thread, then compare the CPU temperature and the captured log lines. One test starts the
 * periodic task and counts its runs through a file the script appends to.
 */
#include "orvald/internal/biz/monitor/sensors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/testing/eventually.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/monitor/testing.h"

namespace orvald::monitor {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr char kLine[] = "ERROR metric-sensors-gathering=";

// One sensor as the tool's JSON output writes it.
std::string Reading(const std::string& name, const std::string& value) {
  // Gathering reads only the "value" text; the other two fields are there for shape.
  return absl::StrCat("\"", name, "\":{\"key\":\"\",\"type\":\"hid\",\"value\":\"", value, "\"}");
}

// What a tool that records its arguments wrote: one line a run.
std::vector<std::string> Runs(const std::string& file) {
  // A file that does not exist yet gives an empty list, so polling may begin before the first run.
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each Sensors receives a copy of options_, so a changed option takes effect only in objects made
// afterwards.
class SensorsTest : public ::testing::Test {
 protected:
  // Only the folder part of this path is used to find the tool, so no file is needed at bin/orvald
  // itself.
  SensorsTest() { options_.executable = tree_.Path("bin/orvald"); }

  // Writes the tool at `rel` as a shell script with `body`.
  void Tool(const std::string& body, const std::string& rel = "bin/kelvix") {
    tree_.Text(rel, "#!/bin/sh\n" + body);
    // Without the execute permission the script could not be started.
    ASSERT_EQ(chmod(tree_.Path(rel).c_str(), 0755), 0);
  }
  // A tool that prints one JSON object of `readings`.
  void Reports(const std::vector<std::string>& readings, const std::string& rel = "bin/kelvix") {
    // The quoted 'EOF' stops the shell from expanding anything in the JSON, so it is printed
    // exactly as built.
    Tool(absl::StrCat("cat <<'EOF'\n{", absl::StrJoin(readings, ","), "}\nEOF\n"), rel);
  }
  std::unique_ptr<Sensors> Make() { return NewSensors(log_.logger(), options_); }

  common::testing::TempTree tree_;
  testing::LogCapture log_;
  SensorsOptions options_;
};

TEST_F(SensorsTest, CPUTemperatureIsTheMeanOfTheDieSensors) {
  // (40 + 44) / 2 = 42. The match is case-sensitive: counting TDIE3 as well would give 174 / 3 =
  // 58.
  Reports({Reading("PMU tdie1", "40.0 °C"), Reading("PMU tdie2", "44.0 °C"),
           Reading("other", "30.0 °C"), Reading("PMU TDIE3", "90.0 °C")});
  auto sensors = Make();
  sensors->Gather();
  EXPECT_THAT(log_.lines(), IsEmpty());
  EXPECT_EQ(sensors->GetCPUTemperature()->celsius, 42.0);
}

TEST_F(SensorsTest, NoDieReadingYet) {
  auto sensors = Make();
  EXPECT_EQ(sensors->GetCPUTemperature().status().message(), "no temperature values found");
  // A stored reading that no CPU rule picks gives the same error as an empty store.
  Reports({Reading("other", "30.0 °C")});
  sensors->Gather();
  EXPECT_EQ(sensors->GetCPUTemperature().status().message(), "no temperature values found");
}

TEST_F(SensorsTest, BadValuesAreLoggedAndMissingSensorsKeepTheirLastReading) {
  auto sensors = Make();
  Reports({Reading("PMU tdie1", "40.0 °C"), Reading("PMU tdie2", "44.0 °C")});
  sensors->Gather();
  // tdie1 does not parse and tdie2 is gone: both keep their readings.
  Reports({Reading("PMU tdie1", "abc °C"), "\"PMU tdie4\":{\"value\":41}"});
  sensors->Gather();
  // The first message has no separator before its cause, and a numeric value such as 41 is refused
  // because only text is parsed.
  EXPECT_THAT(log_.lines(),
              ElementsAre(absl::StrCat(kLine, "parse temperatureinvalid number \"abc\""),
                          absl::StrCat(kLine, "parse temperature: sensor \"PMU tdie4\" has no "
                                              "value text")));
  EXPECT_EQ(sensors->GetCPUTemperature()->celsius, 42.0);
  Reports({Reading("PMU tdie1", "50.0 °C")});
  sensors->Gather();
  // tdie1 is replaced by 50 while tdie2 still counts with its 44 from the first run: (50 + 44) / 2
  // = 47.
  EXPECT_EQ(sensors->GetCPUTemperature()->celsius, 47.0);
}

TEST_F(SensorsTest, AFailedRunIsLoggedAndChangesNothing) {
  struct Case {
    std::string body;
    std::string line;
  };
  // The cases fail at different stages: parsing the output, the exit status, and the check that
  // the JSON is an object. "kelvixkelvix" is the outer message joined to its cause without a
  // separator.
  const Case cases[] = {
      // Standard error is read with the output, so a warning spoils the JSON.
      {"echo '{}'; echo warning >&2\n", "fetch data from kelvixkelvix json: parse error at line 2"},
      {"exit 3\n", "fetch data from kelvixkelvix exec: exit status 3"},
      {"echo '[1]'\n", "fetch data from kelvixkelvix json: expected an object, got array"},
  };
  auto sensors = Make();
  // A good reading is stored first, so that each failed run can be shown to leave it at 40.
  Reports({Reading("PMU tdie1", "40.0 °C")});
  sensors->Gather();
  size_t logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Tool(c.body);
    sensors->Gather();
    const std::vector<std::string> lines = log_.lines();
    // The captured log keeps growing across the loop, so the expected size rises by one per case.
    ASSERT_THAT(lines, SizeIs(++logged));  // one line a failed run, nothing else
    EXPECT_THAT(lines.back(), StartsWith(absl::StrCat(kLine, c.line)));
    EXPECT_EQ(sensors->GetCPUTemperature()->celsius, 40.0);
  }
}

TEST_F(SensorsTest, AHangingToolIsKilledAtTheRunLimit) {
  // exec replaces the shell with sleep, so the kill reaches the sleeping process itself rather
  // than a parent shell that could leave it behind.
  Tool("exec sleep 30\n");
  options_.run_limit = absl::Milliseconds(200);
  auto sensors = Make();
  const auto start = std::chrono::steady_clock::now();
  sensors->Gather();
  // Five seconds leaves room for a slow machine yet stays far below the script's 30, so passing
  // means the run was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THAT(log_.lines(),
              ElementsAre(absl::StrCat(kLine, "fetch data from kelvixkelvix exec: timed out after "
                                              "200ms")));
}

TEST_F(SensorsTest, ToolPath) {
  auto sensors = Make();
  EXPECT_EQ(*sensors->kelvixPath(), "./kelvix");  // nothing beside the executable
  // The path is looked up on each call, so the same object finds a tool that appears later.
  Tool("exit 0\n");
  EXPECT_EQ(*sensors->kelvixPath(), tree_.Path("bin/kelvix"));

  // An unknown executable path is an error, with no fallback to the working folder, so Gather
  // stops before running anything.
  options_.executable = "";
  sensors = Make();
  EXPECT_EQ(sensors->kelvixPath().status().message(), "cannot find executable path");
  sensors->Gather();
  EXPECT_THAT(log_.lines(),
              ElementsAre(absl::StrCat(kLine, "fetch data from kelvixkelvix path: cannot find "
                                              "executable path")));
}

TEST_F(SensorsTest, WithoutAToolBesideTheExecutableTheWorkingFolderOneRuns) {
  Reports({Reading("PMU tdie1", "45.5 °C")}, "work/kelvix");
  const std::string cwd = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is restored right after the run, before
  // the checks and before the temporary tree goes away.
  ASSERT_EQ(chdir(tree_.Path("work").c_str()), 0);
  auto sensors = Make();
  sensors->Gather();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_THAT(log_.lines(), IsEmpty());
  EXPECT_EQ(sensors->GetCPUTemperature()->celsius, 45.5);
}

TEST_F(SensorsTest, TheTaskRunsTheToolUntilItsCleanUp) {
  const std::string runs = tree_.Path("runs");
  // Each run appends its arguments as one line, then prints an empty object, which is valid output
  // and therefore logs nothing.
  Tool(absl::StrCat("echo \"$@\" >> '", runs, "'\necho '{}'\n"));
  options_.interval = absl::Milliseconds(20);
  auto started = BootstrapSensors(log_.logger(), options_);
  ASSERT_TRUE(started.ok()) << started.status();
  // The first run comes one interval after the start, so three runs take at least about 60 ms. The
  // result is not checked here; the size check below covers a timeout.
  common::testing::Eventually([&] { return Runs(runs).size() >= 3; });
  started->cleanup();
  // The clean-up waits for a run in progress, so this count is final.
  const std::vector<std::string> seen = Runs(runs);
  EXPECT_THAT(seen, SizeIs(::testing::Ge(3u)));
  EXPECT_THAT(seen, Each(std::string("temp -ojson")));
  // 100 ms spans five intervals, enough for a task that was still alive to add lines.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Runs(runs).size(), seen.size());
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST(ExecutablePathAtStartTest, IsTheAbsolutePathOfThisProgram) {
  // On Linux /proc/self/exe links to the running program, which gives an independent value to
  // compare with.
  EXPECT_EQ(ExecutablePathAtStart(), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_THAT(ExecutablePathAtStart(), StartsWith("/"));
}

}  // namespace
}  // namespace orvald::monitor

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/iokit/iokit.h"
#include "thermdump/dump.h"

extern char** environ;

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

// Runs thermdump with IOKIT_HWMON_ROOT=`root` until it has printed `count` lines (or 20 s have
// passed), then ends it with SIGTERM. The lines come back without their line feeds.
std::vector<std::string> RunThermdump(const std::string& root, size_t count) {
  std::vector<std::string> env_text = {"IOKIT_HWMON_ROOT=" + root};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "IOKIT_HWMON_ROOT=", 17) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  char program[] = THERMDUMP_BIN;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    ADD_FAILURE() << "posix_spawn: " << strerror(spawned);
    return {};
  }

  std::string output;
  std::vector<std::string> lines;
  pollfd pfd = {fds[0], POLLIN, 0};
  for (int waited_ms = 0; lines.size() < count && waited_ms < 20000; waited_ms += 100) {
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buffer[1024];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
    for (size_t end; lines.size() < count && (end = output.find('\n')) != std::string::npos;) {
      lines.push_back(output.substr(0, end));
      output.erase(0, end + 1);
    }
  }
  EXPECT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  close(fds[0]);
  // No exit path of its own: the signal ends it.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_THAT(lines, SizeIs(count)) << "partial output: " << output;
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

// The table as thermdump prints it: the header, then one line of readings.
std::string Table(iokit::CFDictionaryRef criteria) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  dumpNames(out, getProductNames(criteria));
  std::fputc('\n', out);
  dumpValues(out, getThermalValues(criteria));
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
  iokit::CFMutableDictionaryRef criteria = matching(kTemperatureUsagePage, kTemperatureUsage);
  EXPECT_EQ(Table(criteria),
            "PMU tdie1, PMU tdie2, noname, noname, \n41.2, 41.3, -5.0, 0.0, ");
  iokit::CFRelease(criteria);
}

TEST(Thermdump, RepeatedCyclesKeepNoObjects) {
  TempTree tree;
  BuildTwoSensors(tree);
  setenv("IOKIT_HWMON_ROOT", tree.Path("hwmon").c_str(), 1);
  const int64_t live_at_start = iokit::testing::LiveObjects();
  iokit::CFMutableDictionaryRef criteria = matching(kTemperatureUsagePage, kTemperatureUsage);
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  dumpNames(sink, getProductNames(criteria));
  const int64_t live_after_header = iokit::testing::LiveObjects();
  for (int cycle = 0; cycle < 200; ++cycle) {
    dumpValues(sink, getThermalValues(criteria));
    std::fputc('\n', sink);
  }
  std::fclose(sink);
  EXPECT_EQ(iokit::testing::LiveObjects(), live_after_header);
  iokit::CFRelease(criteria);
  EXPECT_EQ(iokit::testing::LiveObjects(), live_at_start);
}

}  // namespace
}  // namespace thermdump

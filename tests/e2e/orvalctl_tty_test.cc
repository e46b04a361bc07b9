// orvalctl's terminal views in a real terminal: a tmux session of 80 x 24 runs the command,
// and the test reads the screen as a person would see it (capture-pane) and types keys.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/process.h"
#include "common/testing/child.h"
#include "common/testing/eventually.h"
#include "common/testing/held_file.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "orvalctl/format/text.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using common::testing::Eventually;
using common::testing::HeldFile;
using common::testing::kPatience;
using orvald::git::testing::TestRepo;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
namespace v1 = orvald::v1;

// A shell command with its arguments quoted for sh.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// One tmux server of our own (its own socket) with one `width` x 24 window running `command`
// under sh; after the command the shell prints "EXIT=<status>" and whether the terminal is
// back in canonical mode ("icanon" or "-icanon"), then waits, so the screen stays readable.
// Ctrl-C reaches the whole foreground group, the shell too, which traps it to outlive the
// command (a trapped signal is back at its default in the programs the shell starts).
class Tmux {
 public:
  explicit Tmux(const std::string& command, int width = 80)
      : socket_(absl::StrCat("orvalctl-test-", getpid(), "-", next_++)) {
    const std::string script =
        absl::StrCat("trap : INT; ", command, "; echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -- '-*icanon'",
                     "; sleep 600");
    const common::ProcessResult r =
        Tmux::Run({"new-session", "-d", "-x", absl::StrCat(width), "-y", "24", "-s", "t", "sh",
                   "-c", script});
    EXPECT_TRUE(r.status.ok()) << r.output;
  }
  ~Tmux() { Run({"kill-server"}); }

  std::string Screen(bool escapes = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (escapes) args.push_back("-e");
    return Run(args).output;
  }
  std::string Format(const std::string& format) {
    return std::string(absl::StripTrailingAsciiWhitespace(
        Run({"display-message", "-p", "-t", "t", format}).output));
  }
  void Keys(const std::string& keys) { Run({"send-keys", "-t", "t", keys}); }

  // Waits up to `timeout` for the screen to satisfy `ready`; the last screen either way.
  std::string WaitFor(const std::function<bool(const std::string&)>& ready,
                      absl::Duration timeout = absl::Seconds(60)) {
    const absl::Time until = absl::Now() + timeout;
    std::string screen = Screen();
    while (!ready(screen) && absl::Now() < until) {
      absl::SleepFor(absl::Milliseconds(100));
      screen = Screen();
    }
    return screen;
  }
  std::string WaitFor(const std::string& text) {
    return WaitFor([&](const std::string& s) { return absl::StrContains(s, text); });
  }

 private:
  common::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return common::RunProcess(args, {.combine_stderr = true, .timeout = absl::Seconds(30)});
  }

  static inline std::atomic<int> next_{0};
  const std::string socket_;
};

class OrvalctlTtyTest : public ::testing::Test {
 protected:
  OrvalctlTtyTest() : daemon_(Config("127.0.0.1:0")) {}
  ~OrvalctlTtyTest() override { ExpectCleanStop(daemon_); }

  // The command line that runs orvalctl with `args` against the daemon, with HOME set.
  std::string Command(const std::string& args, const std::string& env = "env -u NO_COLOR") {
    return absl::StrCat(env, " HOME=", Quote(daemon_.home()),
                        " ORVALD_ADDR=", Quote(daemon_.Address()), " ", Quote(ORVALCTL_BIN), " ",
                        args);
  }

  // The daemon's port, from its address "127.0.0.1:PORT"; 0 if it has none.
  int Port() {
    const std::string addr = daemon_.Address();
    int port = 0;
    return absl::SimpleAtoi(addr.substr(addr.rfind(':') + 1), &port) ? port : 0;
  }

  Daemon daemon_;
};

TEST_F(OrvalctlTtyTest, ScanDrawsOneProgressLineAndCtrlCCancelsTheScan) {
  // A project whose analysis cannot end until the test lets it (the daemon waits to open its
  // HEAD), so the scan is still running whenever the keys come.
  const std::string project = daemon_.home() + "/code/slow";
  TestRepo repo(project);
  repo.Write("package.json", "{}");
  repo.Commit(orvald::git::testing::HoursAgo(1));
  HeldFile head(project + "/.git/HEAD");

  Tmux tmux(Command("scan"));
  const std::string progress = tmux.WaitFor([](const std::string& s) {
    return absl::StrContains(s, " folders  ") && absl::StrContains(s, "1 projects");
  });
  ASSERT_THAT(progress, HasSubstr("1 projects")) << progress;
  // One line, redrawn in place, within the width.
  const std::vector<std::string> lines = absl::StrSplit(
      absl::StripTrailingAsciiWhitespace(progress), '\n', absl::SkipWhitespace());
  ASSERT_EQ(lines.size(), 1u) << progress;
  EXPECT_LE(orvalctl::format::DisplayWidth(lines[0]), 80);
  EXPECT_THAT(lines[0], ContainsRegex("[0-9]+:[0-9][0-9]"));  // the elapsed time

  tmux.Keys("C-c");
  const std::string after = tmux.WaitFor("EXIT=");
  EXPECT_THAT(after, HasSubstr("Scan cancelled."));
  EXPECT_THAT(after, HasSubstr("EXIT=130"));
  // The daemon's scan is cancelled, not merely left behind.
  const std::vector<v1::ScanStatusStreamEvent> events =
      FollowScan(*v1::Scan::NewStub(daemon_.Channel()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().status(), v1::SCAN_STATUS_CANCELED);
}

TEST_F(OrvalctlTtyTest, WatchDrawsLiveAndGivesTheTerminalBack) {
  for (const char* quit : {"q", "C-c"}) {
    SCOPED_TRACE(quit);
    Tmux tmux(Command("monitor --watch"));
    // The first frame comes before the answers; those that came are drawn at once.
    const std::string first = tmux.WaitFor([](const std::string& s) {
      return absl::StrContains(s, "orvald monitor") && absl::StrContains(s, "not configured");
    });
    ASSERT_THAT(first, HasSubstr("CPU"));
    EXPECT_THAT(first, HasSubstr("Memory"));
    EXPECT_THAT(first, HasSubstr("Public IP    not configured"));
    EXPECT_EQ(tmux.Format("#{alternate_on}"), "1");
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "0");
    // It refreshes: within a few seconds the speed samples reach the sparkline line.
    const std::string later = tmux.WaitFor(
        [](const std::string& s) { return absl::StrContains(s, "peak "); }, absl::Seconds(20));
    EXPECT_THAT(later, HasSubstr("peak "));
    for (const std::string& line : std::vector<std::string>(absl::StrSplit(later, '\n'))) {
      EXPECT_LE(orvalctl::format::DisplayWidth(line), 80) << line;
    }

    tmux.Keys(quit);
    const std::string after = tmux.WaitFor("icanon");
    EXPECT_THAT(after, HasSubstr("EXIT=0"));
    EXPECT_THAT(after, Not(HasSubstr("orvald monitor")));  // the screen it found is back
    EXPECT_THAT(after, Not(HasSubstr("-icanon")));        // and line editing
    EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
  }
}

// The process `command` runs as in `tmux`: the child of the pane's shell.
pid_t CommandPid(Tmux& tmux) {
  const std::vector<pid_t> children =
      common::testing::ChildrenOf(static_cast<pid_t>(std::stoi(tmux.Format("#{pane_pid}"))));
  EXPECT_EQ(children.size(), 1u);
  return children.empty() ? -1 : children[0];
}

// The bytes that connections to `port` on this machine have delivered and the listening
// process has not read yet, from the kernel's tables of TCP sockets (the daemon's socket
// takes IPv4 as mapped IPv6 addresses, so it is in the second).
int64_t UnreadBytesAt(int port) {
  int64_t unread = 0;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(path);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      // "sl local_address rem_address st tx_queue:rx_queue ...", addresses as HEX_IP:HEX_PORT.
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      const size_t port_at = local.find(':');
      const size_t rx_at = queues.find(':');
      if (state != "01" || port_at == std::string::npos || rx_at == std::string::npos) continue;
      if (std::stoi(local.substr(port_at + 1), nullptr, 16) != port) continue;
      unread += std::stoll(queues.substr(rx_at + 1), nullptr, 16);
    }
  }
  return unread;
}

// Sends SIGCONT to a daemon stopped with SIGSTOP when it goes, however the test ends.
class Stopped {
 public:
  explicit Stopped(Daemon& daemon) : daemon_(daemon) { daemon_.process().Signal(SIGSTOP); }
  ~Stopped() { daemon_.process().Signal(SIGCONT); }

 private:
  Daemon& daemon_;
};

TEST_F(OrvalctlTtyTest, WatchQuitsWithinASecondWhileTheDaemonIsStopped) {
  // q; Ctrl-C; and a second Ctrl-C, which ends the process if the first one's clean way has
  // not yet: the terminal comes back either way.
  for (const std::vector<std::string>& keys :
       std::vector<std::vector<std::string>>{{"q"}, {"C-c"}, {"C-c", "C-c"}}) {
    const std::string name = absl::StrJoin(keys, " ");
    SCOPED_TRACE(name);
    Tmux tmux(Command("monitor --watch"));
    ASSERT_THAT(tmux.WaitFor("peak "), HasSubstr("peak "));
    const std::string view = std::to_string(CommandPid(tmux));
    Stopped stopped(daemon_);
    // The next round of calls reaches the stopped daemon and waits there, unread: more bytes
    // than a stray HTTP/2 control frame or two (a ping's answer is 17), so requests.
    ASSERT_TRUE(Eventually([&] { return UnreadBytesAt(Port()) >= 64; }))
        << "no calls reached the stopped daemon";

    // Timed from the first key, typed once send-keys returns, to the end of the process: what
    // the view promises, without the time that reading the screen takes.
    tmux.Keys(keys[0]);
    const absl::Time sent = absl::Now();
    for (size_t i = 1; i < keys.size(); ++i) tmux.Keys(keys[i]);
    absl::Time ended;
    ASSERT_TRUE(Eventually(
        [&] {
          ended = absl::Now();
          return common::testing::HasEnded(view);
        },
        kPatience, absl::Milliseconds(1)))
        << "the view never ended after " << name;
    const absl::Duration took = ended - sent;
    std::cout << name << " ended the view in " << took << " (the daemon stopped)\n";
    EXPECT_LT(took, absl::Seconds(1)) << "not ended a second after " << name;
    const std::string after = tmux.WaitFor("icanon");
    ASSERT_THAT(after, HasSubstr("icanon"));
    EXPECT_THAT(after, Not(HasSubstr("-icanon")));
    if (keys.size() == 1) {
      EXPECT_THAT(after, HasSubstr("EXIT=0"));
    }
    EXPECT_THAT(after, Not(HasSubstr("orvald monitor")));
    EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
  }
}

// The download samples on the live view's sparkline: one a round of its calls.
int Samples(const std::string& screen) {
  for (absl::string_view line : absl::StrSplit(screen, '\n')) {
    if (!absl::ConsumePrefix(&line, "Download")) continue;
    int samples = 0;
    // The bars are U+2581 to U+2588, each "\xe2\x96" and one more byte.
    for (size_t at = line.find("\xe2\x96"); at != absl::string_view::npos;
         at = line.find("\xe2\x96", at + 3)) {
      ++samples;
    }
    return samples;
  }
  return 0;
}

TEST_F(OrvalctlTtyTest, WatchLeavesTheDaemonsDownloadPointsToOthers) {
  // The daemon hands each point to one poller: the live view must not be that poller. A view
  // that polled would take, in each round of its calls, every point the daemon had made when
  // the round began. A point made before some moment, still there for the test once the view
  // has drawn two more rounds (the second begun after that moment), was left alone. The view
  // is wide, so that its sparkline shows every sample.
  const auto stub = v1::Monitor::NewStub(daemon_.Channel());
  v1::PollNetworkDownloadMetricsResponse polled;
  ASSERT_TRUE(stub->PollNetworkDownloadMetrics(CallContext().get(), {}, &polled).ok());
  Tmux tmux(Command("monitor --watch"), 200);
  const auto two_more_rounds = [&tmux] {
    const int seen = Samples(tmux.Screen());
    return Samples(tmux.WaitFor([&](const std::string& s) { return Samples(s) >= seen + 2; })) >=
           seen + 2;
  };
  // A round may pass without a point from the daemon (a busy machine skips ticks): then the
  // next rounds are looked at.
  bool left = false;
  const absl::Time give_up = absl::Now() + kPatience;
  while (!left && absl::Now() < give_up) {
    ASSERT_TRUE(two_more_rounds()) << tmux.Screen();  // the daemon makes points meanwhile
    const absl::Time mark = absl::Now();
    ASSERT_TRUE(two_more_rounds()) << tmux.Screen();
    ASSERT_TRUE(stub->PollNetworkDownloadMetrics(CallContext().get(), {}, &polled).ok());
    for (const auto& point : polled.point()) {
      absl::Time made;
      std::string error;
      ASSERT_TRUE(absl::ParseTime(absl::RFC3339_full, point.timestamp(), &made, &error))
          << point.timestamp() << ": " << error;
      left = left || made < mark;
    }
  }
  EXPECT_TRUE(left) << "the view took the daemon's download points";
  EXPECT_THAT(tmux.Screen(), HasSubstr("peak "));
}

TEST_F(OrvalctlTtyTest, DaemonMessagesWrapUnderTheValueColumn) {
  // 40 columns leave the value 27: the daemon's battery message takes three lines of them.
  for (const char* args : {"monitor", "monitor --watch"}) {
    SCOPED_TRACE(args);
    Tmux tmux(Command(args), 40);
    const std::string screen = tmux.WaitFor("             platform");
    EXPECT_THAT(screen, HasSubstr("Battery      unavailable: battery level\n"
                                  "             is not supported on this\n"
                                  "             platform\n"));
  }
}

TEST_F(OrvalctlTtyTest, ColourOnATerminalUnlessNoColorIsSet) {
  TestRepo repo(daemon_.home() + "/code/app");
  repo.Write("package.json", "{}");
  repo.Commit(orvald::git::testing::HoursAgo(1));
  for (const auto& [env, colour] : std::vector<std::pair<std::string, bool>>{
           {"env -u NO_COLOR", true}, {"env NO_COLOR=1", false}, {"env NO_COLOR=", true}}) {
    Tmux tmux(Command("scan", env));
    tmux.WaitFor("EXIT=");
    const std::string screen = tmux.Screen(/*escapes=*/true);
    EXPECT_THAT(screen, HasSubstr("~/code/app")) << env;
    EXPECT_EQ(absl::StrContains(screen, "\x1b["), colour) << env << "\n" << screen;
  }
}


TEST_F(OrvalctlTtyTest, CleanWithoutItemsPicksRowsByNumber) {
  const std::string derived = daemon_.home() + "/Library/Developer/Xcode/DerivedData/";
  for (const char* app : {"Alpha-1", "Beta-2", "Gamma-3"}) {
    fs::create_directories(derived + app);
    orvald::git::testing::WriteFile(derived + app + "/x.o", "object");
  }
  Tmux tmux(Command("xcode --clean"));
  const std::string list = tmux.WaitFor("Items to delete");
  // The rows are numbered in the order the daemon lists them: pick Alpha's and Gamma's.
  std::vector<std::string> picked;
  for (absl::string_view line : absl::StrSplit(list, '\n')) {
    if (absl::StrContains(line, "Alpha-1") || absl::StrContains(line, "Gamma-3")) {
      picked.emplace_back(absl::StripLeadingAsciiWhitespace(line).substr(0, 1));
    }
  }
  ASSERT_EQ(picked.size(), 2u) << list;
  tmux.Keys(absl::StrJoin(picked, ","));
  tmux.Keys("Enter");
  EXPECT_THAT(tmux.WaitFor("[y/N]"), HasSubstr("Delete 2 items"));
  tmux.Keys("y");
  tmux.Keys("Enter");
  EXPECT_THAT(tmux.WaitFor("EXIT="), HasSubstr("EXIT=0"));
  EXPECT_FALSE(fs::exists(derived + "Alpha-1"));
  EXPECT_TRUE(fs::exists(derived + "Beta-2"));
  EXPECT_FALSE(fs::exists(derived + "Gamma-3"));
}

}  // namespace
}  // namespace e2e

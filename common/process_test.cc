#include "common/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "common/testing/child.h"
#include "common/testing/eventually.h"
#include "common/testing/open_descriptors.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace common {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using common::testing::OpenDescriptorCount;
using common::testing::TempDir;

// Writes `name` in `dir` with `text` and the permission bits `mode`; returns its path.
std::string WriteWithMode(const TempDir& dir, const std::string& name, const std::string& text,
                          fs::perms mode) {
  const std::string file = dir.Write(name, text);
  fs::permissions(file, mode);
  return file;
}

using common::testing::ScopedEnv;

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read |
                                fs::perms::others_read;

struct StatusCase {
  std::vector<std::string> argv;
  std::string output;
  std::string error;  // empty: OK
};

TEST(ProcessTest, OutcomesAndTheirTexts) {
  const StatusCase cases[] = {
      {{"true"}, "", ""},
      {{"printf", "%s|", "a b", "$HOME", "*", ""}, "a b|$HOME|*||", ""},  // no shell
      {{"false"}, "", "exit status 1"},
      {{"sh", "-c", "echo partial; exit 3"}, "partial\n", "exit status 3"},
      {{"sh", "-c", "kill -9 $$"}, "", "signal: killed"},
      {{"sh", "-c", "echo before; kill -TERM $$"}, "before\n", "signal: terminated"},
      {{"orvald-no-such-program"}, "",
       "exec: \"orvald-no-such-program\": executable file not found in $PATH"},
      {{"./orvald-no-such-program"}, "",
       "fork/exec ./orvald-no-such-program: no such file or directory"},
      {{}, "", "exec: no command"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(empty)" : c.argv.back());
    const ProcessResult r = RunProcess(c.argv);
    EXPECT_EQ(r.output, c.output);
    if (c.error.empty()) {
      EXPECT_TRUE(r.status.ok()) << r.status;
    } else {
      EXPECT_EQ(r.status.code(), absl::StatusCode::kUnknown);
      EXPECT_EQ(r.status.message(), c.error);
    }
  }
}

TEST(ProcessTest, AFileThatCannotBeExecuted) {
  TempDir tmp;
  const std::string path = WriteWithMode(tmp, "plain", "#!/bin/sh\necho no\n", kReadOnly);
  EXPECT_EQ(RunProcess({path}).status.message(),
            absl::StrCat("fork/exec ", path, ": permission denied"));
}

TEST(ProcessTest, StandardErrorAloneOrTogether) {
  const std::vector<std::string> argv = {"sh", "-c", "echo a; echo b >&2; echo c"};
  EXPECT_EQ(RunProcess(argv).output, "a\nc\n");
  EXPECT_EQ(RunProcess(argv, {.combine_stderr = true}).output, "a\nb\nc\n");
}

TEST(ProcessTest, StandardInputIsEmpty) {
  const ProcessResult r = RunProcess({"sh", "-c", "cat; echo end"});
  ASSERT_TRUE(r.status.ok()) << r.status;
  EXPECT_EQ(r.output, "end\n");
}

TEST(ProcessTest, TheEnvironmentIsInherited) {
  ScopedEnv env("ORVALD_PROCESS_TEST", "x y");
  const ProcessResult r = RunProcess({"env"});
  ASSERT_TRUE(r.status.ok()) << r.status;
  EXPECT_THAT(r.output, HasSubstr("\nORVALD_PROCESS_TEST=x y\n"));
}

TEST(ProcessTest, VariablesGivenForTheChildGoOnTop) {
  ScopedEnv kept("ORVALD_PROCESS_KEPT", "kept");
  ScopedEnv replaced("ORVALD_PROCESS_REPLACED", "old");
  ProcessResult r = RunProcess({"env"}, {.env = {"ORVALD_PROCESS_REPLACED=new",
                                                 "ORVALD_PROCESS_ADDED=added"}});
  ASSERT_TRUE(r.status.ok()) << r.status;
  EXPECT_THAT(r.output, HasSubstr("\nORVALD_PROCESS_KEPT=kept\n"));
  EXPECT_THAT(r.output, HasSubstr("\nORVALD_PROCESS_REPLACED=new\n"));
  EXPECT_THAT(r.output, Not(HasSubstr("ORVALD_PROCESS_REPLACED=old")));
  EXPECT_THAT(r.output, HasSubstr("\nORVALD_PROCESS_ADDED=added\n"));
}

TEST(ProcessTest, LookupOnPathTakesTheFirstExecutable) {
  TempDir first;
  TempDir second;
  WriteWithMode(first, "orvald-test-tool", "#!/bin/sh\necho first\n", kReadOnly);
  WriteWithMode(second, "orvald-test-tool", "#!/bin/sh\necho second\n", kExecutable);
  ScopedEnv path("PATH", absl::StrCat(first.path(), ":", second.path(), ":", getenv("PATH")));
  const ProcessResult r = RunProcess({"orvald-test-tool"});
  ASSERT_TRUE(r.status.ok()) << r.status;
  EXPECT_EQ(r.output, "second\n");
}

TEST(ProcessTest, WorkingDirectory) {
  TempDir tmp;
  WriteWithMode(tmp, "tool", "#!/bin/sh\necho tool\n", kExecutable);
  const std::string real = fs::canonical(tmp.path()).string();

  ProcessResult r = RunProcess({"pwd"}, {.dir = tmp.path()});
  ASSERT_TRUE(r.status.ok()) << r.status;
  EXPECT_EQ(r.output, real + "\n");

  // A relative program path counts from the child's folder.
  r = RunProcess({"./tool"}, {.dir = tmp.path()});
  ASSERT_TRUE(r.status.ok()) << r.status;
  EXPECT_EQ(r.output, "tool\n");

  r = RunProcess({"pwd"}, {.dir = tmp / "missing"});
  EXPECT_THAT(std::string(r.status.message()), StartsWith("fork/exec "));
  EXPECT_THAT(std::string(r.status.message()), EndsWith(": no such file or directory"));
}

// The daemon blocks its stop signals in every thread and ignores SIGPIPE; a child must not
// inherit either.
TEST(ProcessTest, ChildStartsWithACleanSignalState) {
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  struct sigaction ignore {}, old_pipe {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);

  // grep itself, not a shell: dash clears its signal mask when it starts.
  const ProcessResult r = RunProcess({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"});

  sigaction(SIGPIPE, &old_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(r.status.ok()) << r.status;
  std::istringstream lines(r.output);
  std::string blocked_label, blocked, ignored_label, ignored;
  lines >> blocked_label >> blocked >> ignored_label >> ignored;
  ASSERT_EQ(blocked_label, "SigBlk:") << r.output;
  ASSERT_EQ(ignored_label, "SigIgn:") << r.output;
  EXPECT_EQ(blocked, "0000000000000000");
  // The C library leaves the signals it reserves for itself (32 up to SIGRTMIN) ignored in
  // the children it spawns; no program can use those. Every other signal is at its default.
  uint64_t reserved = 0;
  for (int sig = 32; sig < SIGRTMIN; ++sig) reserved |= uint64_t{1} << (sig - 1);
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & ~reserved, 0u) << "SigIgn: " << ignored;
}

// Killed and reaped at the limit, whether the child still writes, holds its output open or has
// closed it and goes on; what came before the limit is kept.
TEST(ProcessTest, ARunPastItsTimeoutIsKilled) {
  const StatusCase cases[] = {
      {{"sleep", "30"}, "", ""},
      {{"sh", "-c", "echo partial; exec sleep 30"}, "partial\n", ""},
      {{"sh", "-c", "exec >&-; exec sleep 30"}, "", ""},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.argv.back());
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = RunProcess(c.argv, {.timeout = absl::Milliseconds(200)});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status.code(), absl::StatusCode::kUnknown);
    EXPECT_EQ(r.status.message(), "timed out after 200ms");
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left to reap
  }
}

// The processes below this one, children first.
std::vector<pid_t> Descendants() {
  std::vector<pid_t> all = testing::ChildrenOf(getpid());
  for (size_t i = 0; i < all.size(); ++i) {
    for (const pid_t child : testing::ChildrenOf(all[i])) all.push_back(child);
  }
  return all;
}

// Whether the child run now has done all it does before it waits: every process below this
// one is asleep and one of them is `sleep` (a shell asleep in "wait" has written what came
// before). However long it took to get there.
bool AllAsleepInSleep() {
  bool sleep = false;
  for (const pid_t pid : Descendants()) {
    std::ifstream in(absl::StrCat("/proc/", pid, "/stat"));
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ...
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
      continue;  // gone meanwhile
    }
    if (stat[close + 2] != 'S') return false;
    sleep = sleep || stat.substr(open + 1, close - open - 1) == "sleep";
  }
  return sleep;
}

// A stop ends the run at once however the child waits, and its group goes with it: a program
// the child started is killed too. What came before the stop is kept.
TEST(ProcessTest, AStopKillsTheChildAndWhatItStarted) {
  const StatusCase cases[] = {
      {{"sleep", "30"}, "", ""},
      {{"sh", "-c", "echo partial; exec sleep 30"}, "partial\n", ""},
      {{"sh", "-c", "exec >&-; exec sleep 30"}, "", ""},
      {{"sh", "-c", "sleep 31 & echo $!; wait"}, "", ""},  // output: the grandchild's id
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.argv.back());
    std::stop_source stop;
    std::jthread stopper([&stop] {
      EXPECT_TRUE(testing::Eventually(AllAsleepInSleep, testing::kPatience,
                                      absl::Milliseconds(1)));
      stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = RunProcess(c.argv, {.stop = stop.get_token()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status, absl::CancelledError("daemon stopping"));
    if (c.argv.back() == "sleep 31 & echo $!; wait") {
      ASSERT_FALSE(r.output.empty());
      const std::string grandchild(absl::StripTrailingAsciiWhitespace(r.output));
      EXPECT_TRUE(testing::ProcessEnded(grandchild));
    } else {
      EXPECT_EQ(r.output, c.output);
    }
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left to reap
  }
}

TEST(ProcessTest, ARunStoppedBeforeItBeginsStartsNothing) {
  TempDir dir;
  std::stop_source stop;
  stop.request_stop();
  const std::string marker = dir / "ran";
  const ProcessResult r = RunProcess({"touch", marker}, {.stop = stop.get_token()});
  EXPECT_EQ(r.status, absl::CancelledError("daemon stopping"));
  EXPECT_FALSE(fs::exists(marker));
}

// The system would read a C string up to the NUL: "rm", "-rf", "/home/me\0x" would remove
// /home/me. Nothing starts.
TEST(ProcessTest, TextsHoldingANulAreRefused) {
  TempDir dir;
  const std::string marker = dir / "ran";
  const std::string nul("\0", 1);
  struct Case {
    std::vector<std::string> argv;
    std::string dir;
    std::string error;
  };
  const Case cases[] = {
      {{"touch", marker + nul + "x"},
       "",
       absl::StrCat("exec \"", marker, "\\x00x\": holds a NUL byte")},
      {{"touch" + nul + "x", marker}, "", "exec \"touch\\x00x\": holds a NUL byte"},
      {{"touch", marker}, dir.path() + nul + "/x",
       absl::StrCat("chdir \"", dir.path(), "\\x00/x\": holds a NUL byte")},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunProcess(c.argv, {.dir = c.dir});
    EXPECT_EQ(r.status, absl::InvalidArgumentError(c.error));
    EXPECT_FALSE(fs::exists(marker)) << c.error;
  }
}

// Runs a child, stops every run, and exits 0 when the run in progress and a later one both
// ended "daemon stopping" and no child is left.
void StopEverythingAndExit() {
  ProcessResult first;
  std::thread running([&first] { first = RunProcess({"sleep", "30"}); });
  testing::Eventually(AllAsleepInSleep, testing::kPatience, absl::Milliseconds(1));
  StopAllProcesses();
  running.join();
  const ProcessResult later = RunProcess({"true"});
  const absl::Status stopping = absl::CancelledError("daemon stopping");
  const bool ok = first.status == stopping && later.status == stopping &&
                  waitpid(-1, nullptr, WNOHANG) == -1;
  std::exit(ok ? 0 : 1);
}

// The daemon's stop cannot be undone, so it is tried in a process of its own.
TEST(ProcessDeathTest, StopAllProcessesEndsEveryRunAndRefusesLaterOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopEverythingAndExit(), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessTest, ARunWithinItsTimeoutIsUnchanged) {
  ProcessResult r = RunProcess({"sh", "-c", "echo a; echo b >&2; exit 3"},
                               {.combine_stderr = true, .timeout = absl::Seconds(10)});
  EXPECT_EQ(r.output, "a\nb\n");
  EXPECT_EQ(r.status.message(), "exit status 3");
  r = RunProcess({"printf", "ok"}, {.timeout = absl::Seconds(10)});
  EXPECT_TRUE(r.status.ok()) << r.status;
  EXPECT_EQ(r.output, "ok");
}

TEST(ProcessTest, LargeOutputIsReadWhole) {
  const ProcessResult r =
      RunProcess({"sh", "-c", "seq 1 300000; seq 300001 600000 >&2"}, {.combine_stderr = true});
  ASSERT_TRUE(r.status.ok()) << r.status;
  std::string want;
  for (int i = 1; i <= 600000; ++i) absl::StrAppend(&want, i, "\n");
  ASSERT_EQ(r.output.size(), want.size());  // over 4 MB
  EXPECT_TRUE(r.output == want);
}

TEST(ProcessTest, NoDescriptorIsLeft) {
  RunProcess({"true"});  // anything opened once, on first use, is opened now
  const auto before = OpenDescriptorCount();
  RunProcess({"true"});
  RunProcess({"sh", "-c", "echo x; exit 4"}, {.combine_stderr = true});
  RunProcess({"orvald-no-such-program"});
  RunProcess({"./orvald-no-such-program"});
  RunProcess({"pwd"}, {.dir = "/orvald-no-such-folder"});
  RunProcess({"sleep", "30"}, {.timeout = absl::Milliseconds(50)});
  RunProcess({"true"}, {.timeout = absl::Seconds(10)});
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// The output pipe is not inherited beyond standard output: another child holding a copy of
// its write end would keep this one's output open after it ended.
TEST(ProcessTest, TheChildGetsNoCopyOfThePipe) {
  std::set<std::string> inheritable = {"0", "1", "2"};
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    const int flags = fcntl(std::stoi(name), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) inheritable.insert(name);
  }
  const ProcessResult r = RunProcess({"ls", "/proc/self/fd"});
  ASSERT_TRUE(r.status.ok()) << r.status;
  std::vector<std::string> extra;
  for (const std::string& fd :
       std::vector<std::string>(absl::StrSplit(r.output, '\n', absl::SkipEmpty()))) {
    if (!inheritable.contains(fd)) extra.push_back(fd);
  }
  // ls holds the folder it lists open; nothing else may be new.
  EXPECT_LE(extra.size(), 1u) << r.output;
}

TEST(ProcessTest, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        const std::string want = absl::StrCat(t, "-", i);
        const ProcessResult r = RunProcess({"printf", "%s", want}, {.combine_stderr = i % 2 == 0});
        EXPECT_TRUE(r.status.ok()) << r.status;
        EXPECT_EQ(r.output, want);
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace common

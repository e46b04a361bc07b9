/*
 * Runs a child process for a test with its output in files instead of pipes, so the child cannot
 * block on a reader and its output stays readable after it ends. The constructor starts the child,
 * WaitForLine polls the stdout file, and Wait polls for the end and stores the exit status. A
 * status_ below zero means the child has not been reaped, and the other methods rely on that
 * before they use pid_.
 */
#include "tests/e2e/daemon_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "absl/time/clock.h"

extern char** environ;

namespace e2e {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& dir,
                           const std::vector<std::string>& env, const std::string& input) {
  const std::string input_file = out_.Write("stdin", input);
  std::vector<std::string> vars = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    // The name keeps its "=", so an entry "HOME=/x" replaces HOME but leaves HOMEPAGE alone.
    const std::string name = var.substr(0, var.find('=') + 1);
    if (std::none_of(env.begin(), env.end(),
                     [&](const std::string& v) { return v.rfind(name, 0) == 0; })) {
      vars.push_back(var);
    }
  }
  // These pointers lead into the strings of vars, so vars must not change until posix_spawn has
  // returned.
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (out_.path() + "/stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (out_.path() + "/stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty;
  sigemptyset(&empty);
  // A spawned process inherits the signal mask of its parent; the empty one lets SIGTERM and the
  // like reach the child even if the test blocks them.
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int rc = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

std::string ChildProcess::Stdout() const { return ReadFile(out_.path() + "/stdout"); }
std::string ChildProcess::Stderr() const { return ReadFile(out_.path() + "/stderr"); }

std::string ChildProcess::WaitForLine(const std::string& text, absl::Duration timeout) const {
  const absl::Time until = absl::Now() + timeout;
  while (true) {
    std::string out = Stdout();
    // The match is widened to its line: in "a\nmsg: x\nb" the text "msg" is at 2, begin becomes 2
    // and end 8, which gives "msg: x".
    if (size_t at = out.find(text); at != std::string::npos) {
      size_t begin = out.rfind('\n', at);
      begin = begin == std::string::npos ? 0 : begin + 1;
      size_t end = out.find('\n', at);
      return out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    if (status_ >= 0) return "";
    // WNOWAIT leaves the ended child unreaped, so a later Wait can still collect its status.
    siginfo_t info{};
    if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      return "";  // ended without writing it
    }
    if (absl::Now() > until) return "";
    absl::SleepFor(absl::Milliseconds(20));
  }
}

void ChildProcess::Signal(int sig) const { kill(pid_, sig); }

int ChildProcess::Wait(absl::Duration timeout) {
  // A reaped child cannot be waited for twice, so later calls answer from the stored status.
  if (status_ >= 0) return status_;
  const absl::Time until = absl::Now() + timeout;
  while (true) {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // A child killed by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (absl::Now() > until) return -1;
    absl::SleepFor(absl::Milliseconds(10));
  }
}

}  // namespace e2e

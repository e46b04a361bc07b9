#ifndef COMMON_TESTING_CHILD_H_
#define COMMON_TESTING_CHILD_H_

// Test-only: running a step in a child process, as an unprivileged user or under a resource
// limit when asked. Tests run as root, which passes every permission check, so a permission
// error can only be seen from a process that gave its privileges up; and a limit set in the
// test process itself would hold for every test after it. And a look at other processes:
// whether one has ended, which are another's children.

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "common/testing/eventually.h"

namespace common::testing {

// The user and group id that RunInChild takes on: nobody.
inline constexpr uid_t kNobody = 65534;

// Runs `fn` in a forked child, as the user and group kNobody (no supplementary groups) when
// `as_nobody` and the test runs as root, and returns everything the child wrote on standard
// output followed by fn's result. A child that could not drop its privileges or did not end
// normally gives "child failed, wait status <n>".
inline std::string RunInChild(bool as_nobody, const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    if (dup2(fds[1], 1) < 0) _exit(2);
    close(fds[1]);
    if (as_nobody && getuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(2);
    }
    const std::string result = fn();
    std::fflush(stdout);
    const bool written =
        write(1, result.data(), result.size()) == static_cast<ssize_t>(result.size());
    _exit(written ? 0 : 3);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return absl::StrCat("child failed, wait status ", status);
  }
  return out;
}

// A limit a child takes on: both its soft and its hard value, for example {RLIMIT_NPROC, 1}.
struct ResourceLimit {
  int resource;
  rlim_t value;
};

// Runs `fn` as RunInChild does, with `limit` set in the child after it gave its privileges up
// (so a limit on processes counts nobody's processes, which are the child's alone). A limit
// that cannot be set gives "setrlimit failed".
inline std::string RunWithLimit(ResourceLimit limit, bool as_nobody,
                                const std::function<std::string()>& fn) {
  return RunInChild(as_nobody, [&] {
    const rlimit value{limit.value, limit.value};
    if (setrlimit(limit.resource, &value) != 0) return std::string("setrlimit failed");
    return fn();
  });
}

// Whether process `pid` has ended: it is gone, or only waits to be reaped by whoever
// inherited it (a zombie), which is all a killed grandchild can do.
inline bool HasEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

// Whether process `pid` has ended (HasEnded) within `timeout`.
inline bool ProcessEnded(const std::string& pid, absl::Duration timeout = kPatience) {
  return Eventually([&] { return HasEnded(pid); }, timeout);
}

// The processes whose parent is `parent` now.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // pid (comm) state ppid ...: the command may hold blanks, so read after its ")".
    std::ifstream in(it->path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

}  // namespace common::testing

#endif  // COMMON_TESTING_CHILD_H_

#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stop_token>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "common/nul.h"
#include "common/status.h"
#include "common/stop.h"

extern char** environ;

namespace common {
namespace {

// The daemon-wide stop (StopAllProcesses). Never destroyed: runs on other threads may still
// look at it while the process exits.
std::stop_source& AllStop() {
  static std::stop_source* const source = new std::stop_source;
  return *source;
}

std::string LowerFirst(const char* text) {
  std::string s(text);
  if (!s.empty()) s[0] = absl::ascii_tolower(static_cast<unsigned char>(s[0]));
  return s;
}

// The fixed English description, not strsignal(): that depends on the locale and is not
// safe to call from several threads at once for every value.
std::string SignalText(int sig) {
  const char* text = sigdescr_np(sig);
  return text != nullptr ? LowerFirst(text) : absl::StrCat("signal ", sig);
}

absl::Status StartError(const std::string& path, int err) {
  return Error(absl::StrCat("fork/exec ", path, ": ", ErrnoText(err)));
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The first executable `name` in the folders of PATH; an empty entry is the current folder.
// An unset or empty PATH finds nothing.
std::optional<std::string> LookPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || *path == '\0') return std::nullopt;
  for (absl::string_view dir : absl::StrSplit(path, ':')) {
    std::string candidate = absl::StrCat(dir.empty() ? "." : dir, "/", name);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);  // no retry on EINTR: on Linux the descriptor is gone anyway
    fd_ = -1;
  }

 private:
  int fd_;
};

struct FileActions {
  FileActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
  ~FileActions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawn_file_actions_t actions;
  bool ok;
};

struct SpawnAttr {
  SpawnAttr() { ok = posix_spawnattr_init(&attr) == 0; }
  ~SpawnAttr() {
    if (ok) posix_spawnattr_destroy(&attr);
  }
  posix_spawnattr_t attr;
  bool ok;
};

// Describes how the child starts: output into `out_fd`, /dev/null as input, the working
// folder, a clean signal state. Returns 0 or an errno value.
int Prepare(FileActions& fa, SpawnAttr& sa, int out_fd, const ProcessOptions& options) {
  if (!fa.ok || !sa.ok) return ENOMEM;
  // The duplications come before anything that opens a descriptor, in case the pipe got
  // descriptor 0 (a caller running with standard input closed). dup2 onto itself clears
  // close-on-exec, which is what we want when the pipe got 1.
  if (int err = posix_spawn_file_actions_adddup2(&fa.actions, out_fd, STDOUT_FILENO)) return err;
  if (options.combine_stderr) {
    if (int err = posix_spawn_file_actions_adddup2(&fa.actions, out_fd, STDERR_FILENO)) {
      return err;
    }
  }
  if (int err = posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null",
                                                 O_RDONLY, 0)) {
    return err;
  }
  if (!options.dir.empty()) {
    if (int err = posix_spawn_file_actions_addchdir_np(&fa.actions, options.dir.c_str())) {
      return err;
    }
  }

  // The daemon waits for its stop signals with sigwait, so every thread blocks them, and it
  // ignores SIGPIPE. Both would survive exec; the child gets a clean slate instead.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t all;
  sigemptyset(&all);
  for (int sig = 1; sig < NSIG; ++sig) sigaddset(&all, sig);  // the C library refuses its own
  if (int err = posix_spawnattr_setsigmask(&sa.attr, &empty)) return err;
  if (int err = posix_spawnattr_setsigdefault(&sa.attr, &all)) return err;
  // A group of its own (process group id = the child's id), so that one kill reaches what it
  // starts too.
  if (int err = posix_spawnattr_setpgroup(&sa.attr, 0)) return err;
  return posix_spawnattr_setflags(&sa.attr,
                                  POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETPGROUP);
}

// The time on a clock that only moves forward, as a span since some fixed start: a deadline
// must not move when someone sets the wall clock. Adding an infinite timeout gives an infinite
// deadline.
absl::Duration MonotonicNow() {
  return absl::FromChrono(std::chrono::steady_clock::now().time_since_epoch());
}

// The caller's environment with `extra` on top: an entry of `extra` replaces the variable of
// its name. The texts stay owned by `environ` and `extra`.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const absl::string_view entry(*e);
    const absl::string_view name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
      return absl::StartsWith(x, name);
    });
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& x : extra) env.push_back(const_cast<char*>(x.c_str()));
  env.push_back(nullptr);
  return env;
}

constexpr int kTimedOut = -1;
constexpr int kStopped = -2;

// Waits until `fd` has something to report (data, end of file, an error, or for a pidfd the
// process's end), `wake_fd` becomes readable (a stop was requested) or `deadline` passes.
// Returns 0, kStopped, kTimedOut or an errno value.
int AwaitReadable(int fd, int wake_fd, absl::Duration deadline) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline != absl::InfiniteDuration()) {
      const absl::Duration left = deadline - MonotonicNow();
      if (left <= absl::ZeroDuration()) return kTimedOut;
      // Rounded up, so that poll() does not come back just short of the deadline and spin.
      const int64_t ms = absl::ToInt64Milliseconds(absl::Ceil(left, absl::Milliseconds(1)));
      timeout_ms = static_cast<int>(std::min<int64_t>(ms, INT_MAX));
    }
    pollfd p[2] = {{.fd = fd, .events = POLLIN, .revents = 0},
                   {.fd = wake_fd, .events = POLLIN, .revents = 0}};
    const int n = poll(p, 2, timeout_ms);
    if (n > 0) return p[1].revents != 0 ? kStopped : 0;
    if (n < 0 && errno != EINTR) return errno;
    // Nothing yet: the next pass finds the deadline passed, or waits for the rest of it.
  }
}

// Appends everything readable from `fd` to `out` until end of file, a stop or `deadline`.
// Returns 0, kStopped, kTimedOut or an errno value.
int ReadAll(int fd, int wake_fd, absl::Duration deadline, std::string& out) {
  // Read into a buffer of our own and appended: growing `out` by a chunk before each read
  // would clear the chunk first, and long outputs (a history) come in many small reads.
  constexpr size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  for (;;) {
    if (int err = AwaitReadable(fd, wake_fd, deadline)) return err;
    const ssize_t n = ::read(fd, chunk.get(), kChunk);
    if (n > 0) {
      out.append(chunk.get(), static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Waits until child `pid` ends, a stop or `deadline`: the end of its output usually is its
// end, but a program may close its output and go on. Returns 0, kStopped or kTimedOut. Waits
// on a pidfd; where none can be had (a kernel before 5.3) it answers 0 and the caller's wait
// is not bounded.
int AwaitEnd(pid_t pid, int wake_fd, absl::Duration deadline) {
  // The system call itself: glibc 2.36 declares pidfd_open() without C linkage for C++.
  Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.get() < 0) return 0;
  const int err = AwaitReadable(pidfd.get(), wake_fd, deadline);
  return err == kStopped || err == kTimedOut ? err : 0;
}

// Writes to an eventfd, which then reads as readable: a stop callback.
struct Wake {
  int fd;
  void operator()() const noexcept {
    const uint64_t one = 1;
    ssize_t n = ::write(fd, &one, sizeof one);
    (void)n;  // a full counter is readable anyway
  }
};

absl::Status WaitStatusText(int wstatus) {
  if (WIFEXITED(wstatus)) {
    const int code = WEXITSTATUS(wstatus);
    return code == 0 ? absl::OkStatus() : Error(absl::StrCat("exit status ", code));
  }
  if (WIFSIGNALED(wstatus)) {
    return Error(absl::StrCat("signal: ", SignalText(WTERMSIG(wstatus)),
                              WCOREDUMP(wstatus) ? " (core dumped)" : ""));
  }
  return Error(absl::StrCat("wait status ", wstatus));
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.status = Error("exec: no command");
    return result;
  }

  for (const std::string& arg : argv) {
    if (HoldsNul(arg)) {
      result.status = NulError("exec", arg);
      return result;
    }
  }
  if (HoldsNul(options.dir)) {
    result.status = NulError("chdir", options.dir);
    return result;
  }

  std::string path = argv[0];
  if (path.find('/') == std::string::npos) {
    std::optional<std::string> found = LookPath(path);
    if (!found) {
      result.status =
          Error(absl::StrCat("exec: \"", path, "\": executable file not found in $PATH"));
      return result;
    }
    path = *std::move(found);
  }

  // Close-on-exec, so that children other threads start at the same time do not inherit the
  // write end and keep this one's output open past its end.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    result.status = StartError(path, errno);
    return result;
  }
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  FileActions fa;
  SpawnAttr sa;
  if (int err = Prepare(fa, sa, write_end.get(), options)) {
    result.status = StartError(path, err);
    return result;
  }

  // Readable once this run's stop or the daemon's is requested; the callbacks run at once when
  // it already was, so a stop that comes at any moment from here on is seen.
  Fd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) {
    result.status = StartError(path, errno);
    return result;
  }
  const std::stop_callback<Wake> own_stop(options.stop, Wake{wake.get()});
  const std::stop_callback<Wake> all_stop(AllStop().get_token(), Wake{wake.get()});
  if (options.stop.stop_requested() || AllStop().stop_requested()) {
    result.status = StoppingError();
    return result;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env = ChildEnvironment(options.env);

  // From before the start: the limit covers the whole run.
  const absl::Duration deadline = MonotonicNow() + options.timeout;
  pid_t pid;
  const int spawn_err = posix_spawnp(&pid, path.c_str(), &fa.actions, &sa.attr, args.data(),
                                     env.data());
  // Our copy of the write end must go whatever happened, or the read below never ends.
  write_end.Close();
  if (spawn_err != 0) {
    result.status = StartError(path, spawn_err);
    return result;
  }

  const int read_err = ReadAll(read_end.get(), wake.get(), deadline, result.output);
  read_end.Close();
  const int end = read_err == kTimedOut || read_err == kStopped
                      ? read_err
                      : AwaitEnd(pid, wake.get(), deadline);
  // The child is not reaped yet, so its group id is still ours to signal even if it has just
  // ended: the id cannot have been handed to another process.
  if (end != 0) kill(-pid, SIGKILL);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      result.status = Error(absl::StrCat("wait: ", ErrnoText(errno)));
      return result;
    }
  }
  if (end == kStopped) {
    result.status = StoppingError();
    return result;
  }
  if (end == kTimedOut) {
    result.status = Error(absl::StrCat("timed out after ", absl::FormatDuration(options.timeout)));
    return result;
  }
  result.status = WaitStatusText(wstatus);
  if (result.status.ok() && read_err != 0) {
    result.status = Error(absl::StrCat("read: ", ErrnoText(read_err)));
  }
  return result;
}

void StopAllProcesses() { AllStop().request_stop(); }

}  // namespace common

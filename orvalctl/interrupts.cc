#include "orvalctl/interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "orvalctl/terminal.h"

namespace orvalctl {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the live object's pipe, for the handler.
std::atomic<int> signal_fd{-1};
// How many signals the live object has caught.
std::atomic<int> caught{0};

void OnSignal(int sig) {
  const int saved_errno = errno;
  if (caught.fetch_add(1) > 0) {
    // The clean way hangs: the terminal back as the user had it, then the signal's default
    // end. The signal is blocked while its handler runs, so it ends the process on return.
    RestoreTerminalInSignalHandler();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(sig, &fallback, nullptr);
    raise(sig);
    errno = saved_errno;
    return;
  }
  const int fd = signal_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    // The pipe is non-blocking: once it holds a byte, more signals add nothing.
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

Interrupts::Interrupts() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;  // signals keep their default: they end the process
  }
  caught.store(0);
  signal_fd.store(pipe_[1]);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &saved_[i]);
}

Interrupts::~Interrupts() {
  if (pipe_[0] < 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  signal_fd.store(-1);
  close(pipe_[0]);
  close(pipe_[1]);
}

bool Interrupts::Wait(absl::Duration timeout) const {
  if (pipe_[0] < 0) return false;
  pollfd p = {pipe_[0], POLLIN, 0};
  const int ms = static_cast<int>(absl::ToInt64Milliseconds(timeout));
  return poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace orvalctl

#include "orvald/internal/server/app.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/process.h"

namespace orvald::server {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGQUIT);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

App::App(AppInfo info, common::Logger logger, std::vector<Server*> servers,
         std::stop_source lifetime, platform::host::ServiceNotifier notifier)
    : info_(std::move(info)),
      logger_(std::move(logger)),
      servers_(std::move(servers)),
      lifetime_(std::move(lifetime)),
      notifier_(std::move(notifier)) {
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  sigset_t set = StopSignals();
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

App::~App() {
  if (stop_fd_ >= 0) close(stop_fd_);
  if (signal_fd_ >= 0) close(signal_fd_);
}

void App::Notify(absl::string_view state) const {
  if (absl::Status s = notifier_.Notify(state); !s.ok()) logger_.Warn(s.message());
}

void App::Stop() {
  // The eventfd's counter keeps this value, so a Stop made before Run reaches poll still wakes it.
  uint64_t one = 1;
  ssize_t n = write(stop_fd_, &one, sizeof(one));
  (void)n;
}

absl::Status App::Run() {
  for (size_t i = 0; i < servers_.size(); ++i) {
    if (absl::Status s = servers_[i]->Start(); !s.ok()) {
      const absl::Time deadline = absl::Now() + kStopTimeout;
      for (size_t j = i; j-- > 0;) servers_[j]->Stop(deadline);
      return s;
    }
  }
  // Every face listens, and the gatherers took their first samples while the daemon was
  // built: the first call is answered.
  Notify("READY=1");

  pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  while (true) {
    int rc = poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || (fds[0].revents | fds[1].revents) != 0) break;
  }
  signalfd_siginfo info;
  while (read(signal_fd_, &info, sizeof(info)) == sizeof(info)) {
  }
  Notify("STOPPING=1");
  const absl::Time deadline = absl::Now() + kStopTimeout;
  lifetime_.request_stop();
  // Every program the daemon runs is killed and reaped by the run that started it: a git
  // waiting on a lock or a tool that hangs must not hold the stop past its deadline.
  common::StopAllProcesses();
  for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) (*it)->Stop(deadline);
  return absl::OkStatus();
}

}  // namespace orvald::server

#ifndef COMMON_TESTING_NOTIFY_LISTENER_H_
#define COMMON_TESTING_NOTIFY_LISTENER_H_

// Test-only: the service manager's end of the readiness notifications, a Unix datagram socket
// bound at a path or, for a name starting with "@", in the abstract namespace. Pass name() as
// NOTIFY_SOCKET to the program under test.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace common::testing {

class NotifyListener {
 public:
  explicit NotifyListener(std::string name) : name_(std::move(name)) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name_.data(), name_.size());
    socklen_t length = offsetof(sockaddr_un, sun_path) + name_.size();
    if (name_[0] == '@') {
      addr.sun_path[0] = '\0';
    } else {
      ++length;
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
      ADD_FAILURE() << "bind " << name_ << ": " << std::strerror(errno);
    }
  }
  ~NotifyListener() { close(fd_); }
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  const std::string& name() const { return name_; }

  // The next datagram, waiting up to `timeout` for it; "" when none came.
  std::string Receive(absl::Duration timeout = absl::ZeroDuration()) {
    const absl::Time until = absl::Now() + timeout;
    while (true) {
      pollfd p = {fd_, POLLIN, 0};
      const int left = static_cast<int>(
          absl::ToInt64Milliseconds(std::max(until - absl::Now(), absl::ZeroDuration())));
      const int rc = poll(&p, 1, left);
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) return "";
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
      return n < 0 ? "" : std::string(buf, n);
    }
  }

 private:
  std::string name_;
  int fd_;
};

}  // namespace common::testing

#endif  // COMMON_TESTING_NOTIFY_LISTENER_H_

/*
 * Sends service state messages to a Unix datagram socket whose name is taken once from the
 * environment. Each send checks the name, builds the address and uses a descriptor of its own, so
 * calls share only the unchanging name.
 */
#include "platform/host/service_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace platform::host {

ServiceNotifier ServiceNotifier::FromEnvironment() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  ServiceNotifier notifier(socket != nullptr ? socket : "");
  // The notifier holds its own copy by now, so the text from getenv is no longer needed.
  unsetenv("NOTIFY_SOCKET");
  return notifier;
}

absl::Status ServiceNotifier::Notify(absl::string_view state) const {
  if (socket_.empty()) return absl::OkStatus();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract name's length is its own, with no terminating NUL; a path's includes one.
  const bool abstract = socket_[0] == '@';
  // Requiring a size below sun_path's leaves room for a path's NUL, which the zeroed addr
  // supplies.
  if ((!abstract && socket_[0] != '/') || socket_.size() >= sizeof(addr.sun_path) ||
      socket_.find('\0') != std::string::npos) {
    return common::Error(absl::StrCat("notify ", socket_, ": not a socket path"));
  }
  std::memcpy(addr.sun_path, socket_.data(), socket_.size());
  if (abstract) addr.sun_path[0] = '\0';
  // With sun_path at offset 2, "/run/n" gives 2 + 6 + 1 = 9 and "@abc" gives 2 + 4 = 6.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                  socket_.size() + (abstract ? 0 : 1));

  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return common::PathError("notify", socket_, errno);
  const ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&addr), length);
  // Saved first because close may overwrite errno.
  const int err = errno;
  close(fd);
  if (sent < 0) return common::PathError("notify", socket_, err);
  return absl::OkStatus();
}

}  // namespace platform::host

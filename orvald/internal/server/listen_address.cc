/*
 * Holds what server startup needs to read addresses and explain a failed listen. ListenFailure
 * splits the address with SplitHostPort, resolves it and tries a bind on each result, keeping the
 * latest failure as the reason. The trial sockets are closed again, so nothing stays bound
 * afterwards.
 */
#include "orvald/internal/server/listen_address.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace orvald::server {

absl::Duration FromProto(const google::protobuf::Duration& d) {
  return absl::Seconds(d.seconds()) + absl::Nanoseconds(d.nanos());
}

bool SplitHostPort(const std::string& addr, std::string* host, std::string* port) {
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return false;
  *host = addr.substr(0, colon);
  *port = addr.substr(colon + 1);
  return true;
}

std::string ListenFailure(const std::string& network, const std::string& addr) {
  std::string prefix = absl::StrCat("listen ", network, " ", addr, ": ");
  std::string host, port;
  if (network == "unix" || !SplitHostPort(addr, &host, &port)) {
    return absl::StrCat(prefix, "cannot open the listening socket");
  }
  // getaddrinfo takes an IPv6 address without brackets: "[::1]" has 5 characters, and substr(1, 3)
  // leaves "::1".
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = network == "tcp4" ? AF_INET : network == "tcp6" ? AF_INET6 : AF_UNSPEC;
  addrinfo* found = nullptr;
  // With a null host, AI_PASSIVE yields the wildcard address, so ":80" is tried on all interfaces.
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) return absl::StrCat(prefix, "lookup ", host, ": ", gai_strerror(rc));
  std::string reason = "cannot open the listening socket";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = absl::StrCat("socket: ", common::ErrnoText(errno));
      continue;
    }
    int one = 1;
    // Without this, connections lingering in TIME_WAIT on the port could make the trial bind fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
      reason = absl::StrCat("bind: ", common::ErrnoText(errno));
    }
    close(fd);
  }
  freeaddrinfo(found);
  return absl::StrCat(prefix, reason);
}

}  // namespace orvald::server

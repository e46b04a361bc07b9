#ifndef PLATFORM_HOST_SERVICE_NOTIFIER_H_
#define PLATFORM_HOST_SERVICE_NOTIFIER_H_

// Tells the service manager that started the daemon (systemd, for a unit of Type=notify) how
// it stands, by its notification protocol: one datagram holding newline-separated
// "KEY=value" assignments ("READY=1", "STOPPING=1") sent to the socket that the manager
// names in NOTIFY_SOCKET. A path starting with "/" is a socket in the file system; one
// starting with "@" is in the abstract namespace (the "@" stands for the leading NUL).
//
//   // In main, before any thread starts:
//   platform::host::ServiceNotifier notifier = platform::host::ServiceNotifier::FromEnvironment();
//   ...                                          // listening
//   notifier.Notify("READY=1");
//
// Without NOTIFY_SOCKET (started from a terminal, or by a manager that does not listen) every
// Notify does nothing and succeeds. Thread-safe: each Notify opens, sends and closes its own
// socket.

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace platform::host {

class ServiceNotifier {
 public:
  // A notifier that sends nothing.
  ServiceNotifier() = default;
  // One that sends to `socket` ("" sends nothing).
  explicit ServiceNotifier(std::string socket) : socket_(std::move(socket)) {}

  // Takes NOTIFY_SOCKET from the environment and removes it there, so that no program the
  // daemon runs can speak for it. REQUIRES: no other thread runs (the environment changes).
  static ServiceNotifier FromEnvironment();

  // Sends `state` as one datagram. Failures: "notify <socket>: <cause>", the cause in the
  // system's words ("no such file or directory", "connection refused"), or
  // "notify <socket>: not a socket path" for a name this protocol does not know.
  absl::Status Notify(absl::string_view state) const;

 private:
  std::string socket_;
};

}  // namespace platform::host

#endif  // PLATFORM_HOST_SERVICE_NOTIFIER_H_

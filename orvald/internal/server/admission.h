#ifndef ORVALD_INTERNAL_SERVER_ADMISSION_H_
#define ORVALD_INTERNAL_SERVER_ADMISSION_H_

// Who may call the daemon: its own user and root, over any transport. The daemon deletes what
// its callers name, so on a shared machine every other local user must be refused.
//
// A TCP peer's user is looked up in the kernel's socket table (peer_user.h) for each call; a
// peer of another user, or one whose user cannot be known (another machine), is refused with
//
//   PERMISSION_DENIED  caller uid 65534 is not the daemon's user
//   PERMISSION_DENIED  caller's user is unknown
//
// and a warning naming the peer and its uid, or why it is unknown. Connections on the Unix
// socket are checked when they are accepted (unix_listener.h), so a peer of any other kind is
// admitted here.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "common/logger.h"
#include "grpcpp/grpcpp.h"

namespace orvald::server {

// OK when `peer` (gRPC's text) may call a daemon of user `self` listening on `server_port`;
// otherwise the refusal above, with the warning logged on `logger`.
grpc::Status AdmitPeer(absl::string_view peer, uint16_t server_port, uid_t self,
                       const std::string& proc_root, const common::Logger& logger);

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_ADMISSION_H_

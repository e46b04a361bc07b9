/*
 * Decides from a peer's text whether its call may proceed. The text is parsed into an endpoint,
 * and the endpoint and the server's port are then resolved to a uid under proc_root. A refusal
 * gives the log more detail than it gives the caller.
 */
#include "orvald/internal/server/admission.h"

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "orvald/internal/server/peer_user.h"

namespace orvald::server {

grpc::Status AdmitPeer(absl::string_view peer, uint16_t server_port, uid_t self,
                       const std::string& proc_root, const common::Logger& logger) {
  const absl::StatusOr<Endpoint> endpoint = ParseGrpcPeer(peer);
  if (!endpoint.ok()) return grpc::Status::OK;  // the Unix socket's, checked at accept
  const absl::StatusOr<uid_t> uid = PeerUid(proc_root, *endpoint, server_port);
  if (!uid.ok()) {
    logger.Warn(absl::StrCat("refused a call from ", peer, ": ", uid.status().message()));
    return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "caller's user is unknown");
  }
  // Root passes whatever self is: with self 1000, uids 1000 and 0 pass and 65534 is refused.
  if (*uid == self || *uid == 0) return grpc::Status::OK;
  logger.Warn(absl::StrCat("refused a call from ", peer, ": uid ", *uid,
                           " is not the daemon's user (uid ", self, ")"));
  return grpc::Status(grpc::StatusCode::PERMISSION_DENIED,
                      absl::StrCat("caller uid ", *uid, " is not the daemon's user"));
}

}  // namespace orvald::server

#ifndef ORVALD_INTERNAL_SERVER_UNIX_LISTENER_H_
#define ORVALD_INTERNAL_SERVER_UNIX_LISTENER_H_

// The daemon's Unix socket. Connections are accepted here rather than by gRPC so that each
// peer's user can be asked of the kernel (SO_PEERCRED) before gRPC sees a byte of it: only the
// daemon's own user and root are handed on; any other connection is closed at once, with a
// warning naming its uid.
//
// The socket lives in a folder of the daemon's user that no one else may enter (mode 0700,
// made so when missing), and is itself 0600, so another user cannot even connect; the peer
// check holds should either be loosened by hand.
//
//   auto listener = UnixListener::Listen(path, logger);   // bound and listening
//   (*listener)->Serve(server);                           // accepting, on a thread of its own
//   (*listener)->Stop();                                  // no more connections; file removed

#include <memory>
#include <string>
#include <thread>

#include "absl/status/statusor.h"
#include "common/logger.h"
#include "grpcpp/grpcpp.h"

namespace orvald::server {

class UnixListener {
 public:
  // Makes the folder of `path` when missing (0700), binds `path` (0600) and listens. Errors
  // ("listen unix <path>: <why>"): the folder is not a folder of this user closed to everyone
  // else ("folder /x is not private to uid 1000"), a daemon already answers on `path`
  // ("address already in use"), or a system call failed. A socket file left by a daemon that
  // is gone is replaced.
  static absl::StatusOr<std::unique_ptr<UnixListener>> Listen(const std::string& path,
                                                              common::Logger logger);
  ~UnixListener();

  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  // Accepts connections on a thread of its own and hands each admitted one to `server`, which
  // must outlive Stop. REQUIRES: called at most once.
  void Serve(grpc::Server* server);

  // Stops accepting, joins the thread, closes the socket and removes its file. Connections
  // already handed on stay with the server. Idempotent.
  void Stop();

 private:
  UnixListener(std::string path, int fd, int wake_fd, common::Logger logger);
  void AcceptLoop(grpc::Server* server);

  const std::string path_;
  int fd_;       // the listening socket; -1 once closed
  int wake_fd_;  // an eventfd that ends the loop
  common::Logger logger_;
  std::thread thread_;
};

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_UNIX_LISTENER_H_

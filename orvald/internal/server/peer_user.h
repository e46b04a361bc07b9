#ifndef ORVALD_INTERNAL_SERVER_PEER_USER_H_
#define ORVALD_INTERNAL_SERVER_PEER_USER_H_

// Which local user is at the other end of a TCP connection to the daemon.
//
// gRPC tells a call's peer as text ("ipv4:127.0.0.1:41234", "ipv6:[::1]:41234", with the
// brackets percent-encoded by some versions). The caller's own socket is a row of the kernel's
// socket tables, <proc>/net/tcp and <proc>/net/tcp6, whose local address is that peer and
// whose remote port is the daemon's; the row's uid column is the user that opened it. A peer
// on another machine has no row there, so its user cannot be known.
//
// The tables print an address as the hexadecimal text of each 32-bit word in the machine's
// byte order; an IPv4 peer of an IPv6 socket (::ffff:a.b.c.d) is matched with the IPv4 rows
// too. Reading the tables walks the kernel's whole socket hash, about a millisecond a table
// on a large machine whatever it holds, so a peer on this machine is first asked of the
// kernel directly (sock_diag, one hash lookup), as the socket from the peer to its own
// address at the daemon's port, which is where a local connection leaves from; only when that
// finds nothing are the tables read. Stateless; safe from any thread.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace orvald::server {

// An IPv6 address (IPv4 as ::ffff:a.b.c.d) and a port.
struct Endpoint {
  std::array<uint8_t, 16> address = {};
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// The endpoint of a gRPC peer text; an error for any other kind of peer ("unix:", "fd:...").
absl::StatusOr<Endpoint> ParseGrpcPeer(absl::string_view peer);

// The uid of the socket in the tables under `proc_root` ("/proc") whose local endpoint is
// `peer` and whose remote port is `server_port`. Errors: "no socket of <peer> in the socket
// table", "<peer> is held by several users", or the table's read error.
absl::StatusOr<uid_t> PeerUid(const std::string& proc_root, const Endpoint& peer,
                              uint16_t server_port);

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_PEER_USER_H_

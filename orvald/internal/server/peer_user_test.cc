/*
 * Checks how a gRPC peer text becomes an Endpoint and how an Endpoint leads to a uid. The table
 * tests write made-up net/tcp and net/tcp6 files under a temporary root, and the last test uses a
 * real loopback connection. PeerUid asks the running kernel before it reads any table, so the
 * made-up rows decide a result only while this machine has no such connection of its own.
 */
#include "orvald/internal/server/peer_user.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "absl/strings/str_cat.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace orvald::server {
namespace {

Endpoint V6(const char* text, uint16_t port) {
  Endpoint e;
  EXPECT_EQ(inet_pton(AF_INET6, text, e.address.data()), 1) << text;
  e.port = port;
  return e;
}

TEST(PeerUserTest, GrpcPeerTexts) {
  struct Case {
    const char* peer;
    const char* address;  // empty: not a TCP peer
    uint16_t port;
  };
  // The refused texts stop at different checks: no "ipv4:" or "ipv6:" prefix, no colon before a
  // port, a port above 65535, a host name where inet_pton wants digits, and an IPv6 host without
  // brackets. In the accepted zone case, "%25eth0" is first decoded to "%eth0" and then cut off,
  // leaving fe80::1.
  const Case cases[] = {
      {"ipv4:127.0.0.1:41234", "::ffff:127.0.0.1", 41234},
      {"ipv6:[::1]:80", "::1", 80},
      {"ipv6:%5B::1%5D:80", "::1", 80},
      {"ipv6:[::ffff:127.0.0.1]:5", "::ffff:127.0.0.1", 5},
      {"ipv6:[fe80::1%25eth0]:7", "fe80::1", 7},
      {"unix:", "", 0},
      {"unix:/run/user/0/orvald/orvald.sock", "", 0},
      {"fd-client", "", 0},
      {"ipv4:127.0.0.1", "", 0},
      {"ipv4:127.0.0.1:65536", "", 0},
      {"ipv4:localhost:80", "", 0},
      {"ipv6:::1:80", "", 0},
  };
  for (const Case& c : cases) {
    const absl::StatusOr<Endpoint> e = ParseGrpcPeer(c.peer);
    if (c.address[0] == '\0') {
      EXPECT_FALSE(e.ok()) << c.peer;
      continue;
    }
    // Must be ASSERT: the next line dereferences the result, which holds no Endpoint after an
    // error.
    ASSERT_TRUE(e.ok()) << c.peer << ": " << e.status();
    EXPECT_EQ(*e, V6(c.address, c.port)) << c.peer;
  }
}

// Rows as this machine's kernel prints them (x86-64: each word little-endian).
constexpr char kTcp[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:C383 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "1 1 0 100 0 0 10 0\n"
    // 127.0.0.1:41000 -> 127.0.0.1:50051, nobody's
    "   1: 0100007F:A028 0100007F:C383 01 00000000:00000000 00:00000000 00000000 65534        0 "
    "2 1 0 20 4 30 10 -1\n"
    // the daemon's side of it
    "   2: 0100007F:C383 0100007F:A028 01 00000000:00000000 00:00000000 00000000     0        0 "
    "3 1 0 20 4 30 10 -1\n"
    // 127.0.0.1:41001 -> elsewhere, uid 1000; and in TIME_WAIT towards the daemon
    "   3: 0100007F:A029 0100007F:0050 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "4 1 0 20 4 30 10 -1\n"
    "   4: 0100007F:A029 0100007F:C383 06 00000000:00000000 00:00000000 00000000     0        0 "
    "0 3 0 0 0 0 0 0\n";
// Each group of eight digits is one word, stored back in little-endian order: 01000000 gives the
// bytes 00 00 00 01, the end of ::1, and FFFF0000 gives 00 00 FF FF, the mapped prefix. Ports are
// plain hexadecimal, so A02A is 41002 and C383 is 50051.
constexpr char kTcp6[] =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    // [::1]:41002 -> [::1]:50051, uid 1000
    "   0: 00000000000000000000000001000000:A02A 00000000000000000000000001000000:C383 01 "
    "00000000:00000000 00:00000000 00000000  1000        0 5 1 0 20 4 30 10 -1\n"
    // [::ffff:127.0.0.1]:41003 -> the daemon, uid 0, and an IPv4 row of the same, uid 7
    "   1: 0000000000000000FFFF00000100007F:A02B 0000000000000000FFFF00000100007F:C383 01 "
    "00000000:00000000 00:00000000 00000000     0        0 6 1 0 20 4 30 10 -1\n";

// The row added to net/tcp shares its local endpoint, 41003, with a row of net/tcp6 but has uid 7
// instead of 0, which sets up the conflict checked last.
TEST(PeerUserTest, UidFromTheSocketTables) {
  common::testing::TempTree proc;
  proc.Text("net/tcp",
            absl::StrCat(kTcp, "   5: 0100007F:A02B 0100007F:C383 01 00000000:00000000 "
                               "00:00000000 00000000     7        0 7 1 0 20 4 30 10 -1\n"));
  proc.Text("net/tcp6", kTcp6);
  const std::string root = proc.Path("");
  constexpr uint16_t kServer = 50051;
  // On an error value_or(-1) becomes the largest uid_t, which equals none of the expected uids.
  // The daemon's own row has the ports swapped, so it does not match this peer.
  EXPECT_EQ(PeerUid(root, V6("::ffff:127.0.0.1", 41000), kServer).value_or(-1), 65534u);
  EXPECT_EQ(PeerUid(root, V6("::1", 41002), kServer).value_or(-1), 1000u);
  // Only towards the daemon's port, and never a TIME_WAIT row (which shows uid 0).
  EXPECT_EQ(PeerUid(root, V6("::ffff:127.0.0.1", 41001), kServer).status().message(),
            "no socket of [::ffff:127.0.0.1]:41001 in the socket table");
  // The same caller with another server port, then another address with the same port: both the
  // local endpoint and the remote port have to match.
  EXPECT_FALSE(PeerUid(root, V6("::ffff:127.0.0.1", 41000), 80).ok());
  EXPECT_FALSE(PeerUid(root, V6("::ffff:127.0.0.2", 41000), kServer).ok());
  EXPECT_EQ(PeerUid(root, V6("::ffff:127.0.0.1", 41003), kServer).status().message(),
            "[::ffff:127.0.0.1]:41003 is held by several users");
}

// A real connection: the peer a server sees is found as ours.
TEST(PeerUserTest, ARealLoopbackConnectionIsFoundAsOurs) {
  // The port in addr stays 0, so bind lets the kernel choose a free one, and getsockname below
  // reads back which it was.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection in the listen queue before accept is called, so one thread
  // can play both sides without blocking.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  sockaddr_in peer{};
  len = sizeof peer;
  const int conn = accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
  ASSERT_GE(conn, 0);
  const std::string text = absl::StrCat("ipv4:127.0.0.1:", ntohs(peer.sin_port));
  const absl::StatusOr<Endpoint> endpoint = ParseGrpcPeer(text);
  ASSERT_TRUE(endpoint.ok()) << endpoint.status();
  const absl::StatusOr<uid_t> uid = PeerUid("/proc", *endpoint, ntohs(addr.sin_port));
  EXPECT_EQ(uid.value_or(-1), geteuid()) << uid.status();
  // The kernel's direct lookup finds it without the tables.
  EXPECT_EQ(PeerUid("/nonexistent", *endpoint, ntohs(addr.sin_port)).value_or(-1), geteuid());
  // Not towards another port: the tables are read then, and hold no such row.
  EXPECT_FALSE(PeerUid("/proc", *endpoint, ntohs(addr.sin_port) + 1).ok());
  // The sockets stay open until the lookups are done, since a closed connection may linger in
  // TIME_WAIT, which PeerUid passes over.
  close(conn);
  close(client);
  close(listener);
}

}  // namespace
}  // namespace orvald::server

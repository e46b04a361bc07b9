#include "orvald/internal/server/peer_user.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "common/read_file.h"
#include "common/status.h"

namespace orvald::server {
namespace {

constexpr absl::string_view kTimeWait = "06";
constexpr absl::string_view kListen = "0A";

constexpr std::array<uint8_t, 12> kV4Mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string Text(const Endpoint& e) {
  char buf[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, e.address.data(), buf, sizeof buf);
  return absl::StrCat("[", buf, "]:", e.port);
}

// "0100007F:A1B2" (IPv4) or 32 hexadecimal digits and a port (IPv6), as the tables print them.
std::optional<Endpoint> ParseTableEndpoint(absl::string_view text) {
  const size_t colon = text.find(':');
  if (colon == absl::string_view::npos) return std::nullopt;
  const absl::string_view hex = text.substr(0, colon);
  uint32_t port = 0;
  if (!absl::SimpleHexAtoi(text.substr(colon + 1), &port) || port > 0xffff) return std::nullopt;
  Endpoint e;
  e.port = static_cast<uint16_t>(port);
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  // Each word is the address's bytes as the kernel holds them, printed as a host-order number:
  // stored back as a number, the bytes come out in their order again.
  uint8_t* out = hex.size() == 8 ? e.address.data() + 12 : e.address.data();
  if (hex.size() == 8) std::memcpy(e.address.data(), kV4Mapped.data(), kV4Mapped.size());
  for (size_t i = 0; i < hex.size(); i += 8) {
    uint32_t word = 0;
    if (!absl::SimpleHexAtoi(hex.substr(i, 8), &word)) return std::nullopt;
    std::memcpy(out + i / 2, &word, 4);
  }
  return e;
}

// The kernel's own lookup of one TCP socket by its four addresses (sock_diag), which costs a
// hash lookup where reading the tables walks every bucket of the socket hash (about a
// millisecond a table on a large machine, even with few sockets). The caller's socket is
// local `peer`, remote (`remote_address`, `server_port`). Nothing when no such socket is
// open, when it lingers in TIME_WAIT (owned by no one: uid 0), or on any error.
std::optional<uid_t> LookUpOne(int family, const Endpoint& peer,
                               const std::array<uint8_t, 16>& remote_address,
                               uint16_t server_port) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message = {};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& r = message.request;
  r.sdiag_family = static_cast<uint8_t>(family);
  r.sdiag_protocol = IPPROTO_TCP;
  r.idiag_states = ~0u;
  r.id.idiag_sport = htons(peer.port);
  r.id.idiag_dport = htons(server_port);
  // An IPv4 address is the first word; an IPv6 one all four.
  const size_t offset = family == AF_INET ? 12 : 0;
  std::memcpy(r.id.idiag_src, peer.address.data() + offset, 16 - offset);
  std::memcpy(r.id.idiag_dst, remote_address.data() + offset, 16 - offset);
  r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  std::optional<uid_t> uid;
  alignas(nlmsghdr) char answer[1024];
  if (send(fd, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message)) {
    const ssize_t n = recv(fd, answer, sizeof answer, 0);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) && NLMSG_OK(h, n) &&
        h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      constexpr uint8_t kTcpTimeWait = 6;
      if (found->idiag_state != kTcpTimeWait) uid = found->idiag_uid;
    }
  }
  close(fd);
  return uid;
}

// The fast path for a peer on this machine: a local connection leaves from the address it
// goes to, so the caller's socket is (peer, peer's address:server_port), as an IPv4 socket
// for an IPv4 (or IPv4-mapped) peer, else as an IPv6 one.
std::optional<uid_t> LookUpLocal(const Endpoint& peer, uint16_t server_port) {
  const bool v4 = std::equal(kV4Mapped.begin(), kV4Mapped.end(), peer.address.begin());
  if (v4) {
    if (std::optional<uid_t> uid = LookUpOne(AF_INET, peer, peer.address, server_port)) {
      return uid;
    }
  }
  return LookUpOne(AF_INET6, peer, peer.address, server_port);
}

}  // namespace

absl::StatusOr<Endpoint> ParseGrpcPeer(absl::string_view peer) {
  const auto fail = [peer] { return common::Error(absl::StrCat("not a TCP peer: ", peer)); };
  Endpoint e;
  std::string text = absl::StrReplaceAll(peer, {{"%5B", "["}, {"%5D", "]"}, {"%25", "%"}});
  absl::string_view rest = text;
  int family = 0;
  if (absl::ConsumePrefix(&rest, "ipv4:")) {
    family = AF_INET;
  } else if (absl::ConsumePrefix(&rest, "ipv6:")) {
    family = AF_INET6;
  } else {
    return fail();
  }
  const size_t colon = rest.rfind(':');
  if (colon == absl::string_view::npos) return fail();
  uint32_t port = 0;
  if (!absl::SimpleAtoi(rest.substr(colon + 1), &port) || port > 0xffff) return fail();
  e.port = static_cast<uint16_t>(port);
  std::string host(rest.substr(0, colon));
  if (family == AF_INET) {
    std::memcpy(e.address.data(), kV4Mapped.data(), kV4Mapped.size());
    if (inet_pton(AF_INET, host.c_str(), e.address.data() + 12) != 1) return fail();
    return e;
  }
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return fail();
  host = host.substr(1, host.size() - 2);
  host = host.substr(0, host.find('%'));  // a zone ("fe80::1%eth0") names no other address
  if (inet_pton(AF_INET6, host.c_str(), e.address.data()) != 1) return fail();
  return e;
}

absl::StatusOr<uid_t> PeerUid(const std::string& proc_root, const Endpoint& peer,
                              uint16_t server_port) {
  if (std::optional<uid_t> uid = LookUpLocal(peer, server_port)) return *uid;
  std::vector<uid_t> found;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    absl::StatusOr<std::string> text = common::ReadFile(proc_root + table);
    if (!text.ok()) {
      // A kernel without IPv6 has no tcp6 table.
      if (common::ErrnoOf(text.status()) == ENOENT) continue;
      return text.status();
    }
    bool header = true;
    for (absl::string_view line : absl::StrSplit(*text, '\n', absl::SkipEmpty())) {
      if (header) {
        header = false;
        continue;
      }
      // sl local rem st queues timer retransmits uid ...
      const std::vector<absl::string_view> f = absl::StrSplit(line, ' ', absl::SkipEmpty());
      if (f.size() < 8) continue;
      const std::optional<Endpoint> local = ParseTableEndpoint(f[1]);
      const std::optional<Endpoint> remote = ParseTableEndpoint(f[2]);
      uid_t uid = 0;
      if (!local || !remote || !absl::SimpleAtoi(f[7], &uid)) continue;
      // A socket in TIME_WAIT belongs to no one any more (the table shows uid 0), and a
      // listening one is not a caller.
      if (f[3] == kTimeWait || f[3] == kListen) continue;
      if (*local == peer && remote->port == server_port) found.push_back(uid);
    }
  }
  if (found.empty()) {
    return common::Error(absl::StrCat("no socket of ", Text(peer), " in the socket table"));
  }
  for (uid_t uid : found) {
    if (uid != found.front()) {
      return common::Error(absl::StrCat(Text(peer), " is held by several users"));
    }
  }
  return found.front();
}

}  // namespace orvald::server

#include "platform/host/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "common/status.h"

namespace platform::host {
namespace {

struct FreeNameIndex {
  void operator()(struct if_nameindex* p) const { if_freenameindex(p); }
};
struct FreeIfAddrs {
  void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

absl::Status SystemError(absl::string_view call, int err) {
  return common::Error(absl::StrCat(call, ": ", common::ErrnoText(err)));
}

// getifaddrs names an IPv4 address that carries a label by the label ("eth0:1"). Linux
// refuses ":" in interface names, so everything before it is the interface.
absl::string_view InterfaceOf(const char* name) {
  absl::string_view s(name);
  return s.substr(0, s.find(':'));
}

std::string Text(int family, const void* addr) {
  char buf[INET6_ADDRSTRLEN];
  // Cannot fail: the family is one inet_ntop knows and the buffer fits either form.
  inet_ntop(family, addr, buf, sizeof buf);
  return buf;
}

// Files one address under `out`, unless it is a loopback address.
void Add(const sockaddr* sa, InterfaceAddresses& out) {
  if (sa->sa_family == AF_INET) {
    const in_addr& a = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) return;
    out.ipv4.push_back(Text(AF_INET, &a));
  } else if (sa->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      const uint8_t* v4 = a.s6_addr + 12;  // the last four bytes are the IPv4 address
      if (v4[0] == 127) return;
      out.ipv4.push_back(Text(AF_INET, v4));
      return;
    }
    // The zone (scope id) lives beside the address, so the text carries none.
    out.ipv6.push_back(Text(AF_INET6, &a));
  }
}

}  // namespace

absl::StatusOr<std::vector<InterfaceAddresses>> LocalAddresses() {
  std::unique_ptr<struct if_nameindex, FreeNameIndex> names(if_nameindex());
  if (names == nullptr) return SystemError("if_nameindex", errno);
  std::vector<InterfaceAddresses> all;
  for (const struct if_nameindex* n = names.get(); n->if_index != 0; ++n) {
    all.emplace_back().nic = n->if_name;
  }

  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) return SystemError("getifaddrs", errno);
  std::unique_ptr<ifaddrs, FreeIfAddrs> addrs(head);
  for (const ifaddrs* a = head; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_name == nullptr) continue;
    const absl::string_view nic = InterfaceOf(a->ifa_name);
    // A handful of interfaces: a scan beats building an index. An address whose interface
    // appeared after the list was taken has nowhere to go and is dropped.
    for (InterfaceAddresses& i : all) {
      if (i.nic == nic) {
        Add(a->ifa_addr, i);
        break;
      }
    }
  }
  return all;
}

}  // namespace platform::host

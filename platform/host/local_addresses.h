#ifndef PLATFORM_HOST_LOCAL_ADDRESSES_H_
#define PLATFORM_HOST_LOCAL_ADDRESSES_H_

// The addresses of the machine's network interfaces, as the Monitor's GetLocalIP reports
// them.
//
//   absl::StatusOr<std::vector<InterfaceAddresses>> all = LocalAddresses();
//
// Thread-safe: each call reads the system's tables afresh.

#include <string>
#include <vector>

#include "absl/status/statusor.h"

namespace platform::host {

struct InterfaceAddresses {
  std::string nic;                // the interface's name
  std::vector<std::string> ipv4;  // dotted decimal ("192.168.1.20")
  std::vector<std::string> ipv6;  // compressed, without zone ("fe80::1")
};

// Every interface in the system's order (by index): up or down, loopback included, each
// listed once even when it has no address. Its addresses follow in the order the system
// lists them, loopback addresses (127.0.0.0/8, ::1) left out. IPv4 addresses, and IPv6
// addresses that map an IPv4 one (::ffff:a.b.c.d), go to `ipv4` in dotted decimal; other
// IPv6 addresses to `ipv6`. Failures: "if_nameindex: <reason>", "getifaddrs: <reason>", with
// the system's description of the error.
absl::StatusOr<std::vector<InterfaceAddresses>> LocalAddresses();

}  // namespace platform::host

#endif  // PLATFORM_HOST_LOCAL_ADDRESSES_H_

/*
 * Runs LocalAddresses against the real interfaces of the machine, so the tests check rules instead
 * of fixed addresses. They cover the loopback filter, the order and completeness of the list, and
 * the text form of the addresses. All() fetches a fresh list for each test.
 */
#include "platform/host/local_addresses.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace platform::host {
namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;

// This machine's interfaces, whatever they are: what can be relied on everywhere is "lo"
// with its 127.0.0.1 (and ::1 where IPv6 is on).
std::vector<InterfaceAddresses> All() {
  auto all = LocalAddresses();
  EXPECT_TRUE(all.ok()) << all.status();
  // A failed call is already recorded above; the empty list lets the caller's loop end quietly.
  return all.ok() ? *std::move(all) : std::vector<InterfaceAddresses>{};
}

TEST(LocalAddressesTest, LoopbackIsListedWithoutItsLoopbackAddresses) {
  bool found = false;
  for (const InterfaceAddresses& i : All()) {
    if (i.nic != "lo") continue;
    found = true;
    EXPECT_THAT(i.ipv4, Not(Contains(StartsWith("127."))));
    EXPECT_THAT(i.ipv6, Not(Contains("::1")));
  }
  EXPECT_TRUE(found);
}

TEST(LocalAddressesTest, EveryInterfaceIsListedOnceInIndexOrder) {
  std::vector<std::string> want;
  struct if_nameindex* names = if_nameindex();
  ASSERT_NE(names, nullptr);
  // The array ends with an entry of index 0. The names are copied because if_freenameindex frees
  // them.
  for (const struct if_nameindex* n = names; n->if_index != 0; ++n) want.push_back(n->if_name);
  if_freenameindex(names);

  std::vector<std::string> got;
  for (const InterfaceAddresses& i : All()) got.push_back(i.nic);
  EXPECT_EQ(got, want);
}

TEST(LocalAddressesTest, AddressesAreFiledByFamilyInTextForm) {
  for (const InterfaceAddresses& i : All()) {
    for (const std::string& a : i.ipv4) {
      in_addr v4;
      EXPECT_EQ(inet_pton(AF_INET, a.c_str(), &v4), 1) << i.nic << " " << a;
    }
    for (const std::string& a : i.ipv6) {
      in6_addr v6;
      // inet_pton rejects a zone suffix such as "fe80::1%eth0".
      EXPECT_EQ(inet_pton(AF_INET6, a.c_str(), &v6), 1) << i.nic << " " << a;  // no zone
      EXPECT_FALSE(IN6_IS_ADDR_V4MAPPED(&v6)) << i.nic << " " << a;
    }
  }
}

}  // namespace
}  // namespace platform::host

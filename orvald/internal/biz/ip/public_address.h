#ifndef ORVALD_INTERNAL_BIZ_IP_PUBLIC_ADDRESS_H_
#define ORVALD_INTERNAL_BIZ_IP_PUBLIC_ADDRESS_H_

// The machine's public address with its country, and the proxy rule: only behind an address of
// the one country kProxyCountry names does the daemon look further, through the GeoIP service
// reached another way, for where the traffic really leaves.

#include <string>

#include "absl/status/statusor.h"
#include "common/context.h"
#include "common/logger.h"
#include "orvald/internal/biz/ip/ip.h"

namespace orvald::ip {

// Compared exactly as the database writes it: "cn" does not count.
inline constexpr char kProxyCountry[] = "CN";

struct PublicAddress {
  std::string IPv4;         // as the echo service reported it
  std::string Location;     // the tidied location text
  std::string CountryCode;  // empty when the database cannot say
};

struct ProxyAddress {
  bool Detected = false;
  PublicAddress Address;  // the public address when none is detected; empty when unknown
};

// The echo service's address with its country code. Fails with "get ip info: <cause>"; a
// failed country lookup is logged on `log` at warning level and leaves the code empty.
absl::StatusOr<PublicAddress> LookUpPublicAddress(const common::ContextPtr& ctx,
                                                  PublicIPInfoClient& echo,
                                                  const CountryReader& countries,
                                                  const common::Logger& log);

// The public address when its country is not kProxyCountry (no proxy); otherwise the GeoIP
// service's address, a proxy. When that address's country cannot be told, the failure is
// logged at warning level and the answer is empty: no proxy claimed without its country.
// Fails with "get public ip: <a LookUpPublicAddress failure>" or "get ip info: <cause>".
absl::StatusOr<ProxyAddress> LookUpProxyAddress(const common::ContextPtr& ctx,
                                                PublicIPInfoClient& echo, ProxyIPInfoClient& geo,
                                                const CountryReader& countries,
                                                const common::Logger& log);

}  // namespace orvald::ip

#endif  // ORVALD_INTERNAL_BIZ_IP_PUBLIC_ADDRESS_H_

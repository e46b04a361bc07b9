/*
 * The answers of the two IP clients become an address with a country code, and that code decides
 * whether a proxy is reported. LookUpProxyAddress builds on LookUpPublicAddress and asks the GeoIP
 * client only when the public code equals kProxyCountry. In both, a failed address lookup ends the
 * call with an error, while a failed country lookup is only logged.
 */
#include "orvald/internal/biz/ip/public_address.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace orvald::ip {
namespace {

// The country code of `address`; "get country: <cause>" when the database cannot say.
absl::StatusOr<std::string> CountryOf(const CountryReader& countries, absl::string_view address) {
  absl::StatusOr<std::string> code = countries.CountryCode(address);
  if (!code.ok()) return common::Annotate("get country", code.status());
  return code;
}

}  // namespace

absl::StatusOr<PublicAddress> LookUpPublicAddress(const common::ContextPtr& ctx,
                                                  PublicIPInfoClient& echo,
                                                  const CountryReader& countries,
                                                  const common::Logger& log) {
  absl::StatusOr<Info> info = echo.GetIPInfo(ctx);
  if (!info.ok()) return common::Annotate("get ip info", info.status());
  absl::StatusOr<std::string> code = CountryOf(countries, info->IPv4);
  if (!code.ok()) {
    // The address is still worth showing without its country.
    log.Warn(absl::StrCat("get country code", code.status().message()));
    // Replaces the error before the value is read below; dereferencing a failed StatusOr ends the
    // process.
    code = std::string();
  }
  return PublicAddress{.IPv4 = std::move(info->IPv4),
                       .Location = std::move(info->Location),
                       .CountryCode = *std::move(code)};
}

absl::StatusOr<ProxyAddress> LookUpProxyAddress(const common::ContextPtr& ctx,
                                                PublicIPInfoClient& echo, ProxyIPInfoClient& geo,
                                                const CountryReader& countries,
                                                const common::Logger& log) {
  absl::StatusOr<PublicAddress> pub = LookUpPublicAddress(ctx, echo, countries, log);
  if (!pub.ok()) return common::Annotate("get public ip", pub.status());
  // An empty code, left by a failed country lookup, differs from kProxyCountry as well, so such an
  // address is returned here without asking the GeoIP service.
  if (pub->CountryCode != kProxyCountry) {
    return ProxyAddress{.Detected = false, .Address = *std::move(pub)};
  }
  // The echo service saw a mainland address; the GeoIP service, reached another way, tells
  // where the traffic really leaves.
  absl::StatusOr<Info> info = geo.GetIPInfo(ctx);
  // Without the "get public ip" prefix, this error points to the GeoIP client.
  if (!info.ok()) return common::Annotate("get ip info", info.status());
  absl::StatusOr<std::string> code = CountryOf(countries, info->IPv4);
  if (!code.ok()) {
    log.Warn(absl::StrCat("get country code", code.status().message()));
    return ProxyAddress();
  }
  // A lookup that succeeds with an empty code still counts as a proxy; only a failed one gives the
  // empty answer above.
  return ProxyAddress{.Detected = true,
                      .Address = {.IPv4 = std::move(info->IPv4),
                                  .Location = std::move(info->Location),
                                  .CountryCode = *std::move(code)}};
}

}  // namespace orvald::ip

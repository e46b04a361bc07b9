#ifndef ORVALD_INTERNAL_BIZ_IP_DECODE_H_
#define ORVALD_INTERNAL_BIZ_IP_DECODE_H_

// The two services' answers, read into an Info. Internal to ip.
//
// A body must be one JSON document: an object, or null (read as an object with no members).
// Members the record does not name are ignored. A named member may be missing or null, which
// reads as empty (""); present with another JSON type it fails the decoding, with its path
// and both types: `"data.ip" is a number, not a string`. Text that is not JSON fails with
// the parser's account: "parse error at line 1, column 1: syntax error while parsing value -
// invalid literal; last read: 'n'". The caller adds what was being decoded.

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "orvald/internal/biz/ip/ip.h"

namespace orvald::ip::internal {

// The address-echo service:
//   {"ret": string, "data": {"ip": string, "location": [string, ...]}}
// IPv4 is data.ip; Location is the first three entries of data.location (all of them when
// there are fewer) joined with "," and tidied by trimCommaAndWhitespace. "ret" is checked
// but not used.
absl::StatusOr<Info> DecodePublicInfo(absl::string_view body);

// The GeoIP service: strings "ip", "country", "region", "city", "organization", "timezone",
// "isp", "asn_organization", "postal_code", "continent_code", "country_code", "region_code";
// numbers "longitude", "latitude"; integers "offset", "asn". IPv4 is ip; Location is
// country + ", " + region + ", " + city tidied by trimCommaAndWhitespace. The other members
// are checked but not used.
absl::StatusOr<Info> DecodeProxyInfo(absl::string_view body);

}  // namespace orvald::ip::internal

#endif  // ORVALD_INTERNAL_BIZ_IP_DECODE_H_

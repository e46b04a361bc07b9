// The two address services' answers (the address-echo record and the GeoIP record), and the
// location tidying they share, on the raw input too.

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "orvald/internal/biz/ip/decode.h"
#include "orvald/internal/biz/ip/ip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view body(reinterpret_cast<const char*>(data), size);
  (void)orvald::ip::internal::DecodePublicInfo(body);
  (void)orvald::ip::internal::DecodeProxyInfo(body);
  (void)orvald::ip::trimCommaAndWhitespace(body);
  return 0;
}

#ifndef ORVALD_INTERNAL_BIZ_IP_HTTP_GET_H_
#define ORVALD_INTERNAL_BIZ_IP_HTTP_GET_H_

// The one HTTP transfer the address lookups make, over libcurl. Internal to ip.
//
// Every call is a fresh transfer on a new connection that is closed afterwards: the answer is
// the address the request left from, and a connection kept from before a network change (a
// VPN going up or down, another Wi-Fi) would still leave by the old route and report the old
// address. The request carries exactly the headers
//   User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)   (with its trailing blank)
//   Keep-Alive: timeout=0
// besides the ones curl always sends (Host, Accept). Redirects are not followed and only the
// URL's own scheme may be used. HTTPS verifies the peer's certificate and host name against
// the system's trusted certificates, or only those in `ca_file` when it is not empty.
//
// Safe to call from any number of threads at once.

#include <cstddef>
#include <string>

#include "absl/status/statusor.h"
#include "common/context.h"

namespace orvald::ip::internal {

// The largest body taken: 1 MiB.
inline constexpr size_t kMaxBodyBytes = 1 << 20;

// GETs `url` ("http://..." or "https://...") and returns the body, whatever the HTTP status.
//
// The transfer is bound to `ctx`: it is given the time left until the context's deadline,
// and is aborted within about a second once the context is done otherwise. A transfer that
// fails while `ctx` is done returns ctx->Err() (kDeadlineExceeded "context deadline
// exceeded" or kCancelled "context canceled"). Any other failure is kUnknown,
//   Get "<url>": <curl's account of it>
// e.g. `Get "http://127.0.0.1:1/json": Failed to connect to 127.0.0.1 port 1 after 0 ms:
// Couldn't connect to server`, or `Get "<url>": response body over 1 MiB` for a body larger
// than kMaxBodyBytes (the transfer ends there).
absl::StatusOr<std::string> HttpGet(const common::ContextPtr& ctx, const std::string& url,
                                    const std::string& ca_file);

}  // namespace orvald::ip::internal

#endif  // ORVALD_INTERNAL_BIZ_IP_HTTP_GET_H_

#ifndef ORVALD_INTERNAL_BIZ_IP_IP_H_
#define ORVALD_INTERNAL_BIZ_IP_IP_H_

// The public-address lookups and the country database.
//
//   PublicIPInfoClient  GET http://<addr>/json   an address-echo service:
//                       {"ret": "...", "data": {"ip": "...", "location": ["country", ...]}}
//   ProxyIPInfoClient   GET https://<addr>/geoip a GeoIP service: {"ip": "...", "country":
//                       "...", "region": "...", "city": "...", ...}
//
// Each lookup is a fresh transfer (no connection kept for the next one) with the headers
// "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) " and "Keep-Alive: timeout=0",
// bound to the caller's context: a deadline or cancellation aborts it and the error keeps its
// code. A successful answer (whatever the HTTP status, as long as the body decodes) is kept
// for 10 s. Both clients are thread-safe.

#include <functional>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "common/context.h"
#include "common/expiring_lru_cache.h"

namespace orvald::ip {

// The result of a lookup.
struct Info {
  std::string IPv4;      // the address exactly as the service returned it
  std::string Location;  // the tidied location text
};

// Tidies a location joined from parts that may be empty. Left to right: a comma is kept only
// when no comma was kept since the last character other than a comma or a blank; a blank is
// dropped when the input byte before it is a blank (so blanks that only meet in the result
// because a comma between them was dropped both stay); everything else is kept. Then every
// trailing blank and comma goes; leading ones stay. Any UTF-8 text other than commas and
// blanks passes unchanged.
//   "a,,b" -> "a,b"   "a, ,b" -> "a, b"   "a  b" -> "a b"   ", , city" -> ",  city"
std::string trimCommaAndWhitespace(absl::string_view s);

struct ClientOptions {
  // host[:port] of the service; empty: every lookup fails with "<addr_key> is not set".
  std::string addr;
  // The configuration key of `addr`, for that error ("monitor.public_ip.addr").
  std::string addr_key;
  // PEM file of certificates to trust instead of the system's (HTTPS only); empty: the
  // system store.
  std::string ca_file = {};  // the initializer lets {.addr = ..., .addr_key = ...} leave it out
  // The cache's clock; tests pass a fake one.
  std::function<absl::Time()> clock = [] { return absl::Now(); };
};

// GetIPInfo, in both clients: the kept answer while it is younger than 10 s, without a
// request; otherwise a request whose decoded answer is kept and returned. Nothing is kept
// from a failure, which is one of (code kUnknown unless said otherwise)
//   <addr_key> is not set
//   context canceled / context deadline exceeded     ctx->Err(), with its code
//   Get "<url>": <the transfer's failure>            e.g. a refused connection, an untrusted
//                                                    certificate
//   decode ip info: <why>                            the body is not the service's record
//                                                    (see decode.h)
// Concurrent misses each send their own request.
class PublicIPInfoClient {
 public:
  explicit PublicIPInfoClient(ClientOptions options);
  absl::StatusOr<Info> GetIPInfo(const common::ContextPtr& ctx);

 private:
  const ClientOptions options_;
  common::ExpiringLruCache<std::string, Info> lru;
};

class ProxyIPInfoClient {
 public:
  explicit ProxyIPInfoClient(ClientOptions options);
  absl::StatusOr<Info> GetIPInfo(const common::ContextPtr& ctx);

 private:
  const ClientOptions options_;
  common::ExpiringLruCache<std::string, Info> lru;
};

// A GeoLite2 country database (MaxMind DB format), read-only after opening; thread-safe.
class CountryReader {
 public:
  // Maps the file. Fails with "open <path>: <the reader's message>", e.g. "open x.mmdb: Error
  // opening the specified MaxMind DB file" (missing) or "... contains invalid metadata" (not a
  // database).
  static absl::StatusOr<std::unique_ptr<CountryReader>> Open(const std::string& path);
  ~CountryReader();

  // The "country" -> "iso_code" string of the record for `address` (IPv4 or IPv6 text); ""
  // when the database has no record for it or the record has no such string. Text that is not
  // an address is the error `not an IP address: "<text>"`, a failed lookup an error with the
  // reader's message (the caller adds "get country: ").
  absl::StatusOr<std::string> CountryCode(absl::string_view address) const;

 private:
  CountryReader() = default;
  struct Db;
  std::unique_ptr<Db> db_;
};

}  // namespace orvald::ip

#endif  // ORVALD_INTERNAL_BIZ_IP_IP_H_

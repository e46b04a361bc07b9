#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "common/status.h"
#include "orvald/internal/biz/ip/decode.h"
#include "orvald/internal/biz/ip/http_get.h"
#include "orvald/internal/biz/ip/ip.h"

namespace orvald::ip {
namespace {

using Cache = common::ExpiringLruCache<std::string, Info>;

// One answer is kept, under one key, for a short while: callers may ask often, and an address
// changes seldom but should show soon after it does.
constexpr size_t kCacheCapacity = 1;
constexpr absl::Duration kCacheTtl = absl::Seconds(10);
constexpr char kCacheKey[] = "ip";

// What tells the two services apart.
struct Service {
  const char* scheme;
  const char* path;
  absl::StatusOr<Info> (*decode)(absl::string_view body);
};

constexpr Service kPublicService = {"http", "/json", &internal::DecodePublicInfo};
constexpr Service kProxyService = {"https", "/geoip", &internal::DecodeProxyInfo};

// The lookup both clients make. Concurrent misses each send their own request; the last
// answer stored wins, and they are all equally fresh.
absl::StatusOr<Info> Lookup(const Service& service, const ClientOptions& options,
                            Cache& lru, const common::ContextPtr& ctx) {
  if (std::optional<Info> cached = lru.Get(kCacheKey)) return *std::move(cached);
  if (options.addr.empty()) return common::Error(absl::StrCat(options.addr_key, " is not set"));
  if (absl::Status done = ctx->Err(); !done.ok()) return done;

  const std::string url = absl::StrCat(service.scheme, "://", options.addr, service.path);
  const absl::StatusOr<std::string> body = internal::HttpGet(ctx, url, options.ca_file);
  if (!body.ok()) return body.status();
  // Whatever the HTTP status: a body that reads as the record is an answer, and an error page
  // that does not fails the decoding.
  absl::StatusOr<Info> info = service.decode(*body);
  if (!info.ok()) return common::Annotate("decode ip info", info.status());
  lru.Add(kCacheKey, *info);
  return info;
}

}  // namespace

PublicIPInfoClient::PublicIPInfoClient(ClientOptions options)
    : options_(std::move(options)), lru(kCacheCapacity, kCacheTtl, options_.clock) {}

absl::StatusOr<Info> PublicIPInfoClient::GetIPInfo(const common::ContextPtr& ctx) {
  return Lookup(kPublicService, options_, lru, ctx);
}

ProxyIPInfoClient::ProxyIPInfoClient(ClientOptions options)
    : options_(std::move(options)), lru(kCacheCapacity, kCacheTtl, options_.clock) {}

absl::StatusOr<Info> ProxyIPInfoClient::GetIPInfo(const common::ContextPtr& ctx) {
  return Lookup(kProxyService, options_, lru, ctx);
}

}  // namespace orvald::ip

#include "orvald/internal/biz/ip/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/quote.h"
#include "common/status.h"

namespace orvald::ip::internal {
namespace {

// The trailing blank is part of the value the services have always been sent.
constexpr char kUserAgent[] = "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) ";
constexpr char kKeepAlive[] = "Keep-Alive: timeout=0";

// curl adds the timeout to its clock; a deadline years away must not overflow that.
constexpr long kMaxTimeoutMs = INT_MAX;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_global_init is not thread-safe and must come before the first handle; it runs once for
// the process and its result is kept for every later caller.
CURLcode GlobalInit() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// The body so far. A service that sends more than kMaxBodyBytes is not one of the address
// services, whose answers are a few hundred bytes; without a bound, an endless body would grow
// the daemon's memory for as long as the transfer may run, which is for ever with no deadline.
struct Body {
  std::string text;
  bool too_large = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* userdata) {
  Body& body = *static_cast<Body*>(userdata);
  const size_t n = size * count;
  if (n > kMaxBodyBytes - body.text.size()) {
    body.too_large = true;
    return 0;  // curl ends the transfer with a write error
  }
  // No exception may unwind through curl; a body too large to hold fails the transfer.
  try {
    body.text.append(data, n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return n;
}

// curl calls this about once a second while it waits and more often while data flows; a
// non-zero answer aborts the transfer.
int AbortWhenDone(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const common::Context*>(clientp)->Done() ? 1 : 0;
}

}  // namespace

absl::StatusOr<std::string> HttpGet(const common::ContextPtr& ctx, const std::string& url,
                                    const std::string& ca_file) {
  const auto fail = [&url](absl::string_view why) {
    return common::Error(absl::StrCat("Get ", common::Quote(url), ": ", why));
  };
  if (const CURLcode init = GlobalInit(); init != CURLE_OK) {
    return fail(absl::StrCat("init libcurl: ", curl_easy_strerror(init)));
  }
  // Everything the handle points at is declared before it, so it outlives the handle.
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const char* header : {kUserAgent, kKeepAlive}) {
    // Returns the list's head: the same one once there is one, nullptr when out of memory.
    curl_slist* head = curl_slist_append(headers.get(), header);
    if (head == nullptr) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    headers.release();
    headers.reset(head);
  }
  const std::string scheme(absl::string_view(url).substr(0, url.find("://")));
  Body body;
  char error[CURL_ERROR_SIZE] = "";
  const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (easy == nullptr) return fail("init libcurl: cannot create a transfer");

  // The first option curl refuses is reported; a setting that did not take (the protocol
  // limit, certificate checks) must never pass silently.
  CURLcode result = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (result == CURLE_OK) result = curl_easy_setopt(easy.get(), option, value);
  };
  set(CURLOPT_ERRORBUFFER, error);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_PROTOCOLS_STR, scheme.c_str());
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_FRESH_CONNECT, 1L);
  // Timeouts by signal would disturb a multi-threaded daemon.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
  set(CURLOPT_WRITEFUNCTION, &AppendBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&body));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &AbortWhenDone);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(ctx.get()));
  if (const std::optional<absl::Time> deadline = ctx->deadline()) {
    // The progress check would notice the deadline only at its next call; curl's own timer
    // ends the transfer on time. Rounded up, so that by then the context is done and the
    // error below keeps its code.
    const absl::Duration left = absl::Ceil(*deadline - absl::Now(), absl::Milliseconds(1));
    set(CURLOPT_TIMEOUT_MS,
        std::clamp<long>(absl::ToInt64Milliseconds(left), 1, kMaxTimeoutMs));
  }
  if (result != CURLE_OK) return fail(curl_easy_strerror(result));

  result = curl_easy_perform(easy.get());
  if (result != CURLE_OK) {
    if (body.too_large) return fail("response body over 1 MiB");
    if (absl::Status done = ctx->Err(); !done.ok()) return done;
    return fail(error[0] != '\0' ? error : curl_easy_strerror(result));
  }
  return std::move(body.text);
}

}  // namespace orvald::ip::internal

#ifndef ORVALD_INTERNAL_SERVICE_PATH_ARGUMENT_H_
#define ORVALD_INTERNAL_SERVICE_PATH_ARGUMENT_H_

// Paths that a caller names for the daemon to delete, measure or run git on. Such a path must
// be absolute: a relative one, the empty one included, would resolve against the daemon's own
// working folder, which no client means. It must not hold a NUL byte (proto3 strings may): the
// system reads a path only up to the NUL, so "/home/me\0x" would name /home/me. A handler
// checks every such path of a request before any work and refuses the whole call when one
// fails, so that no part of a request is carried out:
//
//   INVALID_ARGUMENT  path must be absolute: "node_modules"
//   INVALID_ARGUMENT  path must not hold a NUL byte: "/home/me\x00x"
//
// The path is quoted as common::Quote writes it (bytes that are not UTF-8 as \xNN) and cut
// after kShownPathBytes bytes, "..." following, so that the answer stays small whatever the
// caller sent. Absolute paths are taken as they are, ".." elements included.

#include <cstddef>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "common/nul.h"
#include "common/quote.h"
#include "grpcpp/grpcpp.h"

namespace orvald::service {

inline constexpr size_t kShownPathBytes = 256;

// OK for an absolute path without a NUL, otherwise the refusal above.
inline grpc::Status CheckClientPath(absl::string_view path) {
  const char* why = nullptr;
  if (path.empty() || path.front() != '/') {
    why = "path must be absolute: ";
  } else if (common::HoldsNul(path)) {
    why = "path must not hold a NUL byte: ";
  } else {
    return grpc::Status::OK;
  }
  const bool cut = path.size() > kShownPathBytes;
  return grpc::Status(
      grpc::StatusCode::INVALID_ARGUMENT,
      absl::StrCat(why, common::Quote(path.substr(0, kShownPathBytes)), cut ? "..." : ""));
}

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_PATH_ARGUMENT_H_

/*
 * Builds errors whose text gains a context in front at each wrapping, while Wrap alone decides
 * which code survives. PathError attaches the errno as a decimal payload, and ErrnoOf parses it
 * back. Wrap makes a new status without copying payloads, so ErrnoOf has to be asked before the
 * error is wrapped or annotated: afterwards it gives 0.
 */
#include "common/status.h"

#include <string.h>

#include <optional>

#include "absl/strings/ascii.h"
#include "absl/strings/cord.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"

namespace common {

absl::Status Error(absl::string_view message) { return absl::UnknownError(message); }

absl::Status Wrap(const absl::Status& cause, absl::string_view message) {
  switch (cause.code()) {
    case absl::StatusCode::kOk:
      return absl::OkStatus();
    case absl::StatusCode::kDeadlineExceeded:
    case absl::StatusCode::kCancelled:
      return absl::Status(cause.code(), message);
    default:
      return absl::UnknownError(message);
  }
}

absl::Status Annotate(absl::string_view context, const absl::Status& cause) {
  return Wrap(cause, absl::StrCat(context, ": ", cause.message()));
}

std::string ErrnoText(int err) {
  const char* text = strerrordesc_np(err);
  if (text == nullptr) return absl::StrCat("errno ", err);
  // Copied because the text belongs to the C library and must not be changed in place.
  std::string s = text;
  // "I/O error" and other texts that start with an acronym stay as they are.
  if (s.size() > 1 && absl::ascii_isupper(static_cast<unsigned char>(s[1]))) return s;
  s[0] = absl::ascii_tolower(static_cast<unsigned char>(s[0]));
  return s;
}

namespace {
constexpr absl::string_view kErrnoPayload = "orvald/errno";
}  // namespace

absl::Status PathError(absl::string_view op, absl::string_view path, int err) {
  absl::Status s = Error(absl::StrCat(op, " ", path, ": ", ErrnoText(err)));
  s.SetPayload(kErrnoPayload, absl::Cord(absl::StrCat(err)));
  return s;
}

int ErrnoOf(const absl::Status& status) {
  const auto payload = status.GetPayload(kErrnoPayload);
  int err = 0;
  if (!payload.has_value() || !absl::SimpleAtoi(std::string(*payload), &err)) return 0;
  return err;
}

}  // namespace common

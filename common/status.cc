#include "common/status.h"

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

}  // namespace common

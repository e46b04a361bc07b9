#ifndef COMMON_STATUS_H_
#define COMMON_STATUS_H_

// Error helpers. Errors are absl::Status values whose message is a chain of contexts in
// front of the cause ("get home directory: $HOME is not defined"). The gRPC layer answers
// DEADLINE_EXCEEDED or CANCELLED for an error whose cause was a deadline or a cancellation,
// and UNKNOWN with the full text for everything else, so wrapping keeps exactly those two
// codes and turns every other code into kUnknown.

#include <string>
#include "absl/strings/string_view.h"

#include "absl/status/status.h"

namespace common {

// An error with the text `message` and code kUnknown.
absl::Status Error(absl::string_view message);

// The cause under a new text: keeps kDeadlineExceeded and kCancelled, otherwise kUnknown.
// An OK cause stays OK (there is nothing to wrap).
absl::Status Wrap(const absl::Status& cause, absl::string_view message);

// Wrap(cause, context + ": " + cause.message()).
absl::Status Annotate(absl::string_view context, const absl::Status& cause);

// The system's description of an errno value as error texts carry it: the fixed English
// text, first letter lower-cased ("no such file or directory", "permission denied"). Unlike
// strerror, it depends on no locale and is safe from any thread.
std::string ErrnoText(int err);

// The failure of a system call on a path, as "<op> <path>: <cause>" ("open /x: permission
// denied"), code kUnknown. The errno value rides along for callers that treat some causes as
// passable (see ErrnoOf).
absl::Status PathError(absl::string_view op, absl::string_view path, int err);

// The errno value a PathError carries; 0 for any other status.
int ErrnoOf(const absl::Status& status);

}  // namespace common

#endif  // COMMON_STATUS_H_

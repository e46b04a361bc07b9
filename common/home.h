#ifndef COMMON_HOME_H_
#define COMMON_HOME_H_

// The user's home folder, which the per-user configuration and caches live under.

#include <string>

#include "absl/status/statusor.h"

namespace common {

// HOME when it is set and not empty; otherwise the home field of the user database entry of
// the real user id. Neither: the error (kUnknown) "$HOME is not defined". Looked up on every
// call, so a changed HOME counts at once; safe to call from any thread as long as nobody
// changes the environment at the same time.
absl::StatusOr<std::string> HomeDir();

// HomeDir() as the first call found it; empty when it failed, in which case that first call
// writes "get home dir failed:  <cause>" to standard output. The daemon makes the first call
// at start, before any thread exists, so that the line comes out then. Safe from any thread.
const std::string& HomeAtStart();

}  // namespace common

#endif  // COMMON_HOME_H_

#ifndef COMMON_STOP_H_
#define COMMON_STOP_H_

// The daemon's stop, as long-running work sees it.
//
// Work a call starts may outlive the call (a deadline passing does not stop a deletion or a
// count), but it must not outlive the daemon: when the daemon begins to stop it requests stop
// on one std::stop_source, and the walks, counts, deletions and pools that were handed its
// token give up at their next check, so the calls they serve end within the stop deadline.
// A default-constructed token never stops, which is what tests and tools pass.

#include "absl/status/status.h"

namespace common {

// The error of work that gave up because the daemon is stopping: code kCancelled.
inline absl::Status StoppingError() { return absl::CancelledError("daemon stopping"); }

}  // namespace common

#endif  // COMMON_STOP_H_

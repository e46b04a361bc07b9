#ifndef PLATFORM_THREAD_PRIORITY_H_
#define PLATFORM_THREAD_PRIORITY_H_

// The scheduling priority of one thread. Background work (a scan, a deletion) runs on threads
// that yield to the threads serving calls, so that a scan that fills the machine leaves the
// daemon's answers, its status stream and the user's desktop on time; with nothing else to
// run, such a thread runs as fast as any.
//
// On Linux both settings belong to the thread, not the process: a nice value (what
// setpriority sets for a thread's own id) and an I/O class. Programs a lowered thread starts
// inherit both.

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace platform::thread {

// The nice value of a background thread.
inline constexpr int kBackgroundNice = 10;

// Lowers the calling thread: nice kBackgroundNice (never raised, should it be higher) and the
// idle I/O class, whose requests the disk serves when no other class waits. A failure names
// the call ("setpriority: permission denied", "ioprio_set: ..."); the thread then runs on as
// it was for that setting.
absl::Status LowerThisThread();

struct Priority {
  int nice = 0;
  bool io_idle = false;  // the idle I/O class
};

// The calling thread's priority now.
absl::StatusOr<Priority> ThisThreadPriority();

}  // namespace platform::thread

#endif  // PLATFORM_THREAD_PRIORITY_H_

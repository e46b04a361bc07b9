/*
 * Reads and changes the nice value and I/O class of the calling thread by its kernel thread id,
 * keeping no state between calls. Lowering sets nice first and returns at the first failure, so a
 * changed nice value stays when the I/O call fails.
 */
#include "platform/thread/priority.h"

#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"

namespace platform::thread {
namespace {

// The errno text as the rest of the daemon writes it, lower case first (common/ is above
// this library, so its helper is out of reach).
absl::Status Failed(const char* call, int err) {
  // Null for a number glibc has no text for; EPERM gives "setpriority: operation not permitted".
  const char* desc = strerrordesc_np(err);
  std::string text = desc != nullptr ? desc : absl::StrCat("errno ", err);
  text[0] = absl::ascii_tolower(static_cast<unsigned char>(text[0]));
  return absl::UnknownError(absl::StrCat(call, ": ", text));
}

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace

absl::Status LowerThisThread() {
  const pid_t tid = ThisThread();
  // -1 is also a valid nice value, so only an errno cleared beforehand tells it from a failure.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return Failed("getpriority", errno);
  // A thread at nice 15 skips the call and stays there.
  if (nice < kBackgroundNice &&
      setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kBackgroundNice) != 0) {
    return Failed("setpriority", errno);
  }
  if (syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, tid,
              IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)) != 0) {
    return Failed("ioprio_set", errno);
  }
  return absl::OkStatus();
}

absl::StatusOr<Priority> ThisThreadPriority() {
  const pid_t tid = ThisThread();
  Priority p;
  errno = 0;
  p.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (p.nice == -1 && errno != 0) return Failed("getpriority", errno);
  const long io = syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid);
  if (io < 0) return Failed("ioprio_get", errno);
  p.io_idle = IOPRIO_PRIO_CLASS(io) == IOPRIO_CLASS_IDLE;
  return p;
}

}  // namespace platform::thread

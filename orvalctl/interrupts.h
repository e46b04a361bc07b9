#ifndef ORVALCTL_INTERRUPTS_H_
#define ORVALCTL_INTERRUPTS_H_

// Turns SIGINT, SIGTERM and SIGHUP into something a loop can wait for, so that Ctrl-C ends a
// long operation the clean way (a scan cancelled, calls cancelled, a terminal restored)
// instead of killing the process. One object at a time; while it lives, the first of those
// signals no longer ends the process. A second one does, for when the clean way hangs: the
// handler first gives back a full-screen terminal (RestoreTerminalInSignalHandler in
// terminal.h), then lets the signal end the process as it would have. The previous
// dispositions come back when the object goes.

#include <signal.h>

#include "absl/time/time.h"

namespace orvalctl {

class Interrupts {
 public:
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // A descriptor that becomes readable once a signal has arrived (for poll).
  int fd() const { return pipe_[0]; }

  // True once a signal has arrived; waits up to `timeout` for one.
  bool Wait(absl::Duration timeout) const;

  // True once a signal has arrived.
  bool Arrived() const { return Wait(absl::ZeroDuration()); }

 private:
  int pipe_[2] = {-1, -1};
  struct sigaction saved_[3] = {};
};

}  // namespace orvalctl

#endif  // ORVALCTL_INTERRUPTS_H_

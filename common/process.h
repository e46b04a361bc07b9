#ifndef COMMON_PROCESS_H_
#define COMMON_PROCESS_H_

// The one way the daemon and its tools run another program.
//
// The program gets its arguments as a vector, never through a shell. A name without "/" is
// looked up on PATH (an empty entry is the current folder; an unset or empty PATH finds
// nothing); a name with "/" is used as a path, relative to `dir` when one is given.
// The child reads /dev/null, inherits the caller's environment, and starts with no signals
// blocked and every signal at its default action: the daemon blocks its stop signals in all
// its threads and ignores SIGPIPE, and none of that may leak into the programs it runs. (The
// C library leaves the signals it reserves for itself, 32 and 33, ignored; no program uses
// them.)
//
// Any number of threads may run processes at once.

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/time/time.h"

namespace common {

struct ProcessOptions {
  // Standard output and standard error together, as one stream in the order they were
  // written. Otherwise only standard output is collected and the child's standard error is
  // the caller's.
  bool combine_stderr = false;
  // The child's working directory; empty: the caller's.
  std::string dir = {};  // the initializer lets {.combine_stderr = true} leave it out quietly
  // How long the run may take: the child's output up to its end and the child's exit. A run
  // still going then is ended: the child is killed (SIGKILL) and waited for, and the result
  // is the error "timed out after <timeout>" (absl::FormatDuration: "timed out after 10s")
  // with the output read so far. Only the child is killed; a program it started that still
  // holds the output open is left running, but no longer waited for.
  absl::Duration timeout = absl::InfiniteDuration();
};

struct ProcessResult {
  // Standard output, or both streams together; everything the child wrote, also when
  // `status` is an error.
  std::string output;
  // OK when the program ran and exited with status 0. Otherwise an error (kUnknown) whose
  // text says why:
  //   exit status 3
  //   timed out after 10s             (see ProcessOptions::timeout)
  //   signal: killed                  (the signal's description, first letter lower-cased,
  //                                    with " (core dumped)" when a core was written)
  //   exec: "name": executable file not found in $PATH
  //   fork/exec ./name: no such file or directory
  //                                   (the program could not be started: the path tried and
  //                                    the system's reason, first letter lower-cased)
  absl::Status status;
};

// Runs `argv` (argv[0] is the program) to completion: reads its output until end of file,
// then waits for it to end, both within `options.timeout`. No thread is started, and every
// descriptor opened is closed and the child reaped before it returns. An empty `argv` is the
// error "exec: no command".
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace common

#endif  // COMMON_PROCESS_H_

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
// Each child leads a process group of its own, so that ending a run (its time limit, its stop,
// the daemon's stop) kills what the child started as well: a script's sleep, a shell's
// pipeline.
//
// The daemon's stop reaches every child: StopAllProcesses() ends every run in progress and
// refuses every later one. Texts holding a NUL byte never reach the system (common/nul.h):
// such an argument or folder fails the run before anything starts.
//
// Any number of threads may run processes at once.

#include <stop_token>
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
  // with the output read so far. The child's process group is killed, so a program it started
  // goes too, unless it left the group.
  absl::Duration timeout = absl::InfiniteDuration();
  // Variables set for the child on top of the caller's environment, as "NAME=value"; an entry
  // replaces the caller's variable of that name.
  std::vector<std::string> env = {};
  // Once requested, the run ends as a timed-out one does (the child's group killed, the child
  // reaped) and fails with "daemon stopping" (code kCancelled); a run whose stop was
  // requested before it began starts nothing. A default token never stops.
  std::stop_token stop = {};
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
  //   daemon stopping                 (code kCancelled; see ProcessOptions::stop and
  //                                    StopAllProcesses)
  //   exec "a\x00b": holds a NUL byte
  //                                   (code kInvalidArgument: an argument, or the folder as
  //                                    `chdir "<dir>": ...`, holds a NUL; nothing started)
  absl::Status status;
};

// Runs `argv` (argv[0] is the program) to completion: reads its output until end of file,
// then waits for it to end, both within `options.timeout`. No thread is started, and every
// descriptor opened is closed and the child reaped before it returns. An empty `argv` is the
// error "exec: no command".
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The daemon's stop for every program it runs: every run in progress ends as if its own stop
// had been requested, and every later run fails at once with "daemon stopping". It cannot be
// undone; only the daemon's frame calls it, when it begins to stop. Returns at once; each run
// kills and reaps its own child.
void StopAllProcesses();

}  // namespace common

#endif  // COMMON_PROCESS_H_

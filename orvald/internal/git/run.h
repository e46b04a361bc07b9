#ifndef ORVALD_INTERNAL_GIT_RUN_H_
#define ORVALD_INTERNAL_GIT_RUN_H_

// The one way the daemon runs git: "git -C <repo> <args...>", found on PATH, without a shell,
// every argument passed as it is. The caller turns the result into values and messages. A run
// is ended after 2 minutes ("timed out after 2m") and when the daemon stops ("daemon
// stopping"; see common::StopAllProcesses).

#include <string>
#include <vector>

#include "common/process.h"

namespace orvald::git {

// Standard output only, or standard output and error together when `combined`. A non-zero
// exit is the error "exit status N" (see common::RunProcess).
common::ProcessResult Run(const std::string& repo, std::vector<std::string> args,
                          bool combined = false);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_RUN_H_

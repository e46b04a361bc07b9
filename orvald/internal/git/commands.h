#ifndef ORVALD_INTERNAL_GIT_COMMANDS_H_
#define ORVALD_INTERNAL_GIT_COMMANDS_H_

// The small git questions: who the user is in a repository, and which files it tracks. Like
// every git command of the daemon, each runs "git -C <repo> ..." through git::Run, without a
// shell, and its output does not depend on the user's configuration or on file names.

#include <string>
#include <vector>

#include "absl/status/statusor.h"

namespace orvald::git {

// user.email as `git config --get user.email` gives it: read in process where the library
// reads exactly what git would (see the .cc), else by running that command once, with
// standard output and error together.
struct ConfiguredEmail {
  // The address, white space trimmed; failure: git's cause ("exit status 1" when unset).
  absl::StatusOr<std::string> email;
  std::string output;  // what git wrote, for messages that quote it
};
ConfiguredEmail ReadUserEmail(const std::string& repo);

// What `git log` says on a current branch without history (a repository without commits, a
// folder that is no repository): its failure, and what it wrote, standard error included. An
// OK status when the branch has a commit after all.
struct NoHistory {
  absl::Status status;
  std::string output;
};
NoHistory WhyNoHistory(const std::string& repo);

// The paths git tracks (`ls-files -z`), exact whatever bytes they hold. Failures of git are
// passed on unchanged.
absl::StatusOr<std::vector<std::string>> TrackedFiles(const std::string& repo);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_COMMANDS_H_

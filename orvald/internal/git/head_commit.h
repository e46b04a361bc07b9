#ifndef ORVALD_INTERNAL_GIT_HEAD_COMMIT_H_
#define ORVALD_INTERNAL_GIT_HEAD_COMMIT_H_

// When a project folder's current commit was written, read in process (libgit2) rather than
// by starting git: the project scanner asks this of every project it finds.

#include <string>

#include "absl/status/statusor.h"
#include "orvald/internal/git/commit_time.h"

namespace orvald::git {

// The author time of the commit HEAD names in the repository whose work tree is `folder`
// itself: never a repository above it, and not a folder that is itself a git folder (a bare
// repository, somebody's ".git"). Failures: the library's text ("reference 'refs/heads/main'
// not found" for a repository without commits), "could not find repository from
// '<folder>'", or "unusual files in the repository of '<folder>'" (one of git's files there is
// a pipe or a device, which the library would wait on for ever); a folder holding a NUL byte
// reads nothing: `repository "<folder>": holds a NUL byte`.
absl::StatusOr<CommitTime> HeadAuthorTime(const std::string& folder);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_HEAD_COMMIT_H_

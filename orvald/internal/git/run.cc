#include "orvald/internal/git/run.h"

#include <utility>

#include "absl/time/time.h"

namespace orvald::git {
namespace {

// Far beyond what a command takes on a large repository; a git that waits on a lock, or on a
// terminal it was never given, is ended.
constexpr absl::Duration kTimeout = absl::Minutes(2);

}  // namespace

common::ProcessResult Run(const std::string& repo, std::vector<std::string> args,
                          bool combined) {
  std::vector<std::string> argv = {"git", "-C", repo};
  for (std::string& a : args) argv.push_back(std::move(a));
  // Writing to a pipe, git flushes its output after every commit unless told not to: reading a
  // long history then costs a system call and a wake-up per commit.
  return common::RunProcess(argv, {.combine_stderr = combined,
                                   .timeout = kTimeout,
                                   .env = {"GIT_FLUSH=0"}});
}

}  // namespace orvald::git

#include "orvald/internal/git/run.h"

#include <utility>

namespace orvald::git {

common::ProcessResult Run(const std::string& repo, std::vector<std::string> args,
                          bool combined) {
  std::vector<std::string> argv = {"git", "-C", repo};
  for (std::string& a : args) argv.push_back(std::move(a));
  return common::RunProcess(argv, {.combine_stderr = combined});
}

}  // namespace orvald::git

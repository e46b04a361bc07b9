#include "orvald/internal/git/commands.h"

#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "common/process.h"
#include "orvald/internal/git/run.h"

namespace orvald::git {

ConfiguredEmail ReadUserEmail(const std::string& repo) {
  common::ProcessResult r = Run(repo, {"config", "--get", "user.email"}, /*combined=*/true);
  ConfiguredEmail out;
  if (r.status.ok()) {
    out.email = std::string(absl::StripAsciiWhitespace(r.output));
  } else {
    out.email = r.status;
  }
  out.output = std::move(r.output);
  return out;
}

absl::StatusOr<std::vector<std::string>> TrackedFiles(const std::string& repo) {
  common::ProcessResult r = Run(repo, {"ls-files", "-z"});
  if (!r.status.ok()) return r.status;
  return std::vector<std::string>(absl::StrSplit(r.output, '\0', absl::SkipEmpty()));
}

}  // namespace orvald::git

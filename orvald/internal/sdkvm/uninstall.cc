#include "orvald/internal/sdkvm/uninstall.h"

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "common/process.h"
#include "common/quote.h"
#include "common/status.h"

namespace orvald::sdkvm::internal {

absl::Status Uninstall(const common::Logger& logger, absl::string_view what,
                       absl::string_view noun, const std::string& identifier,
                       const std::vector<std::string>& argv) {
  // The identifier comes from the client. A manager would take one that starts with "-" for an
  // option and do something else than uninstalling (nvm's "--lts" picks a version of its own);
  // no installed version is named so.
  if (absl::StartsWith(identifier, "-")) {
    return common::Error(absl::StrCat(noun, " ", common::Quote(identifier), " is an option"));
  }
  const common::ProcessResult run =
      common::RunProcess(argv, {.combine_stderr = true, .timeout = kUninstallTimeout});
  logger.Debug(absl::StrCat(what, ": ", common::Quote(run.output)));
  if (!run.status.ok()) {
    logger.Warn(absl::StrFormat("%s: %s, output: %s", what, run.status.message(), run.output));
  }
  return run.status;
}

}  // namespace orvald::sdkvm::internal

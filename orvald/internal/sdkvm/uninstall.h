#ifndef ORVALD_INTERNAL_SDKVM_UNINSTALL_H_
#define ORVALD_INTERNAL_SDKVM_UNINSTALL_H_

// What rustup's and nvm's uninstall operations share: refusing an identifier that the
// manager would read as an option, running the command and logging its output.

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "common/logger.h"

namespace orvald::sdkvm::internal {

// Runs `argv`, which names `identifier` (the client's text), to completion. An identifier
// starting with "-" runs nothing and fails with "<noun> "<identifier>" is an option". Logs
// "<what>: "<output>"" at debug level whatever the outcome and, on failure,
// "<what>: <error>, output: <output>" at warning level; returns the run's error.
absl::Status Uninstall(const common::Logger& logger, absl::string_view what,
                       absl::string_view noun, const std::string& identifier,
                       const std::vector<std::string>& argv);

}  // namespace orvald::sdkvm::internal

#endif  // ORVALD_INTERNAL_SDKVM_UNINSTALL_H_

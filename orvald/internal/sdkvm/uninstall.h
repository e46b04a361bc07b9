#ifndef ORVALD_INTERNAL_SDKVM_UNINSTALL_H_
#define ORVALD_INTERNAL_SDKVM_UNINSTALL_H_

// What rustup's and nvm's uninstall operations share: refusing an identifier that the
// manager would read as an option, running the command and logging its output.

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "common/logger.h"

namespace orvald::sdkvm::internal {

// How long a manager may take to list what it has: it reads a few files.
inline constexpr absl::Duration kListTimeout = absl::Seconds(60);
// How long an uninstall may take: a toolchain is thousands of files.
inline constexpr absl::Duration kUninstallTimeout = absl::Minutes(10);

// Runs `argv`, which names `identifier` (the client's text), to completion or for at most
// kUninstallTimeout ("timed out after 10m"; also "daemon stopping"). An identifier
// starting with "-" runs nothing and fails with "<noun> "<identifier>" is an option". Logs
// "<what>: "<output>"" at debug level whatever the outcome and, on failure,
// "<what>: <error>, output: <output>" at warning level; returns the run's error.
absl::Status Uninstall(const common::Logger& logger, absl::string_view what,
                       absl::string_view noun, const std::string& identifier,
                       const std::vector<std::string>& argv);

}  // namespace orvald::sdkvm::internal

#endif  // ORVALD_INTERNAL_SDKVM_UNINSTALL_H_

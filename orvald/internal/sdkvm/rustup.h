#ifndef ORVALD_INTERNAL_SDKVM_RUSTUP_H_
#define ORVALD_INTERNAL_SDKVM_RUSTUP_H_

// Rust toolchains installed by rustup: listing, sizing and uninstalling them through rustup's
// own command line. rustup is found on the daemon's PATH; every run waits for it and takes its
// standard output and error together. No run is tied to a call's context.
//
// The mixed-case operation names are the system's own vocabulary.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "common/logger.h"

namespace orvald::sdkvm {

struct RustToolchain {
  std::string name;  // as rustup lists it, without "(default)"
  int64_t size_in_bytes = 0;
};

// Every toolchain that "rustup toolchain list" names and whose folder
// <rustup home>/toolchains/<name> can be measured, in rustup's order. Without a working
// "rustup --version" the list is empty. Lines go to `logger` ("rustup command not found: ...",
// "list rustup installed toolchains: ..." at debug level, "get rustup toolchain "<name>" used
// space: ..." at warning level). Never fails.
std::vector<RustToolchain> DiscoverRustupToolchains(const common::Logger& logger);

// Runs "rustup toolchain uninstall <name>" (the name one argument). Logs the output at debug
// level, "rustup toolchain uninstall: "<output>"", and on failure at warning level
// "rustup toolchain uninstall: <error>, output: <output>"; returns the run's error. A name
// starting with "-" would be read as an option: it runs nothing and fails with
// "toolchain name "<name>" is an option".
absl::Status CleanRustupToolchain(const common::Logger& logger, const std::string& name);

// rustup's home folder from the "rustup home:" line of "rustup show", kept for the life of
// the process once found; a failed lookup is tried again on the next call. Safe for
// concurrent first callers. Errors: "rustup command not existed", "execute rustup show:
// <cause>, combined output: <output>", "rustup home not found".
absl::StatusOr<std::string> getRustupHome(const common::Logger& logger);

namespace internal {

// The toolchain names in the output of "rustup toolchain list": one per line, a last empty
// line dropped, every "(default)" removed and blanks trimmed.
std::vector<std::string> ParseToolchainList(const std::string& output);

// Forgets the cached rustup home (tests only).
void ResetRustupHomeForTest();

}  // namespace internal

}  // namespace orvald::sdkvm

#endif  // ORVALD_INTERNAL_SDKVM_RUSTUP_H_

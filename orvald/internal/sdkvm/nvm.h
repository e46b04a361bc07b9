#ifndef ORVALD_INTERNAL_SDKVM_NVM_H_
#define ORVALD_INTERNAL_SDKVM_NVM_H_

// Node.js versions installed by nvm: listing, sizing and uninstalling them. nvm is a shell
// function, so every run is bash -c with a fixed script that sources ~/.nvm/nvm.sh first; a
// version text never becomes part of a script, it is passed as a positional parameter.
// bash is found on the daemon's PATH. No run is tied to a call's context.
//
// The mixed-case operation names are the system's own vocabulary.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "common/logger.h"

namespace orvald::sdkvm {

struct NVMNodeJS {
  std::string name;  // the version as nvm lists it
  int64_t size_in_bytes = 0;
};

// Every version that "nvm list --no-colors --no-alias" names, except the one in use and
// "system", whose folder ~/.nvm/versions/node/<version> can be measured, in nvm's order.
// Without a working nvm the list is empty. Lines go to `logger` ("nvm command not found: ...",
// "list nvm installed nodejs: ..." at debug level, "get nvm nodejs "<v>" used space: ..." at
// warning level). Never fails.
std::vector<NVMNodeJS> DiscoverNVMNodeJS(const common::Logger& logger);

// Runs nvm's uninstall command for `version`, which reaches nvm as one argument whatever it
// holds. Logs the output at debug level, "nvm uninstall: "<output>"", and on failure at
// warning level "nvm uninstall: <error>, output: <output>"; returns the run's error. A
// version starting with "-" would be read as an option: it runs nothing and fails with
// "version "<version>" is an option".
absl::Status CleanNVMNodeJS(const common::Logger& logger, const std::string& version);

namespace internal {

// The versions in the output of the nvm list script: lines trimmed, empty ones, those
// starting "->" and those containing "system" skipped, one trailing "*" removed.
std::vector<std::string> ParseNVMList(const std::string& output);

}  // namespace internal

}  // namespace orvald::sdkvm

#endif  // ORVALD_INTERNAL_SDKVM_NVM_H_

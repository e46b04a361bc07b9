// The version lists of the two SDK managers: "rustup toolchain list" and nvm's list script.

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvald/internal/sdkvm/nvm.h"
#include "orvald/internal/sdkvm/rustup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)orvald::sdkvm::internal::ParseToolchainList(text);
  (void)orvald::sdkvm::internal::ParseNVMList(text);
  return 0;
}

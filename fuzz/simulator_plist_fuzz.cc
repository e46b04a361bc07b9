// A simulator's device.plist (XML or binary property list), read through fetchSimulatorName
// from a device folder in the process's temporary folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "orvald/internal/xcode/xcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string device = fuzz::TempFolder() + "/device";
  fuzz::WriteFile(device + "/device.plist",
                  std::string_view(reinterpret_cast<const char*>(data), size));
  (void)orvald::xcode::fetchSimulatorName(device);
  return 0;
}

// kelvix's parsing of the HID sensor text ("<product>:<reading>" lines) into its sensor map.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kelvix/hid/hid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text arrives zero-terminated, so a NUL in the input ends it there.
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)kelvix::hid::ParseSensorText("°C", text.c_str());
  return 0;
}

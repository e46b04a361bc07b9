// The hwmon tree behind the HID stand-in, read the way kelvix reads it (all three groups):
// a chip folder hwmon0 made from five sections of the input,
//
//   name  %%  temp1_label  %%  temp1_input  %%  curr1_input  %%  in1_input
//
// with IOKIT_HWMON_ROOT pointing at the process's temporary folder.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kelvix/hid/hid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> text = fuzz::Sections(data, size, 5);
  const std::string& root = fuzz::TempFolder();
  setenv("IOKIT_HWMON_ROOT", root.c_str(), 1);
  const std::string chip = root + "/hwmon0";
  static constexpr const char* kFiles[] = {"name", "temp1_label", "temp1_input", "curr1_input",
                                           "in1_input"};
  for (size_t i = 0; i < text.size(); ++i) fuzz::WriteFile(chip + "/" + kFiles[i], text[i]);
  (void)kelvix::hid::GetAll();
  return 0;
}

// The configuration loader through its real entry point: the first byte picks the format
// (its value modulo 3: YAML, JSON, XML), the rest is written to config.<format> in the
// process's temporary folder and loaded; a loaded tree then goes through DecodeBootstrap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "common/logger.h"
#include "fuzz/fuzz_support.h"
#include "orvald/internal/conf/bootstrap.h"
#include "orvald/internal/conf/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kFormats[] = {"yaml", "json", "xml"};
  const std::string path = fuzz::TempFolder() + "/config." + kFormats[data[0] % 3];
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  absl::StatusOr<std::unique_ptr<orvald::conf::Loader>> loader =
      orvald::conf::Loader::Load(path, common::Logger::Plain([](absl::string_view) {}));
  if (loader.ok()) (void)orvald::conf::DecodeBootstrap((*loader)->tree());
  return 0;
}

// The SMC key table stand-in's parser, then kelvix's conversions of every key it accepted:
// the raw bytes as a fixed-point number and as a big-endian integer, by the key's type.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "kelvix/smcio/smcio.h"
#include "platform/iokit/smc_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::StatusOr<iokit::internal::SmcKeyTable> table = iokit::internal::ParseSmcKeyTable(
      absl::string_view(reinterpret_cast<const char*>(data), size), "fuzz.table");
  if (!table.ok()) return 0;
  for (const auto& [code, key] : *table) {
    kelvix::smcio::SMCVal val;
    for (int i = 0; i < 4; ++i) {
      val.Key[i] = static_cast<char>(code >> (24 - 8 * i));
      val.DataType[i] = static_cast<char>(key.type >> (24 - 8 * i));
    }
    val.DataSize = static_cast<uint32_t>(key.bytes.size());
    std::copy(key.bytes.begin(), key.bytes.end(), val.Bytes.begin());
    (void)kelvix::smcio::fpToFloat32(kelvix::smcio::TypeText(val), val.DataSize, val.Bytes);
    (void)kelvix::smcio::BigEndianUint32(val.DataSize, val.Bytes);
  }
  return 0;
}

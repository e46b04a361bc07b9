#ifndef PLATFORM_IOKIT_SMC_TABLE_H_
#define PLATFORM_IOKIT_SMC_TABLE_H_

// Internal: the SMC key table that stands in for the controller's keys (format in iokit.h).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace iokit::internal {

struct SmcKey {
  uint32_t type = 0;           // type code, first character in the most significant byte
  std::vector<uint8_t> bytes;  // at most 32; their count is the data size
};

// Keyed by key code (first character in the most significant byte).
using SmcKeyTable = std::unordered_map<uint32_t, SmcKey>;

// Four characters as a code, first character in the most significant byte; `text` has at
// most 4 characters and is padded with blanks.
uint32_t FourCharCode(absl::string_view text);

// Parses the text of a key table. A malformed line fails (kInvalidArgument) with
// "IOKIT_SMC_TABLE <path>:<line>: <reason>"; `path` only names the file in that message.
absl::StatusOr<SmcKeyTable> ParseSmcKeyTable(absl::string_view text, absl::string_view path);

// The table named by IOKIT_SMC_TABLE; unset or empty: an empty table. A file that cannot be
// read fails with "IOKIT_SMC_TABLE <path>: <reason>".
absl::StatusOr<SmcKeyTable> LoadSmcKeyTable();

}  // namespace iokit::internal

#endif  // PLATFORM_IOKIT_SMC_TABLE_H_

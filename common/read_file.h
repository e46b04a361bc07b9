#ifndef COMMON_READ_FILE_H_
#define COMMON_READ_FILE_H_

// Reading a whole file into memory, for the small files the programs read at once
// (configuration, property lists, key tables).

#include <string>

#include "absl/status/statusor.h"

namespace common {

// The file's bytes. Errors are common::PathError values: "open <path>: <cause>" or
// "read <path>: <cause>" (a folder reads as "read <path>: is a directory"); a path holding a
// NUL byte is refused, `open "<path>": holds a NUL byte` (kInvalidArgument; common/nul.h).
absl::StatusOr<std::string> ReadFile(const std::string& path);

}  // namespace common

#endif  // COMMON_READ_FILE_H_

#ifndef COMMON_STABLE_HASH_H_
#define COMMON_STABLE_HASH_H_

// A 64-bit hash of bytes that is the same in every process and on every run (FNV-1a), for
// keys written to disk. Not for anything an adversary chooses: collisions are easy to make.

#include <cstdint>
#include <string>

#include "absl/strings/str_format.h"
#include "absl/strings/string_view.h"

namespace common {

inline uint64_t StableHash64(absl::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The hash as 16 lower-case hex digits.
inline std::string StableHashHex(absl::string_view bytes) {
  return absl::StrFormat("%016x", StableHash64(bytes));
}

}  // namespace common

#endif  // COMMON_STABLE_HASH_H_

#ifndef COMMON_TRUNCATE_H_
#define COMMON_TRUNCATE_H_

// A float as an unsigned count, defined for every input: a plain cast of a double outside
// the target's range is undefined behaviour.

#include <cstdint>
#include <limits>

namespace common {

// `v` truncated toward zero; NaN and negatives give 0, 2^64 and above the largest value.
inline uint64_t TruncateToUint64(double v) {
  if (!(v > 0)) return 0;  // NaN fails the comparison too
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

}  // namespace common

#endif  // COMMON_TRUNCATE_H_

#ifndef COMMON_RFC3339_H_
#define COMMON_RFC3339_H_

// RFC 3339 texts as the daemon writes them: "Z" for a zero offset, otherwise "+hh:mm"; the
// fraction of a second only when it is not zero, without trailing zeros.

#include <string>

#include "absl/time/time.h"

namespace common {

// "2006-01-02T15:04:05.5+07:00" (fraction when not zero).
std::string FormatRfc3339Nano(absl::Time t, absl::TimeZone zone);

// "2006-01-02T15:04:05+07:00" (whole seconds, the fraction cut off).
std::string FormatRfc3339(absl::Time t, absl::TimeZone zone);

}  // namespace common

#endif  // COMMON_RFC3339_H_

#ifndef COMMON_NUL_H_
#define COMMON_NUL_H_

// Texts bound for the system as C strings. A C string ends at its first NUL byte, so a
// std::string that holds one would reach the system shortened: "/home/me\0x" names /home/me,
// "/a/b\0/c/node_modules" names /a/b. Every path or argument from a client, a file or another
// program is checked here before c_str() hands it to a system call, and refused whole.
//
//   if (common::HoldsNul(path)) return common::NulError("remove", path);

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "common/quote.h"

namespace common {

inline bool HoldsNul(absl::string_view text) {
  return text.find('\0') != absl::string_view::npos;
}

// The refusal of such a text, code kInvalidArgument: `<op> "<text>": holds a NUL byte`, the
// text quoted as common::Quote writes it (the NUL as \x00).
inline absl::Status NulError(absl::string_view op, absl::string_view text) {
  return absl::InvalidArgumentError(absl::StrCat(op, " ", Quote(text), ": holds a NUL byte"));
}

}  // namespace common

#endif  // COMMON_NUL_H_

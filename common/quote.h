#ifndef COMMON_QUOTE_H_
#define COMMON_QUOTE_H_

// Texts in double quotes, as log and error lines show a value whose blanks, quotes or control
// characters must stay visible ("%q" in the message formats).

#include <string>

#include "absl/strings/string_view.h"

namespace common {

// `text` in double quotes: `"` and `\` get a backslash; \a \b \f \n \r \t \v are written so;
// other control characters and DEL as \xNN, C1 controls as \u0080..\u009f, and bytes that are
// not valid UTF-8 as \xNN. Everything else is kept as it is.
//   Quote("a \"b\"\n") == "\"a \\\"b\\\"\\n\""
std::string Quote(absl::string_view text);

}  // namespace common

#endif  // COMMON_QUOTE_H_

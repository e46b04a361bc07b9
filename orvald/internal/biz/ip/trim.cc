#include <string>

#include "absl/strings/string_view.h"
#include "orvald/internal/biz/ip/ip.h"

namespace orvald::ip {

// Only ',' and ' ' are looked at, and neither byte occurs inside a multibyte UTF-8 sequence,
// so stepping byte by byte treats every other character, whole, exactly as stepping by
// characters would.
std::string trimCommaAndWhitespace(absl::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool comma_seen = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ',') {
      if (!comma_seen) out.push_back(c);
      comma_seen = true;
    } else if (c == ' ') {
      // Judged by the input, not the output: blanks that only meet in the output because
      // a comma between them was dropped both stay (", , city" gives ",  city").
      if (i == 0 || s[i - 1] != ' ') out.push_back(c);
    } else {
      out.push_back(c);
      comma_seen = false;
    }
  }
  out.erase(out.find_last_not_of(", ") + 1);
  return out;
}

}  // namespace orvald::ip

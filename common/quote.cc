/*
 * Builds the quoted text in one pass, taking one code point or one invalid byte off the front of
 * the input per turn. DecodeRune only decodes and measures; Quote picks the escape. A length of 0
 * makes Quote consume a single byte, so the loop advances on any input.
 */
#include "common/quote.h"

#include "absl/strings/str_format.h"

namespace common {
namespace {

// The length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when the
// bytes there are no valid sequence.
size_t DecodeRune(absl::string_view s, char32_t* rune) {
  // Needs a non-empty `s`, which the loop in Quote ensures. Unsigned, because bytes from 0x80 up
  // can be negative as plain char and would then pass the first test.
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    *rune = b0;
    return 1;
  } else if ((b0 & 0xe0) == 0xc0) {
    len = 2, min = 0x80, *rune = b0 & 0x1f;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3, min = 0x800, *rune = b0 & 0x0f;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4, min = 0x10000, *rune = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80) return 0;
    *rune = (*rune << 6) | (b & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are refused: 0xc0 0x80 decodes to 0, below
  // the two-byte minimum of 0x80.
  if (*rune < min || *rune > 0x10ffff || (*rune >= 0xd800 && *rune <= 0xdfff)) return 0;
  return len;
}

}  // namespace

std::string Quote(absl::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t rune;
    const size_t len = DecodeRune(text, &rune);
    if (len == 0) {
      absl::StrAppendFormat(&out, "\\x%02x", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    switch (rune) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (rune < 0x20 || rune == 0x7f) {
          absl::StrAppendFormat(&out, "\\x%02x", static_cast<unsigned>(rune));
        } else if (rune >= 0x80 && rune < 0xa0) {
          absl::StrAppendFormat(&out, "\\u%04x", static_cast<unsigned>(rune));
        } else {
          out.append(text.data(), len);
        }
    }
    text.remove_prefix(len);
  }
  out += '"';
  return out;
}

}  // namespace common

#include "orvalctl/format/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/time.h"

namespace orvalctl::format {
namespace {

constexpr std::string_view kEllipsis = "…";

// The length of the well-formed UTF-8 sequence at the start of `s`, or 1 when `s` does not
// start with one (a stray byte then stands for itself). Overlong forms, surrogates and code
// points above U+10FFFF are not well formed: a terminal would not show them as one glyph.
size_t SequenceLength(std::string_view s) {
  const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80;  // bounds of the second byte, which rule out the bad forms
  unsigned char hi = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3;
    if (b0 == 0xe0) lo = 0xa0;  // overlong
    if (b0 == 0xed) hi = 0x9f;  // surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4;
    if (b0 == 0xf0) lo = 0x90;  // overlong
    if (b0 == 0xf4) hi = 0x8f;  // above U+10FFFF
  } else {
    return 1;
  }
  if (s.size() < len) return 1;
  if (byte(1) < lo || byte(1) > hi) return 1;
  for (size_t i = 2; i < len; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 1;
  }
  return len;
}

// The byte offsets at which each column of `text` starts, followed by text.size().
std::vector<size_t> ColumnStarts(std::string_view text) {
  std::vector<size_t> starts;
  size_t i = 0;
  while (i < text.size()) {
    starts.push_back(i);
    i += SequenceLength(text.substr(i));
  }
  starts.push_back(text.size());
  return starts;
}

// "1 day ago", "3 days ago".
std::string CountAgo(int64_t n, const char* unit) {
  return absl::StrCat(n, " ", unit, n == 1 ? "" : "s", " ago");
}

}  // namespace

std::string Bytes(uint64_t n) {
  if (n < 1024) return absl::StrCat(n, " B");
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Tenths of the unit, rounded half up, in 128 bits so that n * 10 cannot overflow. A
  // value that rounds to 1024.0 moves on to the next unit; EiB takes whatever is left
  // (a uint64_t is below 16 EiB).
  unsigned __int128 tenths = 0;
  size_t unit = 0;
  for (; unit < std::size(kUnits); ++unit) {
    const int shift = 10 * static_cast<int>(unit + 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    tenths = (static_cast<unsigned __int128>(n) * 10 + half) >> shift;
    if (tenths < 10240) break;
  }
  if (unit == std::size(kUnits)) unit = std::size(kUnits) - 1;
  const auto t = static_cast<uint64_t>(tenths);
  return absl::StrCat(t / 10, ".", t % 10, " ", kUnits[unit]);
}

std::string Count(int64_t n) {
  // The magnitude as unsigned, which holds that of INT64_MIN too.
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string digits = absl::StrCat(magnitude);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string Ago(absl::Duration d) {
  if (d < absl::Minutes(1)) return "just now";
  if (d < absl::Hours(1)) return CountAgo(absl::ToInt64Minutes(d), "minute");
  if (d < absl::Hours(24)) return CountAgo(absl::ToInt64Hours(d), "hour");
  const int64_t days = absl::ToInt64Hours(d) / 24;
  if (days < 30) return CountAgo(days, "day");
  if (days < 365) return CountAgo(days / 30, "month");
  return CountAgo(days / 365, "year");
}

std::string Elapsed(absl::Duration d) {
  const int64_t total = d < absl::ZeroDuration() ? 0 : absl::ToInt64Seconds(d);
  const int64_t hours = total / 3600;
  const int64_t minutes = total / 60 % 60;
  const int64_t seconds = total % 60;
  if (hours == 0) return absl::StrCat(minutes, ":", absl::Dec(seconds, absl::kZeroPad2));
  return absl::StrCat(hours, ":", absl::Dec(minutes, absl::kZeroPad2), ":",
                      absl::Dec(seconds, absl::kZeroPad2));
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (size_t i = 0; i < text.size(); i += SequenceLength(text.substr(i))) ++width;
  return width;
}

std::string TruncateMiddle(std::string_view text, int width) {
  if (width < 1) return "";
  const std::vector<size_t> starts = ColumnStarts(text);
  const size_t columns = starts.size() - 1;
  if (columns <= static_cast<size_t>(width)) return std::string(text);
  const size_t kept = static_cast<size_t>(width) - 1;  // one column goes to the "…"
  const size_t head = kept - kept / 2;
  const size_t tail = kept / 2;
  std::string out(text.substr(0, starts[head]));
  out.append(kEllipsis);
  out.append(text.substr(starts[columns - tail]));
  return out;
}

std::vector<std::string> Wrap(std::string_view text, int width) {
  const int w = width < 1 ? 1 : width;
  std::vector<std::string> lines;
  for (size_t from = 0;;) {
    const size_t newline = text.find('\n', from);
    const std::string_view paragraph =
        text.substr(from, newline == std::string_view::npos ? std::string_view::npos
                                                            : newline - from);
    std::string line;
    int columns = 0;
    bool has_word = false;  // whether `line` holds more than blanks
    bool broken = false;    // whether `line` follows a break inside the paragraph
    const auto next_line = [&] {
      lines.push_back(std::move(line));
      line.clear();
      columns = 0;
      has_word = false;
      broken = true;
    };
    for (size_t i = 0; i < paragraph.size();) {
      const size_t start = paragraph.find_first_not_of(' ', i);
      if (start == std::string_view::npos) break;  // blanks at the end go with the break
      const size_t end = std::min(paragraph.find(' ', start), paragraph.size());
      std::string_view gap = paragraph.substr(i, start - i);
      std::string_view word = paragraph.substr(start, end - start);
      i = end;
      int word_columns = DisplayWidth(word);
      if (has_word && columns + static_cast<int>(gap.size()) + word_columns > w) next_line();
      if (!broken || has_word) {
        // Leading blanks leave the word a column at least.
        const size_t kept =
            std::min(gap.size(), static_cast<size_t>(w - columns - (has_word ? 0 : 1)));
        line.append(gap.substr(0, kept));
        columns += static_cast<int>(kept);
      }
      // A word too wide for what is left: as much as fits, then the rest on the next lines.
      while (columns + word_columns > w) {
        const int room = w - columns;
        if (room > 0) {
          const size_t bytes = ColumnStarts(word)[static_cast<size_t>(room)];
          line.append(word.substr(0, bytes));
          word.remove_prefix(bytes);
          word_columns -= room;
        }
        next_line();
      }
      line.append(word);
      columns += word_columns;
      has_word = true;
    }
    lines.push_back(std::move(line));
    if (newline == std::string_view::npos) return lines;
    from = newline + 1;
  }
}

std::string Pad(std::string_view text, int width, bool left) {
  const int fill = width - DisplayWidth(text);
  if (fill <= 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + static_cast<size_t>(fill));
  if (!left) out.append(static_cast<size_t>(fill), ' ');
  out.append(text);
  if (left) out.append(static_cast<size_t>(fill), ' ');
  return out;
}

}  // namespace orvalctl::format

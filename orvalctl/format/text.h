#ifndef ORVALCTL_FORMAT_TEXT_H_
#define ORVALCTL_FORMAT_TEXT_H_

// How orvalctl writes quantities for people: sizes in binary units, counts with thousands
// separators, ages and elapsed times, and texts cut to a width. Widths are counted in
// terminal columns, one per Unicode code point of UTF-8 text (the tool writes no wide
// characters of its own); bytes that are not valid UTF-8 count one column each. A text that
// must be read whole, such as the daemon's error message, is wrapped rather than cut.
//
//   Bytes(1536)                          == "1.5 KiB"
//   Count(1234567)                       == "1,234,567"
//   Ago(absl::Hours(75))                 == "3 days ago"
//   Elapsed(absl::Seconds(3723))         == "1:02:03"
//   TruncateMiddle("/home/me/code/app", 12) == "/home/…e/app"
//   Wrap("no route to host", 9)          == {"no route", "to host"}

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "absl/time/time.h"

namespace orvalctl::format {

// "0 B" .. "1023 B", then one decimal in the smallest binary unit that keeps the number below
// 1024: "1.0 KiB", "1.5 KiB", "117.7 MiB", "1.2 GiB", up to "EiB". Rounded to the nearest
// tenth; a value that rounds up to 1024.0 of a unit is written in the next unit
// ("1.0 MiB" for 1048575).
std::string Bytes(uint64_t n);

// Decimal digits grouped by three with ",": "0", "999", "1,000", "-1,234,567".
std::string Count(int64_t n);

// How long ago something happened that happened `d` ago:
//   under a minute (or negative)     "just now"
//   under an hour                    "1 minute ago", "59 minutes ago"
//   under a day                      "1 hour ago", "23 hours ago"
//   under 30 days                    "1 day ago", "29 days ago"
//   under 365 days                   "1 month ago" .. "12 months ago" (whole days / 30)
//   otherwise                        "1 year ago", "2 years ago" (whole days / 365)
// Every count is cut down to a whole number.
std::string Ago(absl::Duration d);

// A running time as "M:SS" under an hour ("0:05", "12:34") and "H:MM:SS" from an hour on
// ("1:02:03"); fractions of a second are cut off, negative durations are "0:00".
std::string Elapsed(absl::Duration d);

// The number of terminal columns `text` takes (see the file comment).
int DisplayWidth(std::string_view text);

// `text` when it fits in `width` columns; otherwise its beginning and its end around "…" so
// that the result takes exactly `width` columns, the beginning getting the extra column when
// the split is uneven. Never splits a UTF-8 sequence. A width below 1 gives "".
std::string TruncateMiddle(std::string_view text, int width);

// `text` in lines of at most `width` columns, every character of it kept but the blanks where
// a line breaks. A line breaks at every "\n" of the text, and before a word that would not
// fit; a word wider than `width` on its own is split, filling each line. Blanks between the
// words of one line stay as they are; blanks at the start of the text or after a "\n" stay
// too, as far as they fit. Never splits a UTF-8 sequence. An empty text is one empty line,
// and each "\n" starts one more; a width below 1 counts as 1.
std::vector<std::string> Wrap(std::string_view text, int width);

// `text` padded with blanks on the right (left = true) or on the left to `width` columns;
// unchanged when it is already as wide or wider.
std::string Pad(std::string_view text, int width, bool left = true);

}  // namespace orvalctl::format

#endif  // ORVALCTL_FORMAT_TEXT_H_

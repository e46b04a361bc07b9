/*
 * Pins down the formatters at the values where their output changes form: a unit boundary, a sign,
 * an uneven split, a broken byte sequence. Table tests loop over local Case rows with EXPECT, so
 * one bad row doesn't hide the rest, and stream the input to name the row that failed. Two further
 * tests sweep a range of widths for TruncateMiddle and Wrap and check properties instead of fixed
 * strings. The sweeps measure with DisplayWidth, so when DisplayWidthTest fails too, start there.
 * The tests share no state and can run in any order.
 */
#include "orvalctl/format/text.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace orvalctl::format {
namespace {

// 1023.95 KiB is 1048524.8 bytes, so 1048525 is the first size to leave KiB; choosing the unit
// before rounding would print "1024.0 KiB". 123417395 lies just under 117.7 MiB and would show as
// 117.6 if the tenth were cut off. The largest uint64_t is just under 16 EiB, so no unit beyond
// EiB is needed.
TEST(BytesTest, PicksTheUnitAfterRounding) {
  struct Case {
    uint64_t n;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {0, "0 B"},
           {1023, "1023 B"},
           {1024, "1.0 KiB"},
           {1536, "1.5 KiB"},
           {1048524, "1023.9 KiB"},  // 1023.949.. KiB
           {1048525, "1.0 MiB"},     // 1023.950.. KiB rounds to 1024.0
           {1048575, "1.0 MiB"},
           {1048576, "1.0 MiB"},
           {123417395, "117.7 MiB"},
           {1288490189, "1.2 GiB"},
           {(uint64_t{1} << 50) - 1, "1.0 PiB"},
           {uint64_t{1} << 60, "1.0 EiB"},
           {std::numeric_limits<uint64_t>::max(), "16.0 EiB"},
       }) {
    EXPECT_EQ(Bytes(c.n), c.want) << c.n;
  }
}

// The groups count from the right, so a full leading group must not gain a separator: "100,000"
// and "-999", not ",100,000" or "-,999". The minimum int64_t has no positive counterpart in its
// own type, so its row fails if the magnitude is taken by plain negation.
TEST(CountTest, GroupsByThree) {
  struct Case {
    int64_t n;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {0, "0"},
           {999, "999"},
           {1000, "1,000"},
           {100000, "100,000"},
           {-999, "-999"},
           {-1234567, "-1,234,567"},
           {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
           {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
       }) {
    EXPECT_EQ(Count(c.n), c.want) << c.n;
  }
}

// Pairs of rows sit on both sides of each limit. Months and years are plain divisions of whole
// days: 364 / 30 gives 12 months, while 365 days already count as a year, and 729 / 365 is still
// 1. Negative infinity has to be caught as negative before any count is made from it.
TEST(AgoTest, CutsDownToTheUnitOfEachRange) {
  struct Case {
    absl::Duration d;
    std::string want;
  };
  // absl::Duration has no unit above the hour, so a day here is a fixed 24 hours, with no calendar
  // or clock change involved.
  const absl::Duration day = absl::Hours(24);
  for (const Case& c : std::vector<Case>{
           {-absl::Hours(5), "just now"},
           {-absl::InfiniteDuration(), "just now"},
           {absl::Seconds(59), "just now"},
           {absl::Milliseconds(59999), "just now"},
           {absl::Seconds(60), "1 minute ago"},
           {absl::Seconds(119), "1 minute ago"},
           {absl::Seconds(3599), "59 minutes ago"},
           {absl::Hours(1), "1 hour ago"},
           {absl::Hours(24) - absl::Seconds(1), "23 hours ago"},
           {day, "1 day ago"},
           {absl::Hours(75), "3 days ago"},
           {30 * day - absl::Seconds(1), "29 days ago"},
           {30 * day, "1 month ago"},
           {59 * day, "1 month ago"},
           {60 * day, "2 months ago"},
           {364 * day + absl::Hours(23), "12 months ago"},
           {365 * day, "1 year ago"},
           {729 * day, "1 year ago"},
           {730 * day, "2 years ago"},
       }) {
    EXPECT_EQ(Ago(c.d), c.want) << c.d;
  }
}

// Only fields after the first are padded to two digits: 754 s is 12 * 60 + 34, "12:34", and 3723 s
// is 3600 + 2 * 60 + 3, "1:02:03". Hours are the last field to grow, so 100 of them stay hours and
// don't turn into days.
TEST(ElapsedTest, AddsHoursFromAnHourOn) {
  struct Case {
    absl::Duration d;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {-absl::Seconds(5), "0:00"},
           {absl::ZeroDuration(), "0:00"},
           {absl::Milliseconds(999), "0:00"},
           {absl::Seconds(5), "0:05"},
           {absl::Milliseconds(59999), "0:59"},
           {absl::Seconds(60), "1:00"},
           {absl::Seconds(754), "12:34"},
           {absl::Seconds(3599), "59:59"},
           {absl::Seconds(3600), "1:00:00"},
           {absl::Seconds(3723), "1:02:03"},
           {absl::Hours(100) + absl::Seconds(9), "100:00:09"},
       }) {
    EXPECT_EQ(Elapsed(c.d), c.want) << c.d;
  }
}

// The overlong, surrogate and out-of-range rows have lead and continuation bytes in the right
// pattern, yet are not valid UTF-8. A decoder that checked only the bit patterns would count one
// column for each instead of 2, 3 and 4.
TEST(DisplayWidthTest, OneColumnPerCodePointOrStrayByte) {
  struct Case {
    std::string text;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0},
           {"abc", 3},
           {"é", 1},
           {"日本", 2},
           {"…", 1},
           {"🙂x", 2},
           {"\xff", 1},
           {"a\xc3", 2},             // cut-off sequence at the end
           {"\xe6\x97z", 3},         // cut-off sequence before an ASCII byte
           {"\xc0\xaf", 2},          // overlong "/"
           {"\xed\xa0\x80", 3},      // surrogate
           {"\xf4\x90\x80\x80", 4},  // above U+10FFFF
       }) {
    EXPECT_EQ(DisplayWidth(c.text), c.want) << c.text;
  }
}

// The ellipsis takes one column and the rest is shared: width 12 leaves 11, so 6 go to the
// beginning ("/home/") and 5 to the end ("e/app"). At width 2 the single column left goes to the
// beginning, and at width 1 the ellipsis stands alone.
TEST(TruncateMiddleTest, KeepsBothEndsAndWholeSequences) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"/home/me/code/app", 17, "/home/me/code/app"},
           {"/home/me/code/app", 16, "/home/me…ode/app"},
           {"/home/me/code/app", 12, "/home/…e/app"},
           {"/home/me/code/app", 3, "/…p"},
           {"/home/me/code/app", 2, "/…"},
           {"/home/me/code/app", 1, "…"},
           {"/home/me/code/app", 0, ""},
           {"/home/me/code/app", -4, ""},
           {"", 5, ""},
           {"ééééé", 4, "éé…é"},
           {"日本語のテキスト", 5, "日本…スト"},
           {"a🙂b🙂c", 4, "a🙂…c"},
           {"\xff\xfe\xfd\xfc", 3, "\xff…\xfc"},
       }) {
    const std::string got = TruncateMiddle(c.text, c.width);
    EXPECT_EQ(got, c.want) << c.text << " in " << c.width;
  }
}

// Bytes after the first of a UTF-8 sequence have 10 as their top two bits: 0x97 & 0xc0 is 0x80,
// while the lead byte 0xe6 gives 0xc0 and ASCII 'x' gives 0x40.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

TEST(TruncateMiddleTest, TakesExactlyTheWidthAndCutsBetweenSequences) {
  const std::string text = "x日é🙂y日é🙂z";  // 9 columns of 1 to 4 bytes
  const std::string ellipsis = "…";
  // Stops at 8 because the 9-column text fits at width 9 and would come back without an ellipsis.
  for (int width = 1; width < 9; ++width) {
    const std::string got = TruncateMiddle(text, width);
    EXPECT_EQ(DisplayWidth(got), width) << got;
    const size_t cut = got.find(ellipsis);
    // Must end the test on failure: npos + ellipsis.size() wraps round to 2, and the tail below
    // would be cut from the wrong place.
    ASSERT_NE(cut, std::string::npos) << got;
    const std::string head = got.substr(0, cut);
    const std::string tail = got.substr(cut + ellipsis.size());
    ASSERT_EQ(text.substr(0, head.size()), head);
    ASSERT_EQ(text.substr(text.size() - tail.size()), tail);
    // This is the first byte dropped after the head; a continuation byte here means the head ends
    // inside a sequence.
    EXPECT_FALSE(IsContinuationByte(text[head.size()])) << "head of " << got;
    // This is the first byte of the tail. With an empty tail (widths 1 and 2) the index equals
    // text.size(), where a std::string reads as '\0', so the check still holds.
    EXPECT_FALSE(IsContinuationByte(text[text.size() - tail.size()])) << "tail of " << got;
    EXPECT_GE(DisplayWidth(head), DisplayWidth(tail)) << got;
  }
}

// "日本" is six bytes but two columns, so padding by bytes would add nothing at width 3.
TEST(PadTest, FillsToColumnsNotBytes) {
  EXPECT_EQ(Pad("ab", 4), "ab  ");
  EXPECT_EQ(Pad("ab", 4, /*left=*/false), "  ab");
  EXPECT_EQ(Pad("é", 3), "é  ");
  EXPECT_EQ(Pad("日本", 3, /*left=*/false), " 日本");
  EXPECT_EQ(Pad("abcd", 2), "abcd");
  EXPECT_EQ(Pad("abcd", 4), "abcd");
  EXPECT_EQ(Pad("", 0), "");
}

// "no route" is exactly 8 columns, so widths 8 and 9 break alike: the blank after it never needs
// room. An overlong word starts on a fresh line even when the current one has space left, as
// "cdefgh" does after "ab". In "    x" at width 3, two of the four leading blanks go so that x
// still fits.
TEST(WrapTest, BreaksAtBlanksAndSplitsOnlyWordsTooWideForALine) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           // Words kept whole, the blanks at each break dropped.
           {"no route to host", 16, {"no route to host"}},
           {"no route to host", 9, {"no route", "to host"}},
           {"no route to host", 8, {"no route", "to host"}},
           {"no route to host", 5, {"no", "route", "to", "host"}},
           {"a  b   c", 4, {"a  b", "c"}},  // blanks inside a line stay
           {"a b   ", 3, {"a b"}},
           // A word wider than the width fills each line it needs.
           {"connect: /run/orvald/orvald.sock", 10,
            {"connect:", "/run/orval", "d/orvald.s", "ock"}},
           {"ab cdefgh", 4, {"ab", "cdef", "gh"}},
           {"abc", 1, {"a", "b", "c"}},
           {"abc", 0, {"a", "b", "c"}},
           // Sequences stay whole; a column is a code point.
           {"日本語のテキスト", 3, {"日本語", "のテキ", "スト"}},
           {"é🙂é 🙂", 2, {"é🙂", "é", "🙂"}},
           // Every "\n" breaks; leading blanks stay while they leave room for a word.
           {"one\n  two three", 9, {"one", "  two", "three"}},
           {"    x", 3, {"  x"}},
           {"a\n\nb\n", 5, {"a", "", "b", ""}},
           {"", 5, {""}},
       }) {
    EXPECT_EQ(Wrap(c.text, c.width), c.want) << c.text << " in " << c.width;
  }
}

TEST(WrapTest, KeepsEveryCharacterButTheBlanksAtBreaks) {
  const std::string text =
      "get cpu usage: open /proc/stat: permission denied (the daemon runs as another user)";
  // The text is 83 columns wide, so the sweep runs from one character a line to widths where
  // nothing breaks.
  for (int width = 1; width <= 90; ++width) {
    const std::vector<std::string> lines = Wrap(text, width);
    for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), width) << line;
    std::string joined = absl::StrJoin(lines, "");
    std::string letters = text;
    // Which blanks vanish depends on the width, so they are removed from both sides; what remains
    // still shows any character lost, doubled or out of order.
    std::erase(joined, ' ');
    std::erase(letters, ' ');
    EXPECT_EQ(joined, letters) << width;
  }
}

}  // namespace
}  // namespace orvalctl::format

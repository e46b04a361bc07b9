/*
 * Checks writing and reading of time texts against each other. One table of cases goes through
 * FormatTimeText and back through ParseTimeText; two more lists feed the parser alone, with forms
 * it must take and near misses it must refuse. Most expected times are offsets from one shared
 * instant.
 */
#include "orvald/internal/data/time_text.h"

#include <ostream>
#include <string>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace orvald::data {
namespace {

const absl::TimeZone kPlus8 = absl::FixedTimeZone(8 * 3600);
// The parentheses put the minus sign over the minutes too: -12600 seconds. Without them the sum
// would be -9000, which is -02:30.
const absl::TimeZone kMinus0330 = absl::FixedTimeZone(-(3 * 3600 + 30 * 60));

// 2024-03-05 01:30:15 UTC, the instant most cases are built around.
absl::Time Base() {
  return absl::FromCivil(absl::CivilSecond(2024, 3, 5, 1, 30, 15), absl::UTCTimeZone());
}

struct FormatCase {
  const char* name;
  absl::Time time;
  absl::TimeZone zone;
  std::string want;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in place
// of a raw dump of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, WritesTextThatReadsBack) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatTimeText(c.time, c.zone), c.want);
  const absl::StatusOr<absl::Time> back = ParseTimeText(c.want);
  // Fatal, because the next check dereferences `back`, which a failed result does not allow.
  ASSERT_TRUE(back.ok()) << back.status();
  // The text holds whole nanoseconds only, so the expected time is floored as well: 1.75 ns past
  // the second reads back as 1 ns. Times already on a nanosecond are unchanged.
  EXPECT_EQ(*back,
            absl::UnixEpoch() + absl::Floor(c.time - absl::UnixEpoch(), absl::Nanoseconds(1)));
}

INSTANTIATE_TEST_SUITE_P(
    TimeText, FormatTest,
    ::testing::Values(
        FormatCase{"HalfSecondAtPlusEight", Base() + absl::Milliseconds(500), kPlus8,
                   "2024-03-05 09:30:15.5+08:00"},
        FormatCase{"ZeroFractionHasNoDot", Base(), kPlus8, "2024-03-05 09:30:15+08:00"},
        FormatCase{"UtcIsPlusZero", Base(), absl::UTCTimeZone(), "2024-03-05 01:30:15+00:00"},
        FormatCase{"NegativeOffset", Base() + absl::Milliseconds(120), kMinus0330,
                   "2024-03-04 22:00:15.12-03:30"},
        FormatCase{"Nanoseconds", Base() + absl::Nanoseconds(7), absl::UTCTimeZone(),
                   "2024-03-05 01:30:15.000000007+00:00"},
        FormatCase{"BelowNanosecondIsCut", Base() + absl::Nanoseconds(1) * 1.75,
                   absl::UTCTimeZone(), "2024-03-05 01:30:15.000000001+00:00"}));

struct ParseCase {
  std::string text;
  absl::Time want;
};

TEST(ParseTimeTextTest, AcceptsEveryForm) {
  const absl::Time half = Base() + absl::Milliseconds(500);
  // Texts with an offset name the same instant as those without: 09:30:15.5 at +08:00 is
  // 01:30:15.5 UTC. Forms lacking seconds mean second 0, hence 15 seconds before Base().
  const ParseCase cases[] = {
      {"2024-03-05 09:30:15.5+08:00", half},
      {"2024-03-05T09:30:15.5+08:00", half},
      {"2024-03-04 22:00:15.5-03:30", half},
      {"2024-03-05 01:30:15.5", half},
      {"2024-03-05T01:30:15.5", half},
      {"2024-03-05T01:30:15.5Z", half},
      {"2024-03-05 01:30:15.123456789+00:00", Base() + absl::Nanoseconds(123456789)},
      {"2024-03-05 09:30:15+08:00", Base()},
      {"2024-03-05 01:30:15", Base()},
      {"2024-03-05T01:30:15", Base()},
      {"2024-03-05 01:30:15Z", Base()},
      {"2024-03-05 01:30", Base() - absl::Seconds(15)},
      {"2024-03-05T01:30", Base() - absl::Seconds(15)},
      {"2024-03-05T01:30Z", Base() - absl::Seconds(15)},
      {"2024-03-05", absl::FromCivil(absl::CivilDay(2024, 3, 5), absl::UTCTimeZone())},
      {"0001-01-01 00:00:00+00:00", absl::FromCivil(absl::CivilDay(1, 1, 1), absl::UTCTimeZone())},
  };
  for (const ParseCase& c : cases) {
    const absl::StatusOr<absl::Time> got = ParseTimeText(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.status();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseTimeTextTest, RefusesEverythingElse) {
  // Most entries are one step from an accepted form, such as ten fraction digits instead of nine,
  // or an offset after a clock without seconds.
  const char* const cases[] = {
      "",
      "2024-3-05",
      "2024-03-05 ",
      "2024-03-05 01",
      "2024-03-05x01:30",
      "2024-02-30",
      "2024-03-05 24:00",
      "2024-03-05 01:60",
      "2024-03-05 01:30:15.",
      "2024-03-05 01:30:15.1234567891",
      "2024-03-05 01:30:15+08",
      "2024-03-05 01:30:15+0800",
      "2024-03-05 01:30:15+08:00Z",
      "2024-03-05 01:30+08:00",
      "2024-03-05 01:30:15 +08:00",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseTimeText(text).ok()) << text;
  }
  // Comparing the whole status pins both the code and the quoted text.
  EXPECT_EQ(ParseTimeText("2024-02-30").status(),
            absl::UnknownError("invalid time text \"2024-02-30\""));
}

}  // namespace
}  // namespace orvald::data

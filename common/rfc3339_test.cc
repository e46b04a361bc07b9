/*
 * Formats instants around one fixed time in several zones and checks the form with a fraction and
 * the one without side by side.
 */
#include "common/rfc3339.h"

#include "gtest/gtest.h"

namespace common {
namespace {

TEST(Rfc3339Test, ZoneAndFraction) {
  const absl::Time t = absl::FromUnixSeconds(1700000000);  // 2023-11-14T22:13:20Z
  struct Case {
    absl::Time time;
    absl::TimeZone zone;
    std::string nano;
    std::string whole;
  };
  // The offsets are in seconds east of UTC. Eight hours carry 22:13:20 over midnight into the
  // 15th; minus 5:30 gives 16:43:20 and checks that the minutes of a negative offset keep their
  // sign. The half second prints as ".5", without padding zeros.
  const Case cases[] = {
      {t, absl::UTCTimeZone(), "2023-11-14T22:13:20Z", "2023-11-14T22:13:20Z"},
      {t, absl::FixedTimeZone(8 * 3600), "2023-11-15T06:13:20+08:00",
       "2023-11-15T06:13:20+08:00"},
      {t, absl::FixedTimeZone(-(5 * 3600 + 30 * 60)), "2023-11-14T16:43:20-05:30",
       "2023-11-14T16:43:20-05:30"},
      {t + absl::Milliseconds(500), absl::UTCTimeZone(), "2023-11-14T22:13:20.5Z",
       "2023-11-14T22:13:20Z"},
      {t + absl::Nanoseconds(123456789), absl::FixedTimeZone(3600),
       "2023-11-14T23:13:20.123456789+01:00", "2023-11-14T23:13:20+01:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRfc3339Nano(c.time, c.zone), c.nano);
    EXPECT_EQ(FormatRfc3339(c.time, c.zone), c.whole);
  }
}

}  // namespace
}  // namespace common

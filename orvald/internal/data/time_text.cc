#include "orvald/internal/data/time_text.h"

#include <cstdint>
#include <optional>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"
#include "common/quote.h"
#include "common/status.h"

namespace orvald::data {
namespace {

// Reads a text from left to right; every read either consumes what it asked for or nothing.
class Reader {
 public:
  explicit Reader(absl::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }

  bool Char(char c) { return absl::ConsumePrefix(&rest_, absl::string_view(&c, 1)); }

  // Exactly `count` decimal digits.
  std::optional<int> Digits(size_t count) {
    if (rest_.size() < count) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!absl::ascii_isdigit(static_cast<unsigned char>(rest_[i]))) return std::nullopt;
      value = value * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(count);
    return value;
  }

  // One to nine digits after the decimal point, as nanoseconds.
  std::optional<int64_t> Fraction() {
    size_t n = 0;
    while (n < rest_.size() && absl::ascii_isdigit(static_cast<unsigned char>(rest_[n]))) ++n;
    if (n == 0 || n > 9) return std::nullopt;
    int64_t nanos = 0;
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < n ? rest_[i] - '0' : 0);
    rest_.remove_prefix(n);
    return nanos;
  }

 private:
  absl::string_view rest_;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  int offset_seconds = 0;
};

// The grammar of time_text.h; false for anything else. A trailing "Z" is gone already
// (`zulu`), so an offset after it would be a second zone and is refused.
bool Read(absl::string_view text, bool zulu, Fields& f) {
  Reader r(text);
  const auto year = r.Digits(4);
  if (!year || !r.Char('-')) return false;
  const auto month = r.Digits(2);
  if (!month || !r.Char('-')) return false;
  const auto day = r.Digits(2);
  if (!day) return false;
  f.year = *year;
  f.month = *month;
  f.day = *day;
  if (r.AtEnd()) return true;

  if (!r.Char(' ') && !r.Char('T')) return false;
  const auto hour = r.Digits(2);
  if (!hour || !r.Char(':')) return false;
  const auto minute = r.Digits(2);
  if (!minute) return false;
  f.hour = *hour;
  f.minute = *minute;
  if (r.AtEnd()) return true;

  if (!r.Char(':')) return false;
  const auto second = r.Digits(2);
  if (!second) return false;
  f.second = *second;
  if (r.Char('.')) {
    const auto nanos = r.Fraction();
    if (!nanos) return false;
    f.nanos = *nanos;
  }
  if (r.AtEnd()) return true;

  if (zulu) return false;
  int sign;
  if (r.Char('+')) {
    sign = 1;
  } else if (r.Char('-')) {
    sign = -1;
  } else {
    return false;
  }
  const auto zone_hours = r.Digits(2);
  if (!zone_hours || !r.Char(':')) return false;
  const auto zone_minutes = r.Digits(2);
  if (!zone_minutes || *zone_hours > 23 || *zone_minutes > 59) return false;
  f.offset_seconds = sign * (*zone_hours * 3600 + *zone_minutes * 60);
  return r.AtEnd();
}

}  // namespace

std::string FormatTimeText(absl::Time t, absl::TimeZone zone) {
  // absl::Time counts quarter nanoseconds, which %E*S would print as further digits.
  t = absl::UnixEpoch() + absl::Floor(t - absl::UnixEpoch(), absl::Nanoseconds(1));
  return absl::FormatTime("%Y-%m-%d %H:%M:%E*S%Ez", t, zone);
}

absl::StatusOr<absl::Time> ParseTimeText(absl::string_view text) {
  absl::string_view body = text;
  const bool zulu = absl::ConsumeSuffix(&body, "Z");
  Fields f;
  if (Read(body, zulu, f) && f.hour <= 23 && f.minute <= 59 && f.second <= 59) {
    const absl::CivilSecond civil(f.year, f.month, f.day, f.hour, f.minute, f.second);
    // CivilSecond carries an impossible date over into the next month; a changed field
    // shows that the text named a day that does not exist.
    if (civil.year() == f.year && civil.month() == f.month && civil.day() == f.day) {
      return absl::FromCivil(civil, absl::FixedTimeZone(f.offset_seconds)) +
             absl::Nanoseconds(f.nanos);
    }
  }
  return common::Error(absl::StrCat("invalid time text ", common::Quote(text)));
}

}  // namespace orvald::data

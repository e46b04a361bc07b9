#ifndef ORVALD_INTERNAL_DATA_TIME_TEXT_H_
#define ORVALD_INTERNAL_DATA_TIME_TEXT_H_

// How the `time` columns hold times: as text, "2006-01-02 15:04:05.999999999-07:00".
//
// Written: the date with dashes, a blank, hh:mm:ss, the fraction of the second to the
// nanosecond with trailing zeros dropped (and no dot when it is zero), then the zone's offset
// as sign and hh:mm ("+00:00" for UTC). Texts written in one zone sort like the times they
// hold, which the queries' ORDER BY time and time < ? rely on.
//
// Read: that form, and also with "T" instead of the blank, without the fraction, without the
// offset (then UTC), without the seconds ("2006-01-02 15:04", no offset then) or as a bare date
// ("2006-01-02", midnight UTC). A trailing "Z" stands for UTC in place of an offset.

#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"

namespace orvald::data {

// `t` in `zone`, cut (not rounded) to the nanosecond.
std::string FormatTimeText(absl::Time t, absl::TimeZone zone);

// The time a text of one of the forms above holds. Any other text, or a date or clock out of
// range ("2006-02-30"), fails with `invalid time text "<text>"` (code kUnknown).
absl::StatusOr<absl::Time> ParseTimeText(absl::string_view text);

}  // namespace orvald::data

#endif  // ORVALD_INTERNAL_DATA_TIME_TEXT_H_

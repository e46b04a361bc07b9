/*
 * Turns the time text git prints into an instant with a fixed offset, and instants into calendar
 * dates. ParseCommitTime has ParseOffset read the last field first, because the date and clock
 * time before it mean an instant only once the zone is known.
 */
#include "orvald/internal/git/commit_time.h"

#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "common/status.h"

namespace orvald::git {
namespace {

// "+0200" or "-0530": the offset east of UTC in seconds.
bool ParseOffset(absl::string_view s, int* seconds) {
  if (s.size() != 5 || (s[0] != '+' && s[0] != '-')) return false;
  for (char c : s.substr(1)) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) return false;
  }
  // "-0530" gives 5 hours and 30 minutes, so -(18000 + 1800) = -19800 seconds: the sign covers
  // both parts.
  const int hours = (s[1] - '0') * 10 + (s[2] - '0');
  const int minutes = (s[3] - '0') * 10 + (s[4] - '0');
  if (minutes > 59) return false;
  *seconds = (s[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  return true;
}

}  // namespace

std::string CommitTime::Date() const { return absl::FormatTime("%Y-%m-%d", time, zone); }

absl::StatusOr<CommitTime> ParseCommitTime(absl::string_view text) {
  auto bad = [&](absl::string_view why) {
    return common::Error(absl::StrFormat(
        "parsing time \"%s\" as \"2006-01-02 15:04:05 -0700\": %s", text, why));
  };
  // Empty fields are kept, so a doubled or trailing blank in an otherwise good time makes four
  // fields and is refused.
  const std::vector<absl::string_view> fields = absl::StrSplit(text, ' ');
  int offset = 0;
  if (fields.size() != 3 || !ParseOffset(fields[2], &offset)) {
    return bad("not a date, a time and an offset");
  }
  const absl::TimeZone zone = absl::FixedTimeZone(offset);
  absl::Time t;
  std::string why;
  // The format has no offset, so the zone settles the instant: 10:12:33 at +0200 is 08:12:33 UTC.
  if (!absl::ParseTime("%Y-%m-%d %H:%M:%S", absl::StrCat(fields[0], " ", fields[1]), zone, &t,
                       &why)) {
    return bad(why);
  }
  return CommitTime{t, zone};
}

std::string DateArgument(absl::Time t, absl::TimeZone zone) {
  return absl::FormatTime("%Y-%m-%d", t, zone);
}

}  // namespace orvald::git

/*
 * Runs git on one folder and turns its text output into counts, dates and day series. Operations
 * about the user's commits first build the --author argument, and QuotedAuthorCommits supplies the
 * hash lines behind both commit totals and the file change series. Per-day figures gather in a map
 * keyed by date text, which DaySeries then lays out in order. An operation that needs both a
 * window and a series reads today's date once, so the two agree even if midnight passes while git
 * runs.
 */
#include "orvald/internal/biz/project_detail/fetcher.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "absl/time/clock.h"
#include "common/process.h"
#include "common/status.h"
#include "orvald/internal/git/languages.h"
#include "orvald/internal/git/run.h"

namespace orvald::project_detail {
namespace {

// Anyone's commit within this many days makes a project active.
constexpr int kActiveWindowDays = 30;
constexpr int kWeekDays = 7;

// Each call reads the clock again, so a caller that needs the same day twice must keep the result.
absl::CivilDay Today() { return absl::ToCivilDay(absl::Now(), absl::LocalTimeZone()); }

absl::string_view Trim(absl::string_view s) { return absl::StripAsciiWhitespace(s); }

// The pieces are views into `output`, so the process result they came from must outlive them.
// Empty output gives no lines rather than one empty line.
std::vector<absl::string_view> NonEmptyLines(absl::string_view output) {
  return absl::StrSplit(output, '\n', absl::SkipEmpty());
}

// "+0200" or "-0530": the offset east of UTC in seconds.
bool ParseOffset(absl::string_view s, int* seconds) {
  // The exact length keeps the indexes below in range and also refuses the "+02:00" form, which
  // has six characters.
  if (s.size() != 5 || (s[0] != '+' && s[0] != '-')) return false;
  for (char c : s.substr(1)) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) return false;
  }
  // For "-0530" this gives 5 hours and 30 minutes; the sign then applies to their sum, -(18000 +
  // 1800) = -19800 seconds.
  const int hours = (s[1] - '0') * 10 + (s[2] - '0');
  const int minutes = (s[3] - '0') * 10 + (s[4] - '0');
  if (minutes > 59) return false;
  *seconds = (s[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  return true;
}

// The user's address, asked for afresh by every operation that needs it.
absl::StatusOr<std::string> AuthorArgument(const std::string& path) {
  absl::StatusOr<std::string> email = git::GetAuthorEmail(path);
  if (!email.ok()) return email.status();
  return absl::StrCat("--author=", *email);
}

}  // namespace

// Subtracting from a CivilDay steps by calendar days, so month ends and leap days come out right:
// 3 days before 2024-03-02 is 2024-02-28.
std::string SinceDate(int n, absl::CivilDay today) { return absl::FormatCivilTime(today - n); }

std::vector<uint32_t> DaySeries(const absl::flat_hash_map<std::string, uint32_t>& by_date,
                                int n, absl::CivilDay today) {
  std::vector<uint32_t> series;
  // A negative `n` would turn into a huge size here; with the clamp it gives an empty series, as
  // the loop does not run.
  series.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    // Entry 0 is `n` days ago and entry n - 1 is yesterday. The lookup is by text, so the map's
    // keys must have the same year-month-day form that git prints for --date=short.
    auto it = by_date.find(absl::FormatCivilTime(today - (n - i)));
    series.push_back(it == by_date.end() ? 0 : it->second);
  }
  return series;
}

absl::StatusOr<git::GitDate> ParseCommitTime(absl::string_view text) {
  auto bad = [&](absl::string_view why) {
    return common::Error(absl::StrFormat(
        "parsing time \"%s\" as \"2006-01-02 15:04:05 -0700\": %s", text, why));
  };
  // Empty pieces are kept, so a doubled space makes a fourth field and the text is refused.
  const std::vector<absl::string_view> fields = absl::StrSplit(text, ' ');
  int offset = 0;
  if (fields.size() != 3 || !ParseOffset(fields[2], &offset)) {
    return bad("not a date, a time and an offset");
  }
  // The offset is parsed apart from the rest because absl::ParseTime yields only an instant and
  // would lose it. As the zone it both fixes the instant (10:12:33 +0200 is 08:12:33 UTC) and is
  // returned for display.
  const absl::TimeZone zone = absl::FixedTimeZone(offset);
  absl::Time t;
  std::string why;
  if (!absl::ParseTime("%Y-%m-%d %H:%M:%S", absl::StrCat(fields[0], " ", fields[1]), zone, &t,
                       &why)) {
    return bad(why);
  }
  return git::GitDate{t, zone};
}

ProjectDetailFetcher::ProjectDetailFetcher(std::string path, const common::Logger& logger)
    : path_(std::move(path)), log_(logger.WithMessageKey("project_detail")) {}

absl::StatusOr<bool> ProjectDetailFetcher::IsProjectActive() const {
  common::ProcessResult r =
      git::Run(path_, {"log", absl::StrCat("--since=", SinceDate(kActiveWindowDays, Today()))});
  if (!r.status.ok()) return r.status;
  // Git exits with zero when no commit falls in the window, so only the empty output tells an
  // inactive project.
  return !Trim(r.output).empty();
}

absl::StatusOr<git::GitDate> ProjectDetailFetcher::LastUpdated() const {
  common::ProcessResult r = git::Run(path_, {"log", "-1", "--pretty=format:%ci"});
  if (!r.status.ok()) return r.status;
  return ParseCommitTime(Trim(r.output));
}

absl::StatusOr<uint64_t> ProjectDetailFetcher::GetProjectCreationDays() const {
  common::ProcessResult roots = git::Run(path_, {"rev-list", "--max-parents=0", "HEAD"});
  if (!roots.status.ok()) return roots.status;
  // One root is the common case and gives "show -s --format=%ci <root>"; several roots go
  // to the same command, which prints one time per root.
  std::vector<std::string> show = {"show", "-s", "--format=%ci"};
  for (absl::string_view hash : NonEmptyLines(Trim(roots.output))) show.emplace_back(hash);
  common::ProcessResult times = git::Run(path_, std::move(show));
  if (!times.status.ok()) return times.status;

  std::optional<absl::Time> earliest;
  // Empty pieces are kept on purpose: a split gives at least one line, and a blank one fails to
  // parse. The loop therefore either returns a failure or leaves `earliest` set for the
  // dereference below.
  for (absl::string_view line : absl::StrSplit(Trim(times.output), '\n')) {
    absl::StatusOr<git::GitDate> created = ParseCommitTime(Trim(line));
    if (!created.ok()) return created.status();
    if (!earliest || created->time < *earliest) earliest = created->time;
  }
  // The conversion cuts toward zero, so 36 hours and some minutes become 36 and then 1 day.
  const int64_t hours = absl::ToInt64Hours(absl::Now() - *earliest);
  return hours < 0 ? 0 : static_cast<uint64_t>(hours / 24);
}

absl::StatusOr<uint64_t> ProjectDetailFetcher::GetActiveDays() const {
  absl::StatusOr<std::string> author = AuthorArgument(path_);
  if (!author.ok()) return author.status();
  common::ProcessResult r =
      git::Run(path_, {"log", *author, "--pretty=format:%ad", "--date=short"});
  if (!r.status.ok()) return r.status;
  std::vector<absl::string_view> dates = NonEmptyLines(r.output);
  // std::unique drops only neighbouring duplicates, and git log does not order commits by author
  // date, so the dates must be sorted first.
  std::sort(dates.begin(), dates.end());
  return static_cast<uint64_t>(std::unique(dates.begin(), dates.end()) - dates.begin());
}

absl::StatusOr<std::vector<uint32_t>> ProjectDetailFetcher::GetCommitsActivityByDay(
    int n) const {
  const absl::CivilDay today = Today();
  absl::StatusOr<std::string> author = AuthorArgument(path_);
  if (!author.ok()) return author.status();
  // Git applies --since to the committer date, while %ad prints the author date. A commit rebased
  // this week can thus pass the filter with an older date, which DaySeries leaves out.
  common::ProcessResult r =
      git::Run(path_, {"log", absl::StrCat("--since=", SinceDate(n, today)), *author,
                       "--pretty=format:%ad", "--date=short"});
  if (!r.status.ok()) return r.status;
  absl::flat_hash_map<std::string, uint32_t> by_date;
  for (absl::string_view date : NonEmptyLines(r.output)) ++by_date[date];
  return DaySeries(by_date, n, today);
}

absl::StatusOr<std::vector<std::string>> ProjectDetailFetcher::QuotedAuthorCommits(
    std::optional<std::string> since) const {
  absl::StatusOr<std::string> author = AuthorArgument(path_);
  if (!author.ok()) return author.status();
  std::vector<std::string> args = {"log"};
  if (since) args.push_back(absl::StrCat("--since=", *since));
  args.push_back(*std::move(author));
  args.push_back("--pretty=format:'%H'");
  common::ProcessResult r = git::Run(path_, std::move(args));
  if (!r.status.ok()) return r.status;
  // The lines are copied into strings because `r`, which holds the text, ends with this call.
  return std::vector<std::string>(absl::StrSplit(r.output, '\n', absl::SkipEmpty()));
}

// Each commit is one line, so the quotes around the hashes do not matter for a count.
absl::StatusOr<uint64_t> ProjectDetailFetcher::GetTotalCommitsByAuthor() const {
  absl::StatusOr<std::vector<std::string>> commits = QuotedAuthorCommits(std::nullopt);
  if (!commits.ok()) return commits.status();
  return commits->size();
}

absl::StatusOr<uint64_t> ProjectDetailFetcher::GetCommitsCountByAuthorInLastWeek() const {
  absl::StatusOr<std::vector<std::string>> commits =
      QuotedAuthorCommits(SinceDate(kWeekDays, Today()));
  if (!commits.ok()) return commits.status();
  return commits->size();
}

absl::StatusOr<std::vector<uint32_t>> ProjectDetailFetcher::GetFileChangesActivityByDay(
    int n) const {
  const absl::CivilDay today = Today();
  absl::StatusOr<std::vector<std::string>> commits = QuotedAuthorCommits(SinceDate(n, today));
  if (!commits.ok()) return commits.status();
  absl::flat_hash_map<std::string, uint32_t> by_date;
  for (absl::string_view line : *commits) {
    // The condition does the work, so the body is empty. Only the view shrinks; the string in
    // `commits` keeps its quotes.
    while (absl::ConsumePrefix(&line, "'")) {
    }
    while (absl::ConsumeSuffix(&line, "'")) {
    }
    if (line.empty()) continue;
    const std::string hash(line);
    // This starts one git process per commit, so the time grows with the commits in the window,
    // and the first failure gives up the whole series.
    common::ProcessResult r = git::Run(
        path_, {"show", "--pretty=format:%ad", "--date=short", "--name-only", hash});
    if (!r.status.ok()) {
      return common::Wrap(r.status, absl::StrFormat("error getting changed files for commit "
                                                    "%s: %s",
                                                    hash, r.status.message()));
    }
    // The date, then one piece per changed file and the empty piece after git's last line
    // feed.
    const std::vector<absl::string_view> pieces = absl::StrSplit(r.output, '\n');
    // A split gives at least one piece, so pieces[0] exists and the subtraction cannot wrap. Three
    // files give five pieces and add 4; an empty commit prints only the date, one piece, and adds
    // 0.
    by_date[pieces[0]] += static_cast<uint32_t>(pieces.size() - 1);
  }
  return DaySeries(by_date, n, today);
}

absl::StatusOr<std::vector<std::string>> ProjectDetailFetcher::GetLanguageProficiencies() const {
  return git::LanguageProficiencies(path_);
}

}  // namespace orvald::project_detail

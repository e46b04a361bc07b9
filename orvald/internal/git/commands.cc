#include "orvald/internal/git/commands.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "common/process.h"
#include "common/status.h"
#include "orvald/internal/git/run.h"

namespace orvald::git {
namespace {

absl::Status ExecuteError(const absl::Status& cause, const std::string& repo,
                          absl::string_view output) {
  return common::Wrap(cause, absl::StrFormat("execute git command: %s, working directory: %s, "
                                             "output: %s",
                                             cause.message(), repo, output));
}

// An unsigned decimal of at most 32 bits: digits only, no sign, no blanks.
bool ParseUint32(absl::string_view s, uint32_t* out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

// Calls `fn(added, deleted, third field)` for every numstat line whose counts parse.
template <typename Fn>
void ForEachNumstat(absl::string_view numstat, Fn fn) {
  for (absl::string_view line : absl::StrSplit(numstat, '\n', absl::SkipEmpty())) {
    std::vector<absl::string_view> fields =
        absl::StrSplit(line, absl::ByAnyChar(" \t\n\v\f\r"), absl::SkipEmpty());
    if (fields.size() < 3) continue;
    uint32_t added, deleted;
    if (!ParseUint32(fields[0], &added) || !ParseUint32(fields[1], &deleted)) continue;
    fn(added, deleted, fields[2]);
  }
}

// Exactly `n` decimal digits; `n` is small enough (at most 4 here) for an int.
bool ParseFixedDigits(absl::string_view s, size_t n, int* out) {
  if (s.size() != n) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

int IndexOf(absl::string_view name, const std::array<absl::string_view, 12>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// The numstat lines of one commit against its first parent. Not "diff <hash>^!": for a root
// commit that compares the commit with the working tree, so every later change, committed
// or not, would count as the first commit's.
common::ProcessResult CommitNumstat(const std::string& repo, const std::string& commit_hash) {
  return Run(repo, {"show", "--diff-merges=first-parent", "--numstat", "--format=", commit_hash});
}

}  // namespace

std::string DateArgument(absl::Time t, absl::TimeZone zone) {
  return absl::FormatTime("%Y-%m-%d", t, zone);
}

absl::StatusOr<std::string> GetAuthorEmail(const std::string& repo) {
  common::ProcessResult r = Run(repo, {"config", "--get", "user.email"});
  if (!r.status.ok()) return r.status;
  return std::string(absl::StripAsciiWhitespace(r.output));
}

absl::StatusOr<std::string> GetGitConfigUsername(const std::string& repo) {
  common::ProcessResult r = Run(repo, {"config", "user.email"}, /*combined=*/true);
  if (!r.status.ok()) return ExecuteError(r.status, repo, r.output);
  return std::string(absl::StripAsciiWhitespace(r.output));
}

absl::StatusOr<std::vector<std::string>> CommitsInDays(const std::shared_ptr<common::Context>& ctx,
                                                       const std::string& repo, int days,
                                                       const std::string& author) {
  common::ProcessResult r = Run(repo, {"log", "--since", absl::StrCat(days, "days"),
                                       "--format=%H", absl::StrCat("--author=", author)});
  if (!r.status.ok()) return r.status;
  return std::vector<std::string>(absl::StrSplit(r.output, '\n', absl::SkipEmpty()));
}

ChangesInCommit ParseChangesInCommit(absl::string_view numstat) {
  // Sums wrap like the 32-bit counters they are.
  uint32_t files = 0, lines = 0;
  ForEachNumstat(numstat, [&](uint32_t added, uint32_t deleted, absl::string_view) {
    files += 1;
    lines += added + deleted;
  });
  return {static_cast<int32_t>(files), static_cast<int32_t>(lines)};
}

std::map<std::string, LineChanges> ParseChangesByFile(absl::string_view numstat) {
  std::map<std::string, LineChanges> by_file;
  ForEachNumstat(numstat, [&](uint32_t added, uint32_t deleted, absl::string_view file) {
    by_file[std::string(file)] =
        LineChanges{added, deleted, uint64_t{added} + uint64_t{deleted}};
  });
  return by_file;
}

absl::StatusOr<ChangesInCommit> FetchChangesInCommitWithCommitHashAndRepo(
    const std::shared_ptr<common::Context>& ctx, const std::string& commit_hash,
    const std::string& repo) {
  common::ProcessResult r = CommitNumstat(repo, commit_hash);
  if (!r.status.ok()) return r.status;
  return ParseChangesInCommit(r.output);
}

absl::StatusOr<std::map<std::string, LineChanges>>
FetchChangesInCommitStatsByFileWithCommitHashAndRepo(const std::shared_ptr<common::Context>& ctx,
                                                     const std::string& commit_hash,
                                                     const std::string& repo) {
  common::ProcessResult r = CommitNumstat(repo, commit_hash);
  if (!r.status.ok()) return r.status;
  return ParseChangesByFile(r.output);
}

int64_t StatisticContributionsByUser(const std::string& repo, const std::string& start_date,
                                     const common::Logger& logger) {
  absl::StatusOr<std::string> email = GetGitConfigUsername(repo);
  if (!email.ok()) {
    logger.Error(absl::StrFormat("best-effort StatisticContributionsByUser, repo %s, skip it, "
                                 "get git config username: %s",
                                 repo, email.status().message()));
    return 0;
  }
  common::ProcessResult r =
      Run(repo,
          {"log", absl::StrCat("--after=", start_date), absl::StrCat("--author=", *email),
           "--pretty=oneline"},
          /*combined=*/true);
  if (!r.status.ok()) return 0;
  return std::count(r.output.begin(), r.output.end(), '\n');
}

absl::StatusOr<std::optional<std::map<std::string, int>>> StatisticContributionsByDateByUser(
    const std::string& repo, const std::string& start_date, const common::Logger& logger) {
  absl::StatusOr<std::string> email = GetGitConfigUsername(repo);
  if (!email.ok()) {
    logger.Error(absl::StrFormat("best-effort StatisticContributionsByDateByUser, repo %s, "
                                 "skip it, get git config username: %s",
                                 repo, email.status().message()));
    return std::optional<std::map<std::string, int>>();
  }
  common::ProcessResult r =
      Run(repo,
          {"log", absl::StrCat("--after=", start_date), absl::StrCat("--author=", *email),
           "--pretty=format:%ad"},
          /*combined=*/true);
  if (!r.status.ok()) return ExecuteError(r.status, repo, r.output);

  std::map<std::string, int> by_date;
  for (absl::string_view piece : absl::StrSplit(r.output, '\n')) {
    piece = absl::StripAsciiWhitespace(piece);
    if (piece.empty()) continue;
    absl::StatusOr<GitDate> date = ParseGitDefaultDate(piece);
    if (!date.ok()) return common::Annotate("parse date", date.status());
    // The commit's own calendar date, not the local one.
    ++by_date[absl::FormatTime("%Y-%m-%d", date->time, date->zone)];
  }
  return std::optional<std::map<std::string, int>>(std::move(by_date));
}

absl::StatusOr<int64_t> GetTrackedFileCount(const std::string& path) {
  common::ProcessResult r = Run(path, {"ls-files"}, /*combined=*/true);
  if (!r.status.ok()) return common::Annotate("error executing git ls-files", r.status);
  int64_t n = 0;
  for (absl::string_view line : absl::StrSplit(r.output, '\n')) {
    if (!line.empty()) ++n;
  }
  return n;
}

absl::StatusOr<GitDate> ParseGitDefaultDate(absl::string_view text) {
  static constexpr std::array<absl::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::array<absl::string_view, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu",
                                                                 "Fri", "Sat", "Sun"};
  const absl::Status bad = common::Error(
      absl::StrFormat("cannot parse \"%s\" as \"Mon Jan 2 15:04:05 2006 -0700\"", text));

  std::vector<absl::string_view> f = absl::StrSplit(text, ' ');
  if (f.size() != 6) return bad;
  if (std::find(kWeekdays.begin(), kWeekdays.end(), f[0]) == kWeekdays.end()) return bad;
  const int month = IndexOf(f[1], kMonths) + 1;
  if (month == 0) return bad;

  int day = 0;
  // Day of month: one or two digits, never padded.
  if (f[2].empty() || f[2].size() > 2 || f[2][0] == '0' ||
      !ParseFixedDigits(f[2], f[2].size(), &day)) {
    return bad;
  }
  std::vector<absl::string_view> hms = absl::StrSplit(f[3], ':');
  int hour = 0, minute = 0, second = 0, year = 0;
  if (hms.size() != 3 || !ParseFixedDigits(hms[0], 2, &hour) ||
      !ParseFixedDigits(hms[1], 2, &minute) || !ParseFixedDigits(hms[2], 2, &second) ||
      !ParseFixedDigits(f[4], 4, &year)) {
    return bad;
  }
  if (hour > 23 || minute > 59 || second > 59) return bad;

  absl::string_view off = f[5];
  int oh = 0, om = 0;
  if (off.size() != 5 || (off[0] != '+' && off[0] != '-') ||
      !ParseFixedDigits(off.substr(1, 2), 2, &oh) || !ParseFixedDigits(off.substr(3, 2), 2, &om) ||
      oh > 24 || om > 59) {
    return bad;
  }
  const int offset = (off[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);

  const absl::CivilSecond civil(year, month, day, hour, minute, second);
  if (civil.day() != day || civil.month() != month) return bad;  // 31 Feb and the like
  const absl::TimeZone zone = absl::FixedTimeZone(offset);
  return GitDate{absl::FromCivil(civil, zone), zone};
}

}  // namespace orvald::git

#ifndef ORVALD_INTERNAL_GIT_COMMANDS_H_
#define ORVALD_INTERNAL_GIT_COMMANDS_H_

// The daemon's git commands: each runs the "git" program found on PATH, without a shell, as
// "git -C <repo> ..." with every argument passed separately, waits for it to end, and turns
// its output into values. A command that cannot start or exits non-zero is a failure whose
// cause is "exit status N" or the start failure's text. Commands do not watch the caller's
// context: once started, they run to their end. They keep no state; any number may run at
// once.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "common/context.h"
#include "common/logger.h"

namespace orvald::git {

// The size of one commit: files with line counts, and added plus deleted lines.
struct ChangesInCommit {
  int32_t FileChanged = 0;
  int32_t LineChanged = 0;
  bool operator==(const ChangesInCommit&) const = default;
};

// Lines added, deleted and their sum, for one file.
struct LineChanges {
  uint64_t Added = 0;
  uint64_t Deleted = 0;
  uint64_t All = 0;
  bool operator==(const LineChanges&) const = default;
};

// A time as git prints it by default, with the offset it was written in.
struct GitDate {
  absl::Time time;
  absl::TimeZone zone;  // fixed at the printed offset
};

// `t` as year-month-day in `zone`, the form dates are passed to git in.
std::string DateArgument(absl::Time t, absl::TimeZone zone = absl::LocalTimeZone());

// git config --get user.email, white space trimmed. An unset address is a failure (exit
// status 1); failures are passed on unchanged.
absl::StatusOr<std::string> GetAuthorEmail(const std::string& repo);

// git config user.email (the configured e-mail address, despite the name), combined output
// trimmed. Failure: "execute git command: <cause>, working directory: <repo>, output: <out>".
absl::StatusOr<std::string> GetGitConfigUsername(const std::string& repo);

// Hashes of the author's commits of the last `days` days, newest first
// (log --since <days>days --format=%H --author=<author>). Failures passed on unchanged.
absl::StatusOr<std::vector<std::string>> CommitsInDays(const std::shared_ptr<common::Context>& ctx,
                                                       const std::string& repo, int days,
                                                       const std::string& author);

// Size of one commit: its numstat lines against its first parent (a root commit: its own
// files). Failures passed on unchanged.
absl::StatusOr<ChangesInCommit> FetchChangesInCommitWithCommitHashAndRepo(
    const std::shared_ptr<common::Context>& ctx, const std::string& commit_hash,
    const std::string& repo);

// Per-file changes of one commit from the same command, keyed by the third field of each
// numstat line. Failures passed on unchanged.
absl::StatusOr<std::map<std::string, LineChanges>>
FetchChangesInCommitStatsByFileWithCommitHashAndRepo(const std::shared_ptr<common::Context>& ctx,
                                                     const std::string& commit_hash,
                                                     const std::string& repo);

// The number of the configured user's commits after `start_date` (a year-month-day text).
// Best effort: 0 when the address is not set (logged at error level) or git fails.
int64_t StatisticContributionsByUser(const std::string& repo, const std::string& start_date,
                                     const common::Logger& logger);

// The configured user's commits after `start_date`, counted per calendar date of each commit
// in its own offset ("2024-05-14"). No map and no error when the address is not set (logged
// at error level). Failures: "execute git command: <cause>, working directory: <repo>,
// output: <out>"; "parse date: <cause>" for a line that is not a git date.
absl::StatusOr<std::optional<std::map<std::string, int>>> StatisticContributionsByDateByUser(
    const std::string& repo, const std::string& start_date, const common::Logger& logger);

// The number of files git tracks under `path` (ls-files). Failure:
// "error executing git ls-files: <cause>".
absl::StatusOr<int64_t> GetTrackedFileCount(const std::string& path);

// Parsers, apart from the commands so that they can be checked on fixed texts.

// numstat lines: "<added> <deleted> <path...>". Lines with fewer than three fields, and
// lines whose counts are not unsigned 32-bit decimals ("-" for binary files), add nothing.
ChangesInCommit ParseChangesInCommit(absl::string_view numstat);
std::map<std::string, LineChanges> ParseChangesByFile(absl::string_view numstat);

// git's default date format: "Tue May 14 10:12:33 2024 +0200".
absl::StatusOr<GitDate> ParseGitDefaultDate(absl::string_view text);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_COMMANDS_H_

#ifndef ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_FETCHER_H_
#define ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_FETCHER_H_

// ProjectDetailFetcher reads the facts of one project folder from git, one git command per
// fact (two for the creation date, one per commit for the changed files). Every command is
// "git -C <folder> ..." through git::Run; a command that cannot start or exits non-zero fails
// the operation with git's cause ("exit status 128") unless an operation says otherwise.
//
// "The user" is the repository's user.email: every operation that needs it asks git for it
// afresh (git::GetAuthorEmail) and passes an unset address on as its failure ("exit status
// 1"). It goes to --author, which git takes as a pattern over each author's name and
// address.
//
// Dates. "Today" is the local date when an operation starts. A window of N days starts at
// --since=<the local date N days before today>, which git reads as that date at the current
// time of day, and runs to now. A day series over N days has exactly N entries, oldest first,
// for the local dates N days ago up to yesterday: today's commits fall inside every window
// but in no series. Commits are placed by their author date in the author's own offset.
//
// A fetcher is made for one call and keeps no state between operations; operations do not
// watch any context: each git command runs to its end.
//
// The class and its operations keep the names the rest of the system knows them by (upper
// camel case); the free helpers are Google style.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/civil_time.h"
#include "common/logger.h"
#include "orvald/internal/git/commands.h"

namespace orvald::project_detail {

// The local date `n` days before `today`, as year-month-day: the --since argument of a window
// of `n` days.
std::string SinceDate(int n, absl::CivilDay today);

// The day series over `n` days before `today`: entry i holds the count of the date n - i days
// before today ("2024-05-14" keys); dates outside that range are left out.
std::vector<uint32_t> DaySeries(const absl::flat_hash_map<std::string, uint32_t>& by_date,
                                int n, absl::CivilDay today);

// A commit time as %ci prints it, "2024-05-14 10:12:33 +0200", with the offset it was
// written in. Failure: `parsing time "<text>" as "2006-01-02 15:04:05 -0700": <reason>`.
absl::StatusOr<git::GitDate> ParseCommitTime(absl::string_view text);

class ProjectDetailFetcher {
 public:
  // The facts of the repository at `path`. `logger` is the base logger; the fetcher writes
  // under the message key project_detail.
  ProjectDetailFetcher(std::string path, const common::Logger& logger);

  // Whether anyone committed in the 30-day window (log --since=<date>): any output at all.
  absl::StatusOr<bool> IsProjectActive() const;

  // The committer time of HEAD (log -1 --pretty=format:%ci), in the commit's own offset.
  // A repository without commits fails with git's status.
  absl::StatusOr<git::GitDate> LastUpdated() const;

  // Whole days (hours elapsed / 24, cut off) since the root commit's committer time
  // (rev-list --max-parents=0 HEAD, then show -s --format=%ci <root>). A history with several
  // root commits, unrelated histories merged together, is as old as its earliest root: all
  // roots go to one show command and the earliest time stands for the project's creation.
  // A root dated in the future gives 0.
  absl::StatusOr<uint64_t> GetProjectCreationDays() const;

  // The number of distinct author dates (--date=short) among the user's commits.
  absl::StatusOr<uint64_t> GetActiveDays() const;

  // The user's commits per day, as the day series over `n` days.
  absl::StatusOr<std::vector<uint32_t>> GetCommitsActivityByDay(int n) const;

  // The number of the user's commits, and of those in the 7-day window (today's included).
  absl::StatusOr<uint64_t> GetTotalCommitsByAuthor() const;
  absl::StatusOr<uint64_t> GetCommitsCountByAuthorInLastWeek() const;

  // Changed files per day in the user's commits of the `n`-day window, as the day series
  // over `n` days: each commit adds the pieces after the first of its
  // "show --pretty=format:%ad --date=short --name-only" output split at every line feed. Git
  // ends a non-empty file list with a line feed, so a commit that touches 3 files adds 4 and
  // a commit that touches none adds 0. Failure of one show:
  // "error getting changed files for commit <hash>: <cause>".
  absl::StatusOr<std::vector<uint32_t>> GetFileChangesActivityByDay(int n) const;

  // Up to 12 languages or frameworks, most tracked files first (git::LanguageProficiencies).
  absl::StatusOr<std::vector<std::string>> GetLanguageProficiencies() const;

 private:
  // The user's commits since the date `since`, or all of them: the non-empty lines of
  // --pretty=format:'%H', each hash between its quote characters.
  absl::StatusOr<std::vector<std::string>> QuotedAuthorCommits(
      std::optional<std::string> since) const;

  const std::string path_;
  const common::Logger log_;
};

}  // namespace orvald::project_detail

#endif  // ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_FETCHER_H_

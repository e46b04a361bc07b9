#ifndef ORVALD_INTERNAL_BIZ_REPO_FACTS_FACTS_H_
#define ORVALD_INTERNAL_BIZ_REPO_FACTS_FACTS_H_

// What the insight services know of one repository, read once and then kept (see
// service.h): everything the contribution figures, the project status, the code statistics
// and the project detail ask of its history, and the sizes and languages of its tree.
//
// History facts hold, besides totals, the user's commits on the current branch as far back as
// the longest window (one year and a day), with the files each changed for the last
// kChangesDays days, so that every "since N days ago" is answered at the time it is asked.
// They are valid for the refs, the user's address and the local day they were read on.
//
// "The user" of a repository is whoever its user.email names, matched as git's --author
// matches: a basic regular expression over "Name <email>".
//
// Plain records; thread-compatible.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "orvald/internal/git/changes.h"
#include "orvald/internal/git/commit_time.h"

namespace orvald::repo_facts {

// How far back the user's commits are kept: a year of 366 days, the day before it, and a day
// for "now" falling anywhere in the day the facts were read on.
inline constexpr int kRecentDays = 368;
// How far back the files each commit changed are kept: two weeks and the day before, for the
// same reason.
inline constexpr int kChangesDays = 16;

struct UserCommit {
  std::string hash;
  git::CommitTime authored;
  git::CommitTime committed;
  absl::Time reach;  // see git::Commit::reach
  // The files it changed; kept for the commits whose reach is within kChangesDays.
  std::optional<git::CommitChanges> changes;
  bool operator==(const UserCommit& o) const;
};

struct HistoryFacts {
  // OK, or why the current branch has no history: the failure of `git log` there, with what
  // git wrote (a repository without commits, a folder that is no repository). Only the user's
  // address is filled then.
  absl::Status head_status;
  std::string head_output;

  git::CommitTime head;  // committer time of the commit HEAD names
  absl::Time created;    // the earliest committer time among the current branch's roots

  // OK, or why the user is unknown (user.email not set: "exit status 1"); the user's
  // figures below are empty then.
  absl::Status user_status;
  std::string user_output;  // what `git config --get user.email` wrote
  std::string email;

  uint32_t commits_all_refs = 0;  // the user's commits on every ref
  uint64_t commits = 0;           // the user's commits on the current branch
  uint64_t committer_days = 0;    // distinct committer dates (own offset) of those
  uint64_t author_days = 0;       // distinct author dates (own offset) of those
  // The user's commits on the current branch whose reach is within kRecentDays of the day,
  // in git log's order (newest first).
  std::vector<UserCommit> recent;

  bool operator==(const HistoryFacts& o) const;
};

// Reads the history facts of `repo` for `day` (local): `head` is the hash HEAD names (empty
// when it names none), `email` the user's address or why there is none, `email_output` what
// git wrote when asked for it. Failures (kept nowhere): git's, passed on.
absl::StatusOr<HistoryFacts> ReadHistoryFacts(const std::string& repo, const std::string& head,
                                              const absl::StatusOr<std::string>& email,
                                              const std::string& email_output,
                                              absl::CivilDay day, absl::TimeZone local);

// The project status's view of the tree: its size on disk and its major language.
struct StatusTree {
  uint64_t size = 0;
  std::string major_language;
  bool operator==(const StatusTree&) const = default;
};

// The project detail's view of the tree.
struct DetailTree {
  uint64_t size = 0;                       // du::TreeSize, kSkipUnreadable
  uint64_t tracked_files = 0;              // git ls-files
  std::vector<std::string> languages;      // up to 12, most tracked files first
  bool operator==(const DetailTree&) const = default;
};

}  // namespace orvald::repo_facts

#endif  // ORVALD_INTERNAL_BIZ_REPO_FACTS_FACTS_H_

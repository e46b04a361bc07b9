#ifndef ORVALD_INTERNAL_GIT_HISTORY_H_
#define ORVALD_INTERNAL_GIT_HISTORY_H_

// A repository's history read in one pass: every commit reachable from any ref or HEAD, with
// its parents, its author and both its times. The insight services answer their questions
// from this instead of running one git command per question and per commit.
//
// What `git log` would show is worked out here, exactly as git decides it:
//   - "--since=S" on the current branch: git walks from HEAD and stops at every commit whose
//     committer time is before S, so a commit is shown when some path from HEAD to it has
//     no commit older than S (Commit::reach is the latest such S; a commit off the current
//     branch has none).
//   - "--until=U": commits whose committer time is after U are passed over, the walk goes on.
//   - "--author=P": P is a basic regular expression matched against "Name <email>".
//
// Thread-compatible: a History is not changed after ReadHistory returns. Moving one keeps its
// hashes valid; copying it does not (it cannot be copied).

#include <cstdint>
#include <optional>
#include <regex.h>
#include <string>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "orvald/internal/git/commit_time.h"

namespace orvald::git {

struct Commit {
  absl::string_view hash;  // within History::text
  // Indexes into History::commits; parents not read are left out.
  absl::InlinedVector<int32_t, 2> parents;
  int32_t author = 0;            // index into History::authors
  CommitTime authored;
  CommitTime committed;
  // The latest --since at which `git log` (the current branch) still shows this commit;
  // nullopt when the commit is not on the current branch.
  std::optional<absl::Time> reach;
};

struct History {
  History() = default;
  History(History&&) = default;
  History& operator=(History&&) = default;
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  std::string text;                  // what git printed; the hashes point into it
  std::vector<Commit> commits;       // in git log's order, newest first
  std::vector<std::string> authors;  // "Name <email>", each once
  int32_t head = -1;                 // the commit HEAD names; -1 when HEAD has none
};

// Reads the history of `repo` with one `git log --all` whose output does not depend on the
// user's configuration. `head` is the hash HEAD names (see ReadRefs); a history in which it
// is missing fails with "HEAD <hash> is not in the history" (HEAD moved while reading). An
// empty `head` reads the history of the other refs with no current branch. Failures of git
// are passed on unchanged; a path holding a NUL byte reads nothing: `repository "<path>": holds
// a NUL byte`.
absl::StatusOr<History> ReadHistory(const std::string& repo, const std::string& head);

// Parses the output of the command above; exposed for tests. `head` as above.
absl::StatusOr<History> ParseHistory(std::string output, const std::string& head);

// --author's test: whether a basic regular expression matches "Name <email>". A pattern git
// would refuse fails with "exit status 128", as the command would.
class AuthorPattern {
 public:
  static absl::StatusOr<AuthorPattern> Compile(const std::string& pattern);
  AuthorPattern(AuthorPattern&& other) noexcept;
  AuthorPattern& operator=(AuthorPattern&&) = delete;
  AuthorPattern(const AuthorPattern&) = delete;
  ~AuthorPattern();

  bool Matches(const std::string& ident) const;

  // Matches(authors[i]) for every author of `history`, worked out once.
  std::vector<bool> MatchAuthors(const History& history) const;

 private:
  AuthorPattern() = default;
  regex_t re_;
  bool compiled_ = false;
};

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_HISTORY_H_

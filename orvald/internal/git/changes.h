#ifndef ORVALD_INTERNAL_GIT_CHANGES_H_
#define ORVALD_INTERNAL_GIT_CHANGES_H_

// What commits changed, file by file, read for many commits with one git command (a few for
// thousands). Paths are exact (NUL-separated output): names outside ASCII and names with
// blanks are themselves, never quoted or cut at a blank. Neither the user's diff settings
// (external diff, text conversion, colour, rename detection) nor signatures change the output.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace orvald::git {

// One numstat line: a binary file has no line counts.
struct FileChange {
  std::string path;  // for a rename, the new path
  uint32_t added = 0;
  uint32_t deleted = 0;
  bool binary = false;
  bool operator==(const FileChange&) const = default;
};

struct CommitChanges {
  // Against the first parent (a root commit: all its files), renames found as git finds them
  // by default.
  std::vector<FileChange> files;
  // How many files `git show --name-only` lists for the commit: the files above, except for a
  // merge, whose combined diff lists only the files that differ from every parent.
  uint32_t listed_files = 0;
  bool operator==(const CommitChanges&) const = default;
};

// The changes of each commit of `hashes` (full hashes, no other revision syntax); `merges`,
// a subset of them, are the merge commits. Failures of git are passed on unchanged.
absl::StatusOr<absl::flat_hash_map<std::string, CommitChanges>> ReadCommitChanges(
    const std::string& repo, const std::vector<std::string>& hashes,
    const std::vector<std::string>& merges);

// Parsers of the two commands' outputs; exposed for tests.
absl::StatusOr<absl::flat_hash_map<std::string, std::vector<FileChange>>> ParseNumstat(
    absl::string_view output);
absl::StatusOr<absl::flat_hash_map<std::string, uint32_t>> ParseListedCounts(
    absl::string_view output);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_CHANGES_H_

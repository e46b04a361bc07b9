#ifndef ORVALD_INTERNAL_GIT_REFS_H_
#define ORVALD_INTERNAL_GIT_REFS_H_

// Whether a repository's history may have changed, asked two ways:
//   - ReadRefs names every ref exactly (read in process; by `git show-ref --head` where the
//     library cannot open the repository): a fact read from the history is still true while
//     the refs are the same.
//   - ReadStamp runs nothing: it notes the size, time and identity of the files git keeps
//     refs, HEAD, the index and the configuration in (the repository's and the user's). Same
//     stamp, same refs and same configuration; a different stamp says only "ask ReadRefs".

#include <string>

#include "absl/status/statusor.h"

namespace orvald::git {

struct Refs {
  std::string head;    // the hash HEAD names; empty when the current branch has no commit
  std::string digest;  // a hash of every ref with its target, HEAD included
};

// A repository without any ref gives an empty head. Failures: git's, passed on unchanged
// ("exit status 128" for a folder that is no repository); a path holding a NUL:
// `repository "<path>": holds a NUL byte`.
absl::StatusOr<Refs> ReadRefs(const std::string& repo);

struct Stamp {
  std::string refs;   // HEAD, every ref, the configuration files
  std::string index;  // the index (what `git add` and checkouts change)
  // Whether each of the repository's files above that exists is a regular file: a pipe or a
  // device there would make a reader in process wait for ever (git runs under a time limit).
  // Not part of the identity.
  bool plain = true;
  bool operator==(const Stamp& o) const { return refs == o.refs && index == o.index; }
};

// Never fails: a file that cannot be examined is noted as such. Links are followed. A path
// holding a NUL byte examines nothing and is not plain.
Stamp ReadStamp(const std::string& repo);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_REFS_H_

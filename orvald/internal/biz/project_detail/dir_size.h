#ifndef ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_DIR_SIZE_H_
#define ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_DIR_SIZE_H_

// The size a project folder shows the user: what its entries say they hold, read in one
// sequential walk.
//
// Unlike ParallelDu (du/), which must fail when a tree it is about to delete cannot be read
// whole, this walk is for a figure on a detail page: what cannot be read is left out and
// the walk goes on.

#include <cstdint>
#include <string>

#include "absl/status/statusor.h"
#include "orvald/internal/du/tree_size.h"

namespace orvald::project_detail {

// The sum of the sizes of every entry under `path` (and of `path` itself) that is not a
// folder, as each entry reports it with links not followed: a symbolic link counts its own
// size and is never entered, a hard-linked file counts each time it is met. An entry that
// cannot be examined and a folder that cannot be listed add nothing; a `path` that does not
// exist gives 0. The result is therefore OK for every `path` without a NUL byte (the caller
// refuses those); it is a StatusOr because the project detail treats the size like every
// other fact it gathers, as a step that may fail.
inline absl::StatusOr<uint64_t> DirSize(const std::string& path) {
  return du::TreeSize(path, du::SizePolicy::kSkipUnreadable);
}

}  // namespace orvald::project_detail

#endif  // ORVALD_INTERNAL_BIZ_PROJECT_DETAIL_DIR_SIZE_H_

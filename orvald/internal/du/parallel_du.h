#ifndef ORVALD_INTERNAL_DU_PARALLEL_DU_H_
#define ORVALD_INTERNAL_DU_PARALLEL_DU_H_

// How many bytes a folder tree that is about to be deleted holds, listed by many threads at
// once: TreeSize under SizePolicy::kFailOnAnyError (see tree_size.h), which says what counts,
// what fails the call and which threads it uses.

#include <cstdint>
#include <stop_token>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "orvald/internal/du/tree_size.h"

namespace orvald::du {

// A `path` holding a NUL byte measures nothing: `measure "<path>": holds a NUL byte`.
inline absl::StatusOr<uint64_t> ParallelDu(absl::string_view path, std::stop_token stop = {}) {
  return TreeSize(path, SizePolicy::kFailOnAnyError, std::move(stop));
}

}  // namespace orvald::du

#endif  // ORVALD_INTERNAL_DU_PARALLEL_DU_H_

#ifndef ORVALD_INTERNAL_LINECOUNT_SUMMARY_H_
#define ORVALD_INTERNAL_LINECOUNT_SUMMARY_H_

// Source line counts of a folder tree per language.
//
// The pipeline: up to 2 x N at once, N the logical processors the process may run on (the
// caller and helpers on the process's pool, common/work_queue.h), walk the tree and count
// what they find. A folder's countable files are handed out in small batches that any of the
// threads may take (see walk.h); the thread that takes one reads each file into a buffer of
// its own, decides its language (by content among several candidates; by its "#!" line when
// it has no extension, dropping it when that fails), counts it and, unless it is binary, adds
// it to sums per language of its own, which are merged once the walk is over. Files that
// cannot be read are dropped silently; a count always runs to its end.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "common/logger.h"

namespace orvald::linecount {

struct LanguageSummaryEntry {
  std::string name;
  int64_t bytes = 0;
  int64_t lines = 0;
  int64_t code = 0;
  int64_t comment = 0;
  int64_t blank = 0;
  int64_t complexity = 0;
  int64_t files = 0;
};

// One entry per language found, in no defined order. Fails only when `stop` is requested
// before the count is over (common::StoppingError(); the count gives up promptly): a path
// that cannot be made absolute or walked is logged as a warning through `log` ("failed to get
// absolute path of %s: %v", "failed to walk %s: %v"), as is everything the walk passes over,
// and the summary holds what was counted.
absl::StatusOr<std::vector<LanguageSummaryEntry>> GetLanguageSummary(absl::string_view path,
                                                                     const common::Logger& log,
                                                                     std::stop_token stop = {});

// The name of the entry with the most files (the first of equals in summary order), or
// empty text when nothing was counted. Fails as GetLanguageSummary does.
absl::StatusOr<std::string> GetMajorLanguage(absl::string_view path, const common::Logger& log,
                                             std::stop_token stop = {});

}  // namespace orvald::linecount

#endif  // ORVALD_INTERNAL_LINECOUNT_SUMMARY_H_

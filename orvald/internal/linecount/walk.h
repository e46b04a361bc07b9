#ifndef ORVALD_INTERNAL_LINECOUNT_WALK_H_
#define ORVALD_INTERNAL_LINECOUNT_WALK_H_

// The line counter's folder walk: finds the countable files below a root and hands each to a
// queue as a SourceFileJob.
//
// A root that is a file is considered alone. Below a folder root, every folder is entered,
// hidden ones and ".git" included, by `threads` walking threads. In every folder, ".gitignore"
// and ".ignore" add their patterns for that folder's subtree (an unreadable one is reported
// and passed over). An entry is skipped when an exclusion pattern (an unanchored regular
// expression) matches its name or its full path, or when the ignore patterns above it
// ignore it. Files are skipped when they are symbolic links or not regular files, and when
// the database knows neither their name nor their extension (see Database::Candidates).
// A folder that cannot be listed is reported and passed over.

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "common/channel.h"
#include "orvald/internal/linecount/counter.h"
#include "orvald/internal/linecount/language.h"

namespace orvald::linecount {

// One file on its way through the counting pipeline; owned by one stage at a time.
struct SourceFileJob {
  std::string path;  // full path
  std::string name;  // file name
  int64_t size = 0;  // bytes, as the walk saw them
  absl::Span<const Language* const> candidates;
  absl::string_view content;  // the reading worker's buffer; valid until its next file
  const Language* language = nullptr;
  Counts counts;
};

// Exclusion patterns, each an unanchored regular expression matched against names and full
// paths. Plain words are matched as substrings, which is the same thing, only faster.
class Exclusions {
 public:
  explicit Exclusions(const std::vector<std::string>& patterns);
  bool Match(absl::string_view text) const;

 private:
  std::vector<std::string> words_;
  std::vector<std::regex> regexes_;
};

// The exclusion list every count uses: "vendor", "node_modules", "third_party".
const Exclusions& DefaultExclusions();

struct WalkOptions {
  int threads = 1;
  const Exclusions* exclusions = &DefaultExclusions();
  // Receives what the walk passes over (unreadable folders and ignore files).
  std::function<void(const absl::Status&)> report;
};

// Walks `root` (an absolute path) and sends every countable file to `out`, waiting while it is
// full. Returns when the whole walk has finished; does not close `out`. Fails only when the
// root itself cannot be examined.
absl::Status Walk(const std::string& root, common::Channel<SourceFileJob>& out,
                  const WalkOptions& options);

}  // namespace orvald::linecount

#endif  // ORVALD_INTERNAL_LINECOUNT_WALK_H_

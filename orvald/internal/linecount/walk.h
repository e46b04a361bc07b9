#ifndef ORVALD_INTERNAL_LINECOUNT_WALK_H_
#define ORVALD_INTERNAL_LINECOUNT_WALK_H_

// The line counter's folder walk: finds the countable files below a root and hands each, as a
// SourceFileJob, to a visitor that runs on the walking threads themselves.
//
// A root that is a file is considered alone. Below a folder root, every folder is entered,
// hidden ones and ".git" included, by `threads` walking threads. In every folder, ".gitignore"
// and ".ignore" add their patterns for that folder's subtree (an unreadable one is reported
// and passed over). An entry is skipped when an exclusion pattern (an unanchored regular
// expression) matches its name or its full path, or when the ignore patterns above it
// ignore it. Files are skipped when they are symbolic links or not regular files, and when
// the database knows neither their name nor their extension (see Database::Candidates).
// A folder that cannot be listed is reported and passed over.
//
// The files of a folder are handed out in small batches that any walking thread may take, so
// a thread that lists a large folder does not count all of it alone; a thread takes a batch
// before it lists another folder, which bounds the folders held open and the files waiting.
//
// Every folder below the root is opened by its name in the open folder above it, never by its
// full path, so a tree of any depth is walked, also where a path is longer than PATH_MAX; a
// link to a folder is never entered. The walk goes deepest first and holds a folder open while
// a sub-folder of it, or a batch of its files, waits: at most about one descriptor per level
// of the tree and walking thread (common/open_folder.h), plus one per batch waiting (at most two
// per walking thread). A folder that cannot be opened for lack of descriptors is reported and
// passed over like any other.

#include <cstdint>
#include <functional>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "orvald/internal/linecount/counter.h"
#include "orvald/internal/linecount/language.h"

namespace orvald::linecount {

// One file on its way through the counting pipeline; owned by one walking thread from the
// walk to the sum.
struct SourceFileJob {
  std::string path;        // full path
  absl::string_view name;  // file name: the end of path, so followed by a zero byte
  // The open folder that holds the file, for openat(dir_fd, name); valid during the visit.
  int dir_fd = -1;
  int64_t size = 0;  // bytes, as the opened file reports them (set by whoever reads it)
  absl::Span<const Language* const> candidates;
  absl::string_view content;  // the reading thread's buffer; valid until its next file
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
  // Receives what the walk passes over (unreadable folders and ignore files); called from the
  // walking threads, possibly at once.
  std::function<void(const absl::Status&)> report;
  // Once requested, no further folder is listed and no further file visited; the walk then
  // drains what is queued without looking at it.
  std::stop_token stop;
};

// Called once for every countable file, on the walking thread numbered `worker` (0 to
// threads - 1; 0 on the calling thread when the root is a file). Calls with different
// workers may run at once, calls with one worker never do: per-worker state needs no lock.
using FileVisitor = absl::FunctionRef<void(int worker, SourceFileJob& job)>;

// Walks `root` (an absolute path) and visits every countable file. Returns when the whole walk
// has finished and every visit has returned. Fails only when the root itself cannot be
// examined (a root holding a NUL byte: `stat "<root>": holds a NUL byte`). Should the process
// be unable to start all the walking threads, those that did start do the walk, the calling
// thread alone if none did.
absl::Status Walk(const std::string& root, const WalkOptions& options, FileVisitor visit);

}  // namespace orvald::linecount

#endif  // ORVALD_INTERNAL_LINECOUNT_WALK_H_

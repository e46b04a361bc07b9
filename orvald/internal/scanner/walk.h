#ifndef ORVALD_INTERNAL_SCANNER_WALK_H_
#define ORVALD_INTERNAL_SCANNER_WALK_H_

// The scanner's folder walk: finds project folders below a root by their marker files and
// hands each one on as soon as it is found. The walk never enters a project, so dependency
// trees inside projects are left to the analyzer.

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "common/channel.h"
#include "orvald/internal/git/skip_rules.h"
#include "orvald/internal/scanner/concurrency_limit.h"
#include "orvald/internal/scanner/progress.h"

namespace orvald::scanner::internal {

struct DetectedProject {
  std::string path;
  std::vector<std::string> recognized_programming_languages;  // marker order, no repeats
  bool with_git = false;
};

// The folders the walk lists (their entries count) but does not look into.
using SkipRules = git::SkipRules;

// Marker files, tested in this order inside each folder, and the languages they stand for.
struct Marker {
  const char* file;
  std::vector<const char*> languages;
};
const std::vector<Marker>& Markers();

// What recognising `folder` (a clean path) finds: the markers present (status following
// links succeeds and says not a folder) and whether ".git" is a folder.
DetectedProject Recognise(const std::string& folder);

struct WalkOptions {
  const SkipRules* skip = nullptr;
  ConcurrencyLimit* limit = nullptr;
  size_t workers = 1;     // threads taking folder steps off the walk's queue
  std::stop_token stop;   // the scan's cancellation
};

// Walks `root` and sends every project found into `detected`, waiting while it is full. Each
// folder step holds a slot of `options.limit` while it touches the file system (for a project,
// until it is queued) and gives it back before its entries are walked. Per listed folder:
// `progress.scanned_files` grows by its number of entries and `progress` notes it as the
// current file. Folders that cannot be examined are passed over silently, and so is a folder
// reached again, through a link, below itself; once `options.stop` is requested no further
// folder is examined. Returns when every step has ended; `detected`
// is left open.
void walkthrough(const std::string& root, const WalkOptions& options, ScanProgress& progress,
                 common::Channel<DetectedProject>& detected);

}  // namespace orvald::scanner::internal

#endif  // ORVALD_INTERNAL_SCANNER_WALK_H_

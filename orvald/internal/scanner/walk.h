#ifndef ORVALD_INTERNAL_SCANNER_WALK_H_
#define ORVALD_INTERNAL_SCANNER_WALK_H_

// The scanner's folder walk: finds project folders below a root by their marker files and
// hands each one on as soon as it is found. The walk never enters a project, so dependency
// trees inside projects are left to the analyzer.

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/types/span.h"
#include "common/list_folder.h"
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

// What recognising the open folder `dir_fd`, whose listing is `entries`, finds: the markers
// present (their status, following links, can be read and says not a folder) and whether
// ".git" is a folder. The listing's entry types answer for all but links and entries of
// unknown type, whose status is read. The result's path is left empty.
DetectedProject Recognise(int dir_fd, absl::Span<const common::FolderEntry> entries);

struct WalkOptions {
  const SkipRules* skip = nullptr;
  ConcurrencyLimit* limit = nullptr;
  size_t workers = 1;     // threads taking folder steps off the walk's queue
  std::stop_token stop;   // the scan's cancellation
};

// Called for every project found, on the walking thread that found it, possibly from several
// at once; the project's analysis may run right there (see parallel_scanner.h).
using OnProject = absl::FunctionRef<void(DetectedProject project)>;

// Walks `root` on up to `options.workers` threads of the process's pool (common/work_queue.h)
// and hands every project found to `found`. Each folder step holds a slot of `options.limit`
// while it touches the file system and gives it back before its entries are walked or its
// project handed on. Per listed folder: `progress` counts its entries as scanned files and
// notes it as the current file. Folders that cannot be examined are passed over silently, and
// so is a folder reached again, through a link, below itself; once `options.stop` is requested
// no further folder is examined. Returns when every step has ended.
//
// Every folder below `root` is opened by its name in the open folder above it, never by its
// full path (project and current-file paths are still the full paths, as text), so a tree of
// any depth is walked, also where a path is longer than PATH_MAX. A folder is held open while a
// sub-folder of it waits to be walked, and each step holds the folder it lists; the walk goes
// deepest first, so that is about one descriptor per level of the tree and worker
// (common/open_folder.h). No descriptor is held while a project is handed on. A folder that
// cannot be opened for lack of descriptors is passed over like any folder that cannot be
// examined.
void walkthrough(const std::string& root, const WalkOptions& options, ScanProgress& progress,
                 OnProject found);

}  // namespace orvald::scanner::internal

#endif  // ORVALD_INTERNAL_SCANNER_WALK_H_

/*
 * Runs project scans in the background, one current at a time, and keeps the latest status and
 * report for callers to poll. StartScan queues a Pipeline, which walks the path, hands each
 * project found to Analyse on a bounded task group, and collects the results in a ReportBuilder.
 * The status, the report, the current run and the list of runs are shared under rw_lock_, while
 * progress counters are read without it. A stopped run may still be draining when its successor
 * starts, so a pipeline stores its report only if its run is still the current one.
 */
#include "orvald/internal/scanner/parallel_scanner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "absl/strings/str_cat.h"
#include "common/nul.h"
#include "common/executor.h"
#include "common/path.h"
#include "common/processors.h"
#include "common/status.h"
#include "common/task_group.h"
#include "orvald/internal/scanner/status_stream.h"

namespace orvald::scanner {
namespace {

using common::Processors;

// The language with the most files; on equal counts the earlier one. Empty when none has any.
std::string PrimaryLanguage(const std::vector<RecognizedProgrammingLanguage>& languages) {
  const RecognizedProgrammingLanguage* primary = nullptr;
  for (const RecognizedProgrammingLanguage& l : languages) {
    // The strict comparison keeps the earlier language on a tie: counts 4, 7, 7 pick the second.
    // Languages with zero files never qualify.
    if (l.file_count > 0 && (primary == nullptr || l.file_count > primary->file_count)) {
      primary = &l;
    }
  }
  return primary == nullptr ? std::string() : primary->programming_language;
}

}  // namespace

// State of one scan, held by shared pointers in the run list, the queued task and any status
// reader, so it outlives its removal from the list. Cancelling ends the walk but lets projects
// already found be analysed; abandoning gives up on those too.
struct ParallelProjectScanner::Run {
  std::stop_source cancel;   // the scan's own cancellation, not a client's
  std::stop_source abandon;  // the scanner or the daemon is going away: analyse nothing more
  internal::ScanProgress progress;
  std::atomic<bool> ended{false};  // set once the pipeline has nothing left to do
};

// The report of one scan, built from the analysed projects in the order they come, from
// whichever threads analysed them.
class ParallelProjectScanner::ReportBuilder {
 public:
  explicit ReportBuilder(internal::ScanProgress& progress)
      : progress_(progress), start_(absl::Now()) {}

  void Add(ScanReportProject p) {
    std::lock_guard lock(mu_);
    ++report_.project_count;
    // The path has to be read before the project is moved into the report below.
    progress_.set_current_file(p.path);
    // Only projects suggested for reclaiming count towards the overall total, which status readers
    // see grow during the scan.
    if (p.suggested_reclaim) {
      progress_.accumulated_reclaimable_bytes.fetch_add(p.total_reclaimable_bytes,
                                                        std::memory_order_relaxed);
    }
    report_.projects.push_back(std::move(p));
  }

  // Largest reclaimable total first. Call once no Add can come any more.
  ScanReport Finish() {
    std::lock_guard lock(mu_);
    std::stable_sort(report_.projects.begin(), report_.projects.end(),
                     [](const ScanReportProject& a, const ScanReportProject& b) {
                       return a.total_reclaimable_bytes > b.total_reclaimable_bytes;
                     });
    report_.time_spent = absl::Now() - start_;
    // With a suggested project of 300 bytes and an unsuggested one of 500, the total is 300,
    // although the 500 one sorts first.
    report_.total_reclaimable_bytes = progress_.accumulated_reclaimable_bytes.load();
    return std::move(report_);
  }

 private:
  internal::ScanProgress& progress_;
  const absl::Time start_;
  std::mutex mu_;
  ScanReport report_;  // guarded by mu_
};

ParallelProjectScanner::ParallelProjectScanner(common::Logger logger)
    : ParallelProjectScanner(std::move(logger), Options()) {}

// The stop callback may call Abandon as soon as it is registered, so the lock, the run list and
// the status it uses must already be constructed.
ParallelProjectScanner::ParallelProjectScanner(common::Logger logger, Options options)
    : log_(logger.WithMessageKey("parallel-project-scanner")),
      logger_(std::move(logger)),
      options_(std::move(options)),
      on_lifetime_stop_(options_.lifetime, [this] { Abandon(); }) {}

// Stops every run, including superseded ones, then waits, because the queued pipelines use this
// object's members.
ParallelProjectScanner::~ParallelProjectScanner() {
  {
    std::unique_lock lock(rw_lock_);
    for (const std::shared_ptr<Run>& run : runs_) {
      run->abandon.request_stop();
      run->cancel.request_stop();
    }
  }
  // Outside the lock: each pipeline takes it once more to store its report.
  scans_.Wait();
}

// Stops every run without waiting for any to end; the status changes only if a scan was running.
void ParallelProjectScanner::Abandon() {
  std::unique_lock lock(rw_lock_);
  for (const std::shared_ptr<Run>& run : runs_) {
    run->abandon.request_stop();
    run->cancel.request_stop();
  }
  if (scan_status_ == kScanStatusRunning) scan_status_ = kScanStatusCanceled;
}

std::unique_ptr<ParallelProjectScanner> NewParallelProjectScanner(common::Logger logger) {
  return std::make_unique<ParallelProjectScanner>(std::move(logger));
}

// A call while a scan is running succeeds and changes nothing. After a stop, a new run starts even
// if the old one is still draining, and the previous report is dropped at once.
absl::Status ParallelProjectScanner::StartScan(const ScanOptions& options) {
  if (common::HoldsNul(options.path)) return common::NulError("scan", options.path);
  std::unique_lock lock(rw_lock_);
  if (scan_status_ == kScanStatusRunning) return absl::OkStatus();
  ReapLocked();
  report_.reset();
  const common::Executor& pool = common::Executor::Process();
  if (pool.threads() == 0) {
    // Nothing could run the scan: it is over before it began, and says so (not under the
    // lock).
    current_ = nullptr;
    scan_status_ = kScanStatusCanceled;
    lock.unlock();
    log_.Error(absl::StrCat("start scan: ", pool.start_failure()));
    return absl::OkStatus();
  }
  auto run = std::make_shared<Run>();
  // A scan that starts while the daemon stops is over at once.
  if (options_.lifetime.stop_requested()) run->abandon.request_stop();
  scan_status_ = kScanStatusRunning;
  current_ = run;
  runs_.push_back(run);
  // The task owns a reference to its run and a copy of the path, as the caller's options may be
  // gone by then. The ended flag is set last, since it lets the run be reaped.
  scans_.Run([this, run, path = options.path] {
    Pipeline(*run, path);
    run->ended = true;
  });
  return absl::OkStatus();
}

void ParallelProjectScanner::ReapLocked() {
  std::erase_if(runs_, [](const std::shared_ptr<Run>& run) { return run->ended.load(); });
}

// Asks the walk to stop and returns without waiting. The run stays current, so its partial report
// can still be stored.
void ParallelProjectScanner::StopScan() {
  std::unique_lock lock(rw_lock_);
  if (scan_status_ == kScanStatusFinished || scan_status_ == kScanStatusCanceled) return;
  if (current_ != nullptr) current_->cancel.request_stop();
  scan_status_ = kScanStatusCanceled;
}

std::optional<ScanReport> ParallelProjectScanner::FetchScanReport() const {
  std::shared_lock lock(rw_lock_);
  return report_;
}

ScanStatusEvent ParallelProjectScanner::Snapshot() const {
  ScanStatusEvent event;
  std::shared_ptr<Run> run;
  {
    std::shared_lock lock(rw_lock_);
    event.status = scan_status_;
    run = current_;
  }
  // The copied pointer keeps the run alive outside the lock. The counters are read one by one, so
  // they need not belong to the same instant.
  if (run != nullptr) {
    event.scanned_files = run->progress.scanned_files();
    event.current_file = run->progress.current_file();
    event.discovered_projects = run->progress.discovered_projects.load(std::memory_order_relaxed);
    event.reclaimable_bytes =
        run->progress.accumulated_reclaimable_bytes.load(std::memory_order_relaxed);
  }
  return event;
}

bool ParallelProjectScanner::Idle() const {
  std::shared_lock lock(rw_lock_);
  return std::all_of(runs_.begin(), runs_.end(),
                     [](const std::shared_ptr<Run>& run) { return run->ended.load(); });
}

absl::StatusOr<std::unique_ptr<StatusStream>> ParallelProjectScanner::ScanStatusEventChannel(
    const std::shared_ptr<common::Context>& ctx) {
  // Creating the stream can throw a system error, which becomes a status here. The stream calls
  // back into this scanner, so the scanner must outlive it.
  try {
    return std::make_unique<StatusStream>(ctx, options_.status_period,
                                          [this] { return Snapshot(); });
  } catch (const std::system_error& e) {
    return common::Error(
        absl::StrCat("scan status stream: ", common::ErrnoText(e.code().value())));
  }
}

void ParallelProjectScanner::Pipeline(Run& run, const std::string& path) {
  // StartScan requests only the abandon when the daemon is stopping; passing it on to cancel ends
  // the walk as well.
  if (run.abandon.stop_requested()) run.cancel.request_stop();
  ReportBuilder report(run.progress);
  {
    // The analyses in flight are bounded; past the bound the walker that found a project
    // analyses it itself, which slows the walk as much as the analyses lag.
    common::TaskGroup analyses(options_.analysis_workers > 0 ? options_.analysis_workers
                                                             : 2 * Processors());
    // With 8 processors and no overrides, this gives 24 walkers and room for 16 analyses. The walk
    // listens to cancel, while the analyses listen to abandon.
    const internal::WalkOptions walk_options{
        .skip = options_.skip,
        .limit = options_.limit,
        .workers = options_.walk_workers > 0 ? options_.walk_workers : 3 * Processors(),
        .stop = run.cancel.get_token(),
    };
    internal::walkthrough(path, walk_options, run.progress, [&](internal::DetectedProject found) {
      // Counted before analysis, so the number can exceed the projects reported: those that turn
      // out not to be git repositories are dropped later.
      run.progress.discovered_projects.fetch_add(1, std::memory_order_relaxed);
      if (run.abandon.stop_requested()) return;
      analyses.Run([this, &run, &report, project = std::move(found)] {
        if (run.abandon.stop_requested()) return;
        std::optional<ScanReportProject> analysed = Analyse(project, run.abandon.get_token());
        if (analysed.has_value()) report.Add(*std::move(analysed));
      });
    });
    // The tasks hold references to the run and the report builder, so all must be done before
    // Finish moves the report out.
    analyses.Wait();
  }

  ScanReport finished = report.Finish();
  std::unique_lock lock(rw_lock_);
  // If scan A is stopped and B started, A arrives here with B current and its report is discarded.
  // A stopped run with no successor passes, and its status goes from canceled to finished.
  if (current_.get() != &run) return;  // a newer scan owns the status and the report now
  report_ = std::move(finished);
  scan_status_ = kScanStatusFinished;
}

// Returns nothing for a folder that is not a git repository, when that check fails, or on abandon.
// Other failures are logged, and the project is still reported with the fields concerned left at
// their defaults.
std::optional<ScanReportProject> ParallelProjectScanner::Analyse(
    const internal::DetectedProject& detected, std::stop_token abandon) {
  const std::unique_ptr<SingleRepoProjectAnalyzer> analyzer =
      NewSingleRepoProjectAnalyzer(detected.path, logger_, options_.now, abandon, options_.kinds);

  absl::StatusOr<bool> is_git = analyzer->IsGitRepo();
  if (!is_git.ok()) log_.Error(absl::StrCat("IsGitRepo", is_git.status().message()));
  if (!is_git.ok() || !*is_git) return std::nullopt;

  ScanReportProject p;
  p.name = common::LastElement(detected.path);
  p.path = detected.path;
  if (auto languages = analyzer->RecognizedProgrammingLanguages(); languages.ok()) {
    // The primary language must be picked first, because the loop below moves the names out of the
    // list.
    p.primary_programing_language = PrimaryLanguage(*languages);
    for (RecognizedProgrammingLanguage& l : *languages) {
      p.recognized_programming_languages.push_back(std::move(l.programming_language));
    }
  } else if (!abandon.stop_requested()) {
    log_.Error(absl::StrCat("RecognizedProgrammingLanguages", languages.status().message()));
  }
  if (auto entries = analyzer->ReclaimableEntries(); entries.ok()) {
    for (ReclaimableEntry& e : *entries) {
      p.total_reclaimable_bytes += e.size_in_bytes;
      p.reclaimable_items.push_back(
          ReclaimableItem{std::move(e.path), e.size_in_bytes, std::move(e.kind)});
    }
  } else if (!abandon.stop_requested()) {
    log_.Error(absl::StrCat("ReclaimableEntries", entries.status().message()));
  }
  // Abandoned: the line count and the sizes gave up, and nobody will read the project.
  if (abandon.stop_requested()) return std::nullopt;
  if (auto last_update = analyzer->LastUpdate(); last_update.ok()) {
    p.last_update = *last_update;
  } else {
    log_.Error(absl::StrCat("get LastUpdate for project ", detected.path, ", ",
                            last_update.status().message()));
  }
  if (auto suggested = analyzer->SuggestedReclaim(); suggested.ok()) {
    p.suggested_reclaim = *suggested;
  } else {
    log_.Error(absl::StrCat("get SuggestedReclaim for project ", detected.path, ", ",
                            suggested.status().message()));
  }
  return p;
}

}  // namespace orvald::scanner

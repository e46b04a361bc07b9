/*
 * Turns a start request into one background run that goes from folder walk to stored report.
 * StartScan creates a Run and a thread for Pipeline, which starts the walk and the analysts and
 * then builds the report itself in Aggregate. Projects travel through two channels whose closing
 * carries the end of the input downstream, so each path through Pipeline has to close both.
 * Status, report and the list of runs are guarded by rw_lock_; the counters in a Run are atomics
 * read without it. A cancelled run can outlast its time as current_, so Fail and Aggregate check
 * that before they write.
 */
#include "orvald/internal/scanner/parallel_scanner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "absl/strings/str_cat.h"
#include "common/nul.h"
#include "common/path.h"
#include "common/status.h"
#include "orvald/internal/scanner/status_stream.h"

namespace orvald::scanner {
namespace {

size_t Processors() { return std::max(1u, std::thread::hardware_concurrency()); }

// The language with the most files; on equal counts the earlier one. Empty when none has any.
std::string PrimaryLanguage(const std::vector<RecognizedProgrammingLanguage>& languages) {
  const RecognizedProgrammingLanguage* primary = nullptr;
  for (const RecognizedProgrammingLanguage& l : languages) {
    // With counts 0, 3, 3, 2 the second entry wins: zero never qualifies and a tie does not
    // displace it.
    if (l.file_count > 0 && (primary == nullptr || l.file_count > primary->file_count)) {
      primary = &l;
    }
  }
  return primary == nullptr ? std::string() : primary->programming_language;
}

}  // namespace

// Two stop sources because the two ends differ: after `cancel` alone, projects already found are
// still analysed and reported, while `abandon` drops them.
struct ParallelProjectScanner::Run {
  std::stop_source cancel;   // the scan's own cancellation, not a client's
  std::stop_source abandon;  // the scanner or the daemon is going away: analyse nothing more
  internal::ScanProgress progress;
  std::atomic<bool> ended{false};  // set once the pipeline's thread has nothing left to do
  // Last, so that it is destroyed first and joins while the fields the pipeline uses still exist.
  std::jthread thread;
};

struct ParallelProjectScanner::AnalyzedProject {
  std::string path;
  std::vector<RecognizedProgrammingLanguage> recognized_programming_languages;
  std::vector<ReclaimableEntry> reclaimable_entries;
  std::optional<CommitTime> last_update;
  bool suggested_reclaim = false;
};

ParallelProjectScanner::ParallelProjectScanner(common::Logger logger)
    : ParallelProjectScanner(std::move(logger), Options()) {}

// Members are set in the header's order: log_ is derived before `logger` is moved from, and
// options_ is filled before its lifetime is read. If that token is already stopped, Abandon runs
// right here, on an empty runs_.
ParallelProjectScanner::ParallelProjectScanner(common::Logger logger, Options options)
    : log_(logger.WithMessageKey("parallel-project-scanner")),
      logger_(std::move(logger)),
      options_(std::move(options)),
      on_lifetime_stop_(options_.lifetime, [this] { Abandon(); }) {}

ParallelProjectScanner::~ParallelProjectScanner() {
  std::vector<std::shared_ptr<Run>> runs;
  {
    std::unique_lock lock(rw_lock_);
    for (const std::shared_ptr<Run>& run : runs_) {
      run->abandon.request_stop();
      run->cancel.request_stop();
    }
    runs.swap(runs_);
  }
  // Outside the lock: each pipeline takes it once more to store its report.
  for (const std::shared_ptr<Run>& run : runs) {
    if (run->thread.joinable()) run->thread.join();
  }
}

// Runs on the thread that requests the stop, so it only signals the runs and leaves the joining to
// others.
void ParallelProjectScanner::Abandon() {
  std::unique_lock lock(rw_lock_);
  for (const std::shared_ptr<Run>& run : runs_) {
    run->abandon.request_stop();
    run->cancel.request_stop();
  }
  if (scan_status_ == kScanStatusRunning) scan_status_ = kScanStatusCanceled;
}

void ParallelProjectScanner::Fail(Run& run, absl::string_view error) {
  log_.Error(error);
  run.cancel.request_stop();
  std::unique_lock lock(rw_lock_);
  // A stop and a new start may have come in between; the newer scan's status must not turn to
  // Canceled.
  if (current_.get() == &run && scan_status_ == kScanStatusRunning) {
    scan_status_ = kScanStatusCanceled;
  }
}

std::unique_ptr<ParallelProjectScanner> NewParallelProjectScanner(common::Logger logger) {
  return std::make_unique<ParallelProjectScanner>(std::move(logger));
}

absl::Status ParallelProjectScanner::StartScan(const ScanOptions& options) {
  if (common::HoldsNul(options.path)) return common::NulError("scan", options.path);
  std::unique_lock lock(rw_lock_);
  if (scan_status_ == kScanStatusRunning) return absl::OkStatus();
  ReapLocked();
  report_.reset();
  // The check of the daemon's stop below happens under the lock: if the stop comes after it,
  // Abandon has to wait for the lock and then finds this run in runs_.
  auto run = std::make_shared<Run>();
  // A scan that starts while the daemon stops is over at once.
  if (options_.lifetime.stop_requested()) run->abandon.request_stop();
  try {
    // The thread uses a raw pointer, as runs_ keeps the Run until its thread is joined. The path
    // is copied because `options` belongs to the caller.
    run->thread = std::jthread([this, r = run.get(), path = options.path] {
      Pipeline(*r, path);
      r->ended = true;
    });
  } catch (const std::system_error& e) {
    // Nothing started: the scan is over before it began, and says so (not under the lock).
    current_ = nullptr;
    scan_status_ = kScanStatusCanceled;
    lock.unlock();
    log_.Error(absl::StrCat("start scan: ", common::ErrnoText(e.code().value())));
    return absl::OkStatus();
  }
  // The new thread may be at work already, but Fail and Aggregate need the lock held here, so they
  // cannot compare themselves with current_ before it is set.
  scan_status_ = kScanStatusRunning;
  current_ = run;
  runs_.push_back(run);
  return absl::OkStatus();
}

void ParallelProjectScanner::ReapLocked() {
  // A run marks itself ended after its last use of the lock, so joining here cannot wait on
  // this lock.
  std::erase_if(runs_, [](const std::shared_ptr<Run>& run) {
    if (!run->ended) return false;
    run->thread.join();
    return true;
  });
}

void ParallelProjectScanner::StopScan() {
  std::unique_lock lock(rw_lock_);
  if (scan_status_ == kScanStatusFinished || scan_status_ == kScanStatusCanceled) return;
  // A stop in the Ready state finds no run to signal, yet the status still becomes Canceled.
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
    // The copy keeps the Run alive once the lock is gone, even if a new scan replaces it.
    run = current_;
  }
  // Null before the first scan and after a start that failed; the counters then keep their
  // defaults. They are read after the status, so an event that says Finished has the final project
  // count and byte total.
  if (run != nullptr) {
    event.scanned_files = run->progress.scanned_files.load(std::memory_order_relaxed);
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
  try {
    return std::make_unique<StatusStream>(ctx, options_.status_period,
                                          [this] { return Snapshot(); });
  } catch (const std::system_error& e) {
    return common::Error(
        absl::StrCat("scan status stream: ", common::ErrnoText(e.code().value())));
  }
}

void ParallelProjectScanner::Pipeline(Run& run, const std::string& path) {
  // The threads below use the channels by reference; declared first, the channels are destroyed
  // after those threads are joined.
  common::Channel<internal::DetectedProject> detected(1);
  common::Channel<AnalyzedProject> analysed(1);
  // StartScan may have set `abandon` alone, but the walk watches only `cancel`, so the stop is
  // passed on here.
  if (run.abandon.stop_requested()) run.cancel.request_stop();

  std::jthread walk;
  try {
    walk = std::jthread([&] {
      const internal::WalkOptions walk_options{
          .skip = options_.skip,
          .limit = options_.limit,
          .workers = options_.walk_workers > 0 ? options_.walk_workers : 3 * Processors(),
          .stop = run.cancel.get_token(),
      };
      internal::walkthrough(path, walk_options, run.progress, detected);
      detected.Close();
    });
  } catch (const std::system_error& e) {
    Fail(run, absl::StrCat("start scan walk: ", common::ErrnoText(e.code().value())));
    // Closed in the walk's place, so the analysts end and Aggregate completes with an empty report
    // instead of waiting for ever.
    detected.Close();
  }

  const size_t analysts =
      options_.analysis_workers > 0 ? options_.analysis_workers : 2 * Processors();
  // Starts at the full number rather than growing with the pool; otherwise an early analyst could
  // bring it to zero and close `analysed` while others still send.
  std::atomic<size_t> analysts_left = analysts;
  std::vector<std::jthread> pool;
  for (size_t i = 0; i < analysts; ++i) {
    try {
      pool.emplace_back([&] {
        while (std::optional<internal::DetectedProject> project = detected.Receive()) {
          run.progress.discovered_projects.fetch_add(1, std::memory_order_relaxed);
          // An abandoned run goes on receiving without analysing, because the walk may be blocked
          // on the full one-item channel.
          if (!run.abandon.stop_requested()) Analyse(*project, run.abandon.get_token(), analysed);
        }
        if (analysts_left.fetch_sub(1) == 1) analysed.Close();
      });
    } catch (const std::system_error& e) {
      // The analysts that never started are taken off the count. With 8 wanted and i = 5 failing,
      // 3 are subtracted; if the 5 running ones have left already, the counter stood at 3 and this
      // thread must close the channel itself.
      if (!pool.empty()) {
        // Fewer analysts do the same work; the last one out closes `analysed`.
        if (analysts_left.fetch_sub(analysts - i) == analysts - i) analysed.Close();
        break;
      }
      // No analyst at all: nobody would take what the walk finds, so the walk stops and what
      // it had found is dropped.
      Fail(run, absl::StrCat("start scan analysis: ", common::ErrnoText(e.code().value())));
      while (detected.Receive()) {
      }
      analysed.Close();
      break;
    }
  }

  Aggregate(run, analysed);
}  // the walk and the analysts have ended once `analysed` is closed; joined here

void ParallelProjectScanner::Analyse(const internal::DetectedProject& detected,
                                     std::stop_token abandon,
                                     common::Channel<AnalyzedProject>& analysed) {
  const std::unique_ptr<SingleRepoProjectAnalyzer> analyzer =
      NewSingleRepoProjectAnalyzer(detected.path, logger_, options_.now, abandon, options_.kinds);

  absl::StatusOr<bool> is_git = analyzer->IsGitRepo();
  if (!is_git.ok()) log_.Error(absl::StrCat("IsGitRepo", is_git.status().message()));
  if (!is_git.ok() || !*is_git) return;

  AnalyzedProject project;
  project.path = detected.path;
  // Once abandoned, a query may fail just because it was told to give up, so that is not logged.
  if (auto languages = analyzer->RecognizedProgrammingLanguages(); languages.ok()) {
    project.recognized_programming_languages = *std::move(languages);
  } else if (!abandon.stop_requested()) {
    log_.Error(absl::StrCat("RecognizedProgrammingLanguages", languages.status().message()));
  }
  if (auto entries = analyzer->ReclaimableEntries(); entries.ok()) {
    project.reclaimable_entries = *std::move(entries);
  } else if (!abandon.stop_requested()) {
    log_.Error(absl::StrCat("ReclaimableEntries", entries.status().message()));
  }
  // Abandoned: the line count and the sizes gave up, and nobody will read the project.
  if (abandon.stop_requested()) return;
  if (auto last_update = analyzer->LastUpdate(); last_update.ok()) {
    project.last_update = *last_update;
  } else {
    log_.Error(absl::StrCat("get LastUpdate for project ", detected.path, ", ",
                            last_update.status().message()));
  }
  if (auto suggested = analyzer->SuggestedReclaim(); suggested.ok()) {
    project.suggested_reclaim = *suggested;
  } else {
    log_.Error(absl::StrCat("get SuggestedReclaim for project ", detected.path, ", ",
                            suggested.status().message()));
  }
  analysed.Send(std::move(project));
}

void ParallelProjectScanner::Aggregate(Run& run, common::Channel<AnalyzedProject>& analysed) {
  const absl::Time start = absl::Now();
  ScanReport report;
  while (std::optional<AnalyzedProject> analysed_project = analysed.Receive()) {
    AnalyzedProject& a = *analysed_project;
    ++report.project_count;
    run.progress.set_current_file(a.path);

    ScanReportProject p;
    p.name = common::LastElement(a.path);
    p.path = a.path;
    p.primary_programing_language = PrimaryLanguage(a.recognized_programming_languages);
    for (RecognizedProgrammingLanguage& l : a.recognized_programming_languages) {
      p.recognized_programming_languages.push_back(std::move(l.programming_language));
    }
    for (ReclaimableEntry& e : a.reclaimable_entries) {
      p.total_reclaimable_bytes += e.size_in_bytes;
      p.reclaimable_items.push_back(
          ReclaimableItem{std::move(e.path), e.size_in_bytes, std::move(e.kind)});
    }
    p.last_update = a.last_update;
    p.suggested_reclaim = a.suggested_reclaim;
    // Only suggested projects count towards the scan's total: a fresh one with 5 GB and an old one
    // with 1 GB give 1 GB, though the first still lists its 5 GB.
    if (p.suggested_reclaim) {
      run.progress.accumulated_reclaimable_bytes.fetch_add(p.total_reclaimable_bytes,
                                                           std::memory_order_relaxed);
    }
    report.projects.push_back(std::move(p));
  }
  // Projects arrive in the order the analysts finish them; equal sizes keep that order, which can
  // differ from scan to scan.
  std::stable_sort(report.projects.begin(), report.projects.end(),
                   [](const ScanReportProject& a, const ScanReportProject& b) {
                     return a.total_reclaimable_bytes > b.total_reclaimable_bytes;
                   });
  report.time_spent = absl::Now() - start;
  report.total_reclaimable_bytes = run.progress.accumulated_reclaimable_bytes.load();

  std::unique_lock lock(rw_lock_);
  if (current_.get() != &run) return;  // a newer scan owns the status and the report now
  // Report and status change under one lock, so whoever sees Finished for this scan can fetch its
  // report.
  report_ = std::move(report);
  scan_status_ = kScanStatusFinished;
}

}  // namespace orvald::scanner

#ifndef ORVALD_INTERNAL_SCANNER_PARALLEL_SCANNER_H_
#define ORVALD_INTERNAL_SCANNER_PARALLEL_SCANNER_H_

// ParallelProjectScanner runs each scan on the process's pool (common/executor.h): a parallel
// folder walk recognises projects by their marker files, each project found is analysed as a
// task of its own (at most 2 x processors at once; past that, the walker that found it
// analyses it, so a slow analysis holds back the walk), and each analysis adds its project to
// the report. No scan starts a thread.
//
// Results belong to the scan that produced them: every scan has its own progress counters,
// and a cancelled scan that is still draining when a newer scan starts never touches the
// newer scan's status, counters or report (its own report is dropped). While no newer scan
// has started, a cancelled scan's drained partial report is stored and its status becomes
// "Finished".
//
// When the pool has no thread at all (a process at its thread limit when it was made), the
// error is logged ("start scan: <cause>") and the scan ends as a cancelled one does, so its
// status never stays "Running".
//
// Thread-safe. Status streams hold on to the scanner: destroy them first.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "common/context.h"
#include "common/logger.h"
#include "common/task_group.h"
#include "orvald/internal/scanner/analyzer.h"
#include "orvald/internal/scanner/concurrency_limit.h"
#include "orvald/internal/scanner/scanner.h"
#include "orvald/internal/scanner/status_stream.h"
#include "orvald/internal/scanner/walk.h"

namespace orvald::scanner {

class ParallelProjectScanner {
 public:
  // What the daemon fixes; tests change it.
  struct Options {
    const internal::SkipRules* skip = &internal::SkipRules::Process();
    internal::ConcurrencyLimit* limit = &internal::ConcurrencyLimit::Process();
    size_t walk_workers = 0;      // 0: as many as `limit` has slots at most, 3 x processors
    size_t analysis_workers = 0;  // 0: 2 x processors
    absl::Duration status_period = absl::Milliseconds(50);
    SingleRepoProjectAnalyzer::Clock now = absl::Now;  // for SuggestedReclaim
    // The reclaimable folders the analyzers look for.
    std::vector<const ReclaimableKind*> kinds = DefaultReclaimableKinds();
    // The daemon's stop. Once requested, every scan is cancelled as StopScan cancels it and,
    // beyond that, the analyses under way give up and no further project is analysed, so the
    // scan's threads end promptly and status streams see "Canceled".
    std::stop_token lifetime;
  };

  // `logger` is the base logger: the scanner logs under the message key
  // "parallel-project-scanner" and hands `logger` itself to every analyzer.
  explicit ParallelProjectScanner(common::Logger logger);
  ParallelProjectScanner(common::Logger logger, Options options);
  // Cancels every scan, drops the projects not analysed yet, and waits for the threads.
  ~ParallelProjectScanner();

  ParallelProjectScanner(const ParallelProjectScanner&) = delete;
  ParallelProjectScanner& operator=(const ParallelProjectScanner&) = delete;

  // Starts a scan of `options.path` in the background and returns at once. While a scan is
  // running the call does nothing. A path holding a NUL byte starts nothing:
  // `scan "<path>": holds a NUL byte`; nothing else fails.
  absl::Status StartScan(const ScanOptions& options);

  // Cancels the running scan: status "Canceled" at once; the work already under way drains in
  // the background and then stores what it found, status "Finished". Nothing changes after a
  // scan has finished or been cancelled.
  void StopScan();

  // The report of the last finished scan; nothing while a scan runs and before the first scan
  // has finished.
  std::optional<ScanReport> FetchScanReport() const;

  // A status stream bound to `ctx`, the client's stream context. Fails only when the
  // process cannot start the stream's thread ("scan status stream: <cause>").
  absl::StatusOr<std::unique_ptr<StatusStream>> ScanStatusEventChannel(
      const std::shared_ptr<common::Context>& ctx);

  // The status and the progress of the scan started last, as a status event carries them.
  ScanStatusEvent Snapshot() const;

  // Whether every scan started so far has ended, cancelled ones still draining included.
  bool Idle() const;

 private:
  struct Run;
  class ReportBuilder;

  // The walk, the analyses of what it finds, and the report, on the process's pool.
  void Pipeline(Run& run, const std::string& path);
  // The project's report entry; nothing when it is no git repository or `abandon` came.
  std::optional<ScanReportProject> Analyse(const internal::DetectedProject& detected,
                                           std::stop_token abandon);
  // Cancels every scan and abandons its analyses: the daemon is stopping.
  void Abandon();
  // Forgets the scans that have ended. Needs `rw_lock_` held for writing.
  void ReapLocked();

  const common::Logger log_;
  const common::Logger logger_;
  const Options options_;

  mutable std::shared_mutex rw_lock_;
  ScanStatus scan_status_ = kScanStatusReady;  // guarded by rw_lock_
  std::optional<ScanReport> report_;           // guarded by rw_lock_
  std::shared_ptr<Run> current_;               // the scan started last; guarded by rw_lock_
  std::vector<std::shared_ptr<Run>> runs_;     // every scan not reaped; guarded by rw_lock_
  common::TaskGroup scans_;                    // the pipelines
  // Last, so that it goes first: a stop arriving during destruction finds everything intact.
  std::stop_callback<std::function<void()>> on_lifetime_stop_;
};

std::unique_ptr<ParallelProjectScanner> NewParallelProjectScanner(common::Logger logger);

}  // namespace orvald::scanner

#endif  // ORVALD_INTERNAL_SCANNER_PARALLEL_SCANNER_H_

#ifndef ORVALD_INTERNAL_SCANNER_SCANNER_H_
#define ORVALD_INTERNAL_SCANNER_SCANNER_H_

// The project scanner: finds the developer's projects below a folder and reports, for each,
// its languages, its reclaimable folders and their sizes, its last update and whether
// reclaiming is suggested. A scan runs in the background; clients follow it through status
// events and fetch the report once it has finished. At most one scan runs at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/context.h"
#include "orvald/internal/scanner/analyzer.h"

namespace orvald::scanner {

// "Ready" (no scan started yet), "Running", "Finished", "Canceled".
using ScanStatus = std::string;
inline constexpr char kScanStatusReady[] = "Ready";
inline constexpr char kScanStatusRunning[] = "Running";
inline constexpr char kScanStatusFinished[] = "Finished";
inline constexpr char kScanStatusCanceled[] = "Canceled";

struct ScanOptions {
  std::string path;  // the folder to scan, as given
};

struct ReclaimableItem {
  std::string path;
  uint64_t reclaimable_bytes = 0;
};

struct ScanReportProject {
  std::string name;  // the last element of the path
  std::string path;
  std::string primary_programing_language;  // empty when no language has a file
  std::vector<std::string> recognized_programming_languages;
  uint64_t total_reclaimable_bytes = 0;
  std::vector<ReclaimableItem> reclaimable_items;
  std::optional<CommitTime> last_update;
  bool suggested_reclaim = false;
};

struct ScanReport {
  uint64_t total_reclaimable_bytes = 0;  // of the projects where reclaiming is suggested
  absl::Duration time_spent;
  uint64_t project_count = 0;
  std::vector<ScanReportProject> projects;  // largest reclaimable total first
};

struct ScanStatusEvent {
  ScanStatus status;
  uint64_t scanned_files = 0;
  std::string current_file;
  uint64_t discovered_projects = 0;
  uint64_t reclaimable_bytes = 0;
};

// The receiving end of one status stream. Events come every 50 ms, the first one period after
// the stream was opened; the stream ends after the first event whose status is not "Running",
// or when its context is done. Destroying it stops its producer and waits for it.
class ScanStatusEvents {
 public:
  virtual ~ScanStatusEvents() = default;

  // The next event, waiting for it; nothing once the stream has ended.
  virtual std::optional<ScanStatusEvent> Receive() = 0;
};

class ProjectScanner {
 public:
  virtual ~ProjectScanner() = default;

  // Starts a scan of `options.path` in the background and returns at once. While a scan is
  // running the call does nothing. Never fails.
  virtual absl::Status StartScan(const ScanOptions& options) = 0;

  // Cancels the running scan: status "Canceled" at once; the work already under way drains in
  // the background and then stores what it found, status "Finished". Nothing changes after a
  // scan has finished or been cancelled. Never fails.
  virtual absl::Status StopScan() = 0;

  // The report of the last finished scan; nothing while a scan runs and before the first scan
  // has finished. Never fails.
  virtual absl::StatusOr<std::optional<ScanReport>> FetchScanReport() = 0;

  // A status stream bound to `ctx`, the client's stream context. Fails only when the
  // process cannot start the stream's thread ("scan status stream: <cause>").
  virtual absl::StatusOr<std::unique_ptr<ScanStatusEvents>> ScanStatusEventChannel(
      const std::shared_ptr<common::Context>& ctx) = 0;
};

}  // namespace orvald::scanner

#endif  // ORVALD_INTERNAL_SCANNER_SCANNER_H_

#ifndef ORVALD_INTERNAL_SCANNER_SCANNER_H_
#define ORVALD_INTERNAL_SCANNER_SCANNER_H_

// The project scanner: finds the developer's projects below a folder and reports, for each,
// its languages, its reclaimable folders and their sizes, its last update and whether
// reclaiming is suggested. A scan runs in the background; clients follow it through status
// events and fetch the report once it has finished. At most one scan runs at a time. This file
// holds the records; ParallelProjectScanner (parallel_scanner.h) does the work.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "absl/time/time.h"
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
  std::string kind;  // the ReclaimableKind's name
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

}  // namespace orvald::scanner

#endif  // ORVALD_INTERNAL_SCANNER_SCANNER_H_

/*
 * Copies the project scanner's in-memory records field by field into the Scan service's protobuf
 * messages. The status event takes its state from ToPbScanStatus, while the report conversion
 * walks projects, then each project's languages and items, in the order the scanner left them. The
 * functions share no state and change none of their input.
 */
#include "orvald/internal/service/scan_pb.h"

#include "common/rfc3339.h"

namespace orvald::service {

using scanner::ScanReport;
using scanner::ScanReportProject;

// "Ready" has no test of its own and reaches the last return with unknown texts, so a state added
// to the scanner needs a line here or clients see READY.
v1::ScanStatus ToPbScanStatus(const scanner::ScanStatus& status) {
  if (status == scanner::kScanStatusRunning) return v1::SCAN_STATUS_RUNNING;
  if (status == scanner::kScanStatusFinished) return v1::SCAN_STATUS_FINISHED;
  if (status == scanner::kScanStatusCanceled) return v1::SCAN_STATUS_CANCELED;
  return v1::SCAN_STATUS_READY;
}

v1::ScanStatusStreamEvent ToPbStatusEvent(const scanner::ScanStatusEvent& event) {
  v1::ScanStatusStreamEvent pb;
  pb.set_status(ToPbScanStatus(event.status));
  pb.set_scanned_files(event.scanned_files);
  pb.set_current_file(event.current_file);
  pb.set_discovered_projects(event.discovered_projects);
  pb.set_reclaimable_bytes(event.reclaimable_bytes);
  return pb;
}

std::optional<v1::FetchScanReportResponse::ScanReport> ToPbScanReport(
    const std::optional<ScanReport>& report) {
  // Keeps "no report" apart from a report that lists no projects.
  if (!report.has_value()) return std::nullopt;
  v1::FetchScanReportResponse::ScanReport pb;
  pb.set_total_reclaimable_bytes(report->total_reclaimable_bytes);
  pb.set_time_spent_in_seconds(
      static_cast<uint64_t>(absl::ToInt64Seconds(report->time_spent)));
  // The scanner's own figure, not the length of the list filled below.
  pb.set_project_count(report->project_count);
  for (const ScanReportProject& p : report->projects) {
    v1::FetchScanReportResponse::Project* project = pb.add_projects();
    project->set_name(p.name);
    project->set_path(p.path);
    project->set_primary_programming_language(p.primary_programing_language);
    for (const std::string& language : p.recognized_programming_languages) {
      project->add_recognized_programming_languages(language);
    }
    project->set_reclaimable_bytes(p.total_reclaimable_bytes);
    for (const scanner::ReclaimableItem& item : p.reclaimable_items) {
      v1::FetchScanReportResponse::ReclaimableItem* pb_item = project->add_reclaimable_items();
      pb_item->set_reclaimable_bytes(item.reclaimable_bytes);
      pb_item->set_path(item.path);
      pb_item->set_kind(item.kind);
    }
    // Without a date the setter is skipped and the field keeps its default, the empty string.
    if (p.last_update.has_value()) {
      project->set_last_update_timestamp(
          common::FormatRfc3339Nano(p.last_update->time, p.last_update->zone));
    }
    project->set_suggested_reclaim(p.suggested_reclaim);
  }
  return pb;
}

}  // namespace orvald::service

/*
 * Turns a scan report message into text and returns it as a string, leaving the printing to the
 * caller. The table builder sorts the projects, then makes one row for each, with helpers that
 * word the commit's age and the folder list. The caller supplies the current time, so all ages in
 * one table count from the same instant.
 */
#include "orvalctl/report.h"

#include <algorithm>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "orvalctl/format/table.h"
#include "orvalctl/format/text.h"
#include "orvalctl/session.h"

namespace orvalctl {

using format::Align;
using format::Bytes;

std::string AgeOf(const std::string& rfc3339, absl::Time now) {
  const std::optional<absl::Time> t = ParseTimestamp(rfc3339);
  return t ? format::Ago(now - *t) : "-";
}

namespace {

// The project's reclaimable folders by name, each with its kind where that is not the name
// itself: "target (cargo), node_modules"; "-" for none.
std::string Folders(const orvald::v1::FetchScanReportResponse::Project& p) {
  std::vector<std::string> folders;
  for (const auto& item : p.reclaimable_items()) {
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole path becomes the
    // name.
    const std::string name = item.path().substr(item.path().rfind('/') + 1);
    folders.push_back(item.kind().empty() || item.kind() == name
                          ? name
                          : absl::StrCat(name, " (", item.kind(), ")"));
  }
  return folders.empty() ? "-" : absl::StrJoin(folders, ", ");
}

}  // namespace

std::string ScanReportTable(const orvald::v1::FetchScanReportResponse::ScanReport& report,
                            absl::Time now, const Terminal& term) {
  // Pointers let the rows be reordered without copying messages or changing the const report,
  // which must outlive them.
  std::vector<const orvald::v1::FetchScanReportResponse::Project*> projects;
  for (const auto& p : report.projects()) projects.push_back(&p);
  // Stable, so projects of equal size keep the order they have in the report.
  std::stable_sort(projects.begin(), projects.end(), [](const auto* a, const auto* b) {
    return a->reclaimable_bytes() > b->reclaimable_bytes();
  });
  format::Table table({{"PROJECT", Align::kLeft, true},
                       {"LANGUAGE"},
                       {"LAST COMMIT"},
                       {"RECLAIMABLE", Align::kRight},
                       {"FOLDERS"},
                       {"SUGGESTED"}});
  for (const auto* p : projects) {
    table.AddRow({Tilde(p->path()),
                  p->primary_programming_language().empty() ? "-"
                                                            : p->primary_programming_language(),
                  AgeOf(p->last_update_timestamp(), now), Bytes(p->reclaimable_bytes()),
                  Folders(*p), p->suggested_reclaim() ? "yes" : ""});
  }
  const size_t n = projects.size();
  // The size comes from the report's own total, not from adding up the rows. The empty cells keep
  // it under RECLAIMABLE, the fourth of six columns.
  table.SetFooter({absl::StrCat("total: ", format::Count(static_cast<int64_t>(n)),
                                n == 1 ? " project" : " projects"),
                   "", "", Bytes(report.total_reclaimable_bytes()), "", ""});
  return absl::StrCat(
      table.Render(term.width, term.color), "Scanned in ",
      format::Elapsed(absl::Seconds(static_cast<int64_t>(report.time_spent_in_seconds()))),
      ".\n");
}

}  // namespace orvalctl

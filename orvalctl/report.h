#ifndef ORVALCTL_REPORT_H_
#define ORVALCTL_REPORT_H_

// The scan report as people read it, shared by `scan` and `clean`.

#include <string>

#include "absl/time/time.h"
#include "orvald/v1/scan.pb.h"
#include "orvalctl/terminal.h"

namespace orvalctl {

// "3 days ago" for an RFC 3339 time before `now`; "-" for an empty or unreadable text.
std::string AgeOf(const std::string& rfc3339, absl::Time now);

// The projects, largest reclaimable size first, as a table (project, language, last commit,
// reclaimable size, whether reclaiming is suggested) with the total, then how long the scan
// took.
std::string ScanReportTable(const orvald::v1::FetchScanReportResponse::ScanReport& report,
                            absl::Time now, const Terminal& term);

}  // namespace orvalctl

#endif  // ORVALCTL_REPORT_H_

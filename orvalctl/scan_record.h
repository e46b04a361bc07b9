#ifndef ORVALCTL_SCAN_RECORD_H_
#define ORVALCTL_SCAN_RECORD_H_

// What orvalctl remembers of the last scan it ran on each daemon: the folder, when it ended,
// and a fingerprint of its report. The daemon keeps one report for all its clients and says
// neither which folder it covers nor when it was made; the record lets `clean` tell the report
// of the user's own scan from one another client's scan left behind.
//
// Kept in $XDG_STATE_HOME/orvalctl/scans.json ($HOME/.local/state/orvalctl without it), one
// entry per daemon address, replaced whole by each write.

#include <optional>
#include <string>

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "orvald/v1/scan.pb.h"

namespace orvalctl {

struct ScanRecord {
  std::string root;  // absolute
  absl::Time finished;
  std::string fingerprint;  // ReportFingerprint of the report it left
};

// The same text for the same report, whichever process fetched it.
std::string ReportFingerprint(const orvald::v1::FetchScanReportResponse::ScanReport& report);

// The record for the daemon at `addr`; nullopt when there is none or it cannot be read.
std::optional<ScanRecord> LoadScanRecord(const std::string& addr);

// Replaces the record for `addr`, keeping the others.
absl::Status SaveScanRecord(const std::string& addr, const ScanRecord& record);

}  // namespace orvalctl

#endif  // ORVALCTL_SCAN_RECORD_H_

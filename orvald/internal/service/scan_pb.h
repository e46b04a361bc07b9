#ifndef ORVALD_INTERNAL_SERVICE_SCAN_PB_H_
#define ORVALD_INTERNAL_SERVICE_SCAN_PB_H_

// The project scanner's records as wire messages.

#include <optional>

#include "orvald/internal/scanner/scanner.h"
#include "orvald/v1/scan.pb.h"

namespace orvald::service {

// "Ready", "Running", "Finished", "Canceled" to their wire values; any other text is READY.
v1::ScanStatus ToPbScanStatus(const scanner::ScanStatus& status);

v1::ScanStatusStreamEvent ToPbStatusEvent(const scanner::ScanStatusEvent& event);

// Whole seconds of time spent (the fraction dropped); last updates in RFC 3339 in the offset
// the commit recorded ("Z" for UTC), empty when unknown. No report converts to none.
std::optional<v1::FetchScanReportResponse::ScanReport> ToPbScanReport(
    const std::optional<scanner::ScanReport>& report);

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_SCAN_PB_H_

#ifndef ORVALD_INTERNAL_SCANNER_PB_H_
#define ORVALD_INTERNAL_SCANNER_PB_H_

// The scanner's records as wire messages.

#include <optional>

#include "orvald/internal/scanner/scanner.h"
#include "orvald/v1/scan.pb.h"

namespace orvald::scanner {

// "Ready", "Running", "Finished", "Canceled" to their wire values; any other text is READY.
v1::ScanStatus ToPbScanStatus(const ScanStatus& status);

// Whole seconds of time spent (the fraction dropped); last updates in RFC 3339 in the offset
// the commit recorded ("Z" for UTC), empty when unknown. No report converts to none.
std::optional<v1::FetchScanReportResponse::ScanReport> ToPbScanReport(
    const std::optional<ScanReport>& report);

}  // namespace orvald::scanner

#endif  // ORVALD_INTERNAL_SCANNER_PB_H_

#ifndef ORVALD_INTERNAL_BIZ_SCAN_SERVICE_H_
#define ORVALD_INTERNAL_BIZ_SCAN_SERVICE_H_

// ScanService owns the daemon's one project scanner and answers the Scan handlers with it.
// Its state (status, progress, last report) outlives client connections: one client can start
// a scan and another follow it or fetch its report. Thread-safe.

#include <memory>
#include <optional>
#include <stop_token>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "common/context.h"
#include "common/logger.h"
#include "orvald/internal/scanner/scanner.h"

namespace orvald::biz {

class ScanService {
 public:
  ScanService(const common::Logger& logger, std::unique_ptr<scanner::ProjectScanner> scanner);

  // The call's context is not consulted: a scan runs on the scanner's threads.
  absl::Status StartScan(const common::ContextPtr& ctx, const scanner::ScanOptions& options);
  absl::Status CancelScan(const common::ContextPtr& ctx);

  // A status stream that ends with `ctx`, the client's stream context.
  absl::StatusOr<std::unique_ptr<scanner::ScanStatusEvents>> GetScanStatusStreamEventChannel(
      const common::ContextPtr& ctx);

  // No report while there is none (no scan has finished yet, or a scan is running).
  absl::StatusOr<std::optional<scanner::ScanReport>> FetchScanReport(
      const common::ContextPtr& ctx);

 private:
  const common::Logger log_;  // module "internal/biz/scanner"
  const std::unique_ptr<scanner::ProjectScanner> scanner_;
};

// A service over a ParallelProjectScanner built with `logger`, the base logger, and `stop`, the
// daemon's stop: once it is requested the scan is cancelled and its analyses given up.
std::unique_ptr<ScanService> NewScanService(const common::Logger& logger,
                                            std::stop_token stop = {});

}  // namespace orvald::biz

#endif  // ORVALD_INTERNAL_BIZ_SCAN_SERVICE_H_

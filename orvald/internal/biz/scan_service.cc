/*
 * Forwards scan calls to a single scanner that the service owns for its whole life. It adds no
 * locking or scan state of its own, so concurrent calls meet in the scanner. The constructor
 * accepts any ProjectScanner, while NewScanService supplies the parallel one.
 */
#include "orvald/internal/biz/scan_service.h"

#include <utility>

#include "orvald/internal/scanner/parallel_scanner.h"

namespace orvald::biz {

ScanService::ScanService(const common::Logger& logger,
                         std::unique_ptr<scanner::ProjectScanner> scanner)
    : log_(logger.With("module", "internal/biz/scanner")), scanner_(std::move(scanner)) {}

std::unique_ptr<ScanService> NewScanService(const common::Logger& logger,
                                            std::stop_token stop) {
  scanner::ParallelProjectScanner::Options options;
  // Must be set before the options are moved into the scanner below.
  options.lifetime = std::move(stop);
  return std::make_unique<ScanService>(
      logger, std::make_unique<scanner::ParallelProjectScanner>(logger, std::move(options)));
}

absl::Status ScanService::StartScan(const common::ContextPtr&, const scanner::ScanOptions& options) {
  return scanner_->StartScan(options);
}

absl::Status ScanService::CancelScan(const common::ContextPtr&) { return scanner_->StopScan(); }

absl::StatusOr<std::unique_ptr<scanner::ScanStatusEvents>>
ScanService::GetScanStatusStreamEventChannel(const common::ContextPtr& ctx) {
  // The one call that hands `ctx` on, because the stream's life is bound to it.
  return scanner_->ScanStatusEventChannel(ctx);
}

absl::StatusOr<std::optional<scanner::ScanReport>> ScanService::FetchScanReport(
    const common::ContextPtr&) {
  return scanner_->FetchScanReport();
}

}  // namespace orvald::biz

#include "orvald/internal/biz/scan_service.h"

#include <utility>

#include "orvald/internal/scanner/parallel_scanner.h"
#include "orvald/internal/scanner/pb.h"

namespace orvald::biz {

ScanService::ScanService(const common::Logger& logger,
                         std::unique_ptr<scanner::ProjectScanner> scanner)
    : log_(logger.With("module", "internal/biz/scanner")), scanner_(std::move(scanner)) {}

std::unique_ptr<ScanService> NewScanService(const common::Logger& logger) {
  return std::make_unique<ScanService>(logger, scanner::NewParallelProjectScanner(logger));
}

absl::Status ScanService::StartScan(const ContextPtr&, const scanner::ScanOptions& options) {
  return scanner_->StartScan(options);
}

absl::Status ScanService::CancelScan(const ContextPtr&) { return scanner_->StopScan(); }

absl::StatusOr<std::unique_ptr<scanner::ScanStatusEvents>>
ScanService::GetScanStatusStreamEventChannel(const ContextPtr& ctx) {
  return scanner_->ScanStatusEventChannel(ctx);
}

absl::StatusOr<v1::FetchScanReportResponse> ScanService::FetchScanReport(const ContextPtr&) {
  absl::StatusOr<std::optional<scanner::ScanReport>> report = scanner_->FetchScanReport();
  if (!report.ok()) return report.status();
  v1::FetchScanReportResponse response;
  if (std::optional<v1::FetchScanReportResponse::ScanReport> pb =
          scanner::ToPbScanReport(*report)) {
    response.set_report_ready(true);
    *response.mutable_report() = *std::move(pb);
  }
  return response;
}

}  // namespace orvald::biz

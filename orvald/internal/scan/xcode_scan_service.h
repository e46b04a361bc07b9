#ifndef ORVALD_INTERNAL_SCAN_XCODE_SCAN_SERVICE_H_
#define ORVALD_INTERNAL_SCAN_XCODE_SCAN_SERVICE_H_

// XcodeScanService gathers the five kinds of Xcode data in one call. It keeps nothing between
// calls, so concurrent calls are independent.

#include <memory>
#include <vector>

#include "common/logger.h"
#include "orvald/internal/xcode/xcode.h"

namespace orvald::scan {

// The five lists, each in discovery order; a kind that could not be gathered is empty.
struct SyncScanResult {
  std::vector<xcode::ReclaimableItem> device_support;
  std::vector<xcode::ReclaimableItem> simulators;
  std::vector<xcode::ReclaimableItem> derived_data;
  std::vector<xcode::ReclaimableItem> archives;
  std::vector<xcode::ReclaimableItem> cache;
};

class XcodeScanService {
 public:
  // Logs with `logger` plus module "scan/xcode".
  explicit XcodeScanService(const common::Logger& logger);

  // Runs the five fetchers one after another on the calling thread. A fetcher that fails
  // leaves its list empty and logs one error line: "fetch device supports: <cause>",
  // "fetch simulators: ...", "fetch derived data: ...", "fetch archives: ...",
  // "fetch cache: ...". Never fails.
  SyncScanResult SyncScan() const;

 private:
  const common::Logger log_;
};

std::unique_ptr<XcodeScanService> NewXcodeScanService(const common::Logger& logger);

}  // namespace orvald::scan

#endif  // ORVALD_INTERNAL_SCAN_XCODE_SCAN_SERVICE_H_

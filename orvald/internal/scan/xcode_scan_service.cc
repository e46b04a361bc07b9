/*
 * Gathers the reclaimable Xcode data by walking a table that ties each fetch function to its error
 * label and to the list it fills. The fetchers run in table order, which is also the order of the
 * error lines, and the result is returned even if all of them fail.
 */
#include "orvald/internal/scan/xcode_scan_service.h"

#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"

namespace orvald::scan {

namespace {

using Fetcher = absl::StatusOr<std::vector<xcode::ReclaimableItem>> (*)();

}  // namespace

XcodeScanService::XcodeScanService(const common::Logger& logger)
    : log_(logger.With("module", "scan/xcode")) {}

SyncScanResult XcodeScanService::SyncScan() const {
  SyncScanResult result;
  // The pointers aim into `result`, which is declared first and so outlives the table. A new kind
  // needs a row here and a list in SyncScanResult.
  const struct {
    Fetcher fetch;
    const char* what;
    std::vector<xcode::ReclaimableItem>* list;
  } kinds[] = {
      {xcode::FetchDeviceSupports, "fetch device supports", &result.device_support},
      {xcode::FetchSimulators, "fetch simulators", &result.simulators},
      {xcode::FetchDerivedData, "fetch derived data", &result.derived_data},
      {xcode::FetchArchives, "fetch archives", &result.archives},
      {xcode::FetchCache, "fetch cache", &result.cache},
  };
  // One kind that cannot be gathered must not hide the others from the user.
  for (const auto& kind : kinds) {
    absl::StatusOr<std::vector<xcode::ReclaimableItem>> items = kind.fetch();
    if (!items.ok()) {
      // The label goes before the cause, as in "fetch simulators: open ...", because the cause
      // alone may not tell which kind failed.
      log_.Error(absl::StrCat(kind.what, ": ", items.status().message()));
      continue;
    }
    *kind.list = *std::move(items);
  }
  return result;
}

std::unique_ptr<XcodeScanService> NewXcodeScanService(const common::Logger& logger) {
  return std::make_unique<XcodeScanService>(logger);
}

}  // namespace orvald::scan

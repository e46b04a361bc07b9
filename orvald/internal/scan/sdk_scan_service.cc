/*
 * Turns the toolchains and Node.js versions that the sdkvm discovery functions find into one list
 * of items, in discovery order within each manager. Both discoveries log through the service's own
 * logger, so their messages carry its key, and what they leave out is not offered here.
 */
#include "orvald/internal/scan/sdk_scan_service.h"

#include "absl/strings/str_cat.h"
#include "orvald/internal/sdkvm/nvm.h"
#include "orvald/internal/sdkvm/rustup.h"

namespace orvald::scan {

SDKVersionManagerScanService::SDKVersionManagerScanService(const common::Logger& logger)
    : log_(logger.WithMessageKey("scan_sdk_version_manager")) {}

std::vector<SDKReclaimableItem> SDKVersionManagerScanService::Scan() const {
  std::vector<SDKReclaimableItem> items;
  for (const sdkvm::RustToolchain& t : sdkvm::DiscoverRustupToolchains(log_)) {
    // The bare name is kept as the identifier beside the display name: "stable-x86_64" is shown as
    // "Rust Toolchain stable-x86_64". No folder is given, since rustup does the removal.
    items.push_back({
        .name = absl::StrCat("Rust Toolchain ", t.name),
        .reclaim_type = kReclaimTypeVMIntegration,
        .remove_directory = std::nullopt,
        .vm_integration = SDKReclaimWithVMIntegration{kSDKVMTypeRustup, t.name},
        .reclaimable_bytes = t.size_in_bytes,
        .category = "Rust",
    });
  }
  for (const sdkvm::NVMNodeJS& v : sdkvm::DiscoverNVMNodeJS(log_)) {
    items.push_back({
        .name = absl::StrCat("Node.js ", v.name),
        .reclaim_type = kReclaimTypeVMIntegration,
        .remove_directory = std::nullopt,
        .vm_integration = SDKReclaimWithVMIntegration{kSDKVMTypeNVM, v.name},
        .reclaimable_bytes = v.size_in_bytes,
        .category = "Node.js",
    });
  }
  return items;
}

std::unique_ptr<SDKVersionManagerScanService> NewSDKVersionManagerScanService(
    const common::Logger& logger) {
  return std::make_unique<SDKVersionManagerScanService>(logger);
}

}  // namespace orvald::scan

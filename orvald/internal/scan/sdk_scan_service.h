#ifndef ORVALD_INTERNAL_SCAN_SDK_SCAN_SERVICE_H_
#define ORVALD_INTERNAL_SCAN_SDK_SCAN_SERVICE_H_

// SDKVersionManagerScanService offers the SDK versions that version managers installed and
// could uninstall: Rust toolchains (rustup), then Node.js versions (nvm). It keeps nothing
// between calls but the rustup home folder (see sdkvm/rustup.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/logger.h"

namespace orvald::scan {

// How an offered version is reclaimed.
inline constexpr char kReclaimTypeRemoveDirectly[] = "remove-directly";  // delete one folder
inline constexpr char kReclaimTypeVMIntegration[] = "vm-integration";    // ask the manager

// Which manager owns a version.
inline constexpr char kSDKVMTypeRustup[] = "rustup";
inline constexpr char kSDKVMTypeNVM[] = "nvm";

struct SDKReclaimWithRemoveDirectly {
  std::string path;
};

struct SDKReclaimWithVMIntegration {
  std::string sdk_vm_type;        // kSDKVMTypeRustup or kSDKVMTypeNVM
  std::string sdk_vm_identifier;  // the manager's own name: toolchain name or Node.js version
};

struct SDKReclaimableItem {
  std::string name;          // "Rust Toolchain <name>" or "Node.js <version>"
  std::string reclaim_type;  // kReclaimType...
  std::optional<SDKReclaimWithRemoveDirectly> remove_directory;
  std::optional<SDKReclaimWithVMIntegration> vm_integration;
  int64_t reclaimable_bytes = 0;
  std::string category;  // "Rust" or "Node.js"
};

class SDKVersionManagerScanService {
 public:
  // Logs with `logger`, messages under the key "scan_sdk_version_manager".
  explicit SDKVersionManagerScanService(const common::Logger& logger);

  // All Rust toolchains, then all Node.js versions, each "vm-integration" with its manager
  // and identifier. Runs on the calling thread, commands one after another. Never fails.
  std::vector<SDKReclaimableItem> Scan() const;

 private:
  const common::Logger log_;
};

std::unique_ptr<SDKVersionManagerScanService> NewSDKVersionManagerScanService(
    const common::Logger& logger);

}  // namespace orvald::scan

#endif  // ORVALD_INTERNAL_SCAN_SDK_SCAN_SERVICE_H_

#ifndef ORVALD_INTERNAL_SERVICE_RECLAIM_PB_H_
#define ORVALD_INTERNAL_SERVICE_RECLAIM_PB_H_

// The reclaimable items of the Xcode and version-manager discoveries as wire messages.

#include "orvald/internal/scan/sdk_scan_service.h"
#include "orvald/internal/scan/xcode_scan_service.h"
#include "orvald/v1/scan.pb.h"

namespace orvald::service {

// name, path and size as they are.
v1::ReclaimableItem ToPbReclaimableItem(const xcode::ReclaimableItem& item);

// The five lists in order: device support, simulators, derived data, archives, caches.
v1::ScanXcodeResponse ToPbScanXcodeResponse(const scan::SyncScanResult& result);

// "remove-directly" gives RECLAIM_TYPE_REMOVE_DIRECTLY with the path to remove (when the item
// has one), "vm-integration" RECLAIM_TYPE_VM_INTEGRATION with the identifier and the manager
// (rustup, nvm, UNSPECIFIED for any other); any other reclaim type RECLAIM_TYPE_UNSPECIFIED
// and no detail.
v1::SDKVersionManagersReclaimableItem ToPbSDKItem(const scan::SDKReclaimableItem& item);

}  // namespace orvald::service

#endif  // ORVALD_INTERNAL_SERVICE_RECLAIM_PB_H_

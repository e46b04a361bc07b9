/*
 * Copies the results of the Xcode and version-manager scans into protobuf messages. Each function
 * builds a new message from its argument and keeps no state, and an unknown kind of item or
 * manager becomes an UNSPECIFIED value instead of an error.
 */
#include "orvald/internal/service/reclaim_pb.h"

#include <vector>

namespace orvald::service {
namespace {

using SDKItem = v1::SDKVersionManagersReclaimableItem;

void AddAll(const std::vector<xcode::ReclaimableItem>& items,
            google::protobuf::RepeatedPtrField<v1::ReclaimableItem>* out) {
  // Add() appends an empty message and returns it to be filled, so the order of the items is kept.
  for (const xcode::ReclaimableItem& item : items) *out->Add() = ToPbReclaimableItem(item);
}

// The names must match exactly; a further manager needs a line here, or its items go out as
// UNSPECIFIED.
SDKItem::SDKVMIntegration ToPbSDKVM(const std::string& manager) {
  if (manager == scan::kSDKVMTypeRustup) return SDKItem::SDK_VM_INTEGRATION_RUSTUP;
  if (manager == scan::kSDKVMTypeNVM) return SDKItem::SDK_VM_INTEGRATION_NVM;
  return SDKItem::SDK_VM_INTEGRATION_UNSPECIFIED;
}

}  // namespace

v1::ReclaimableItem ToPbReclaimableItem(const xcode::ReclaimableItem& item) {
  v1::ReclaimableItem pb;
  pb.set_name(item.name);
  pb.set_path(item.path);
  pb.set_reclaimable_bytes(item.size_in_bytes);
  return pb;
}

v1::ScanXcodeResponse ToPbScanXcodeResponse(const scan::SyncScanResult& result) {
  v1::ScanXcodeResponse pb;
  AddAll(result.device_support, pb.mutable_device_supports());
  AddAll(result.simulators, pb.mutable_simulators());
  AddAll(result.derived_data, pb.mutable_derived_data());
  AddAll(result.archives, pb.mutable_archives());
  AddAll(result.cache, pb.mutable_xcode_caches());
  return pb;
}

SDKItem ToPbSDKItem(const scan::SDKReclaimableItem& item) {
  SDKItem pb;
  pb.set_name(item.name);
  pb.set_reclaimable_bytes(item.reclaimable_bytes);
  pb.set_category(item.category);
  // The type string decides which detail is copied, not which optional is filled. An item carrying
  // both sends only the one that fits its type.
  if (item.reclaim_type == scan::kReclaimTypeRemoveDirectly) {
    pb.set_reclaim_type(SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY);
    // The mutable accessor alone would mark the detail as present, so it is reached only when
    // there is one; the type is sent either way.
    if (item.remove_directory.has_value()) {
      pb.mutable_reclaim_with_removing_directly()->set_path_to_remove(
          item.remove_directory->path);
    }
  } else if (item.reclaim_type == scan::kReclaimTypeVMIntegration) {
    pb.set_reclaim_type(SDKItem::RECLAIM_TYPE_VM_INTEGRATION);
    if (item.vm_integration.has_value()) {
      SDKItem::ReclaimWithSDKVMIntegration* vm = pb.mutable_reclaim_with_sdk_vm_integration();
      vm->set_sdk_identifier(item.vm_integration->sdk_vm_identifier);
      vm->set_sdk_vm_integration(ToPbSDKVM(item.vm_integration->sdk_vm_type));
    }
  }
  return pb;
}

}  // namespace orvald::service

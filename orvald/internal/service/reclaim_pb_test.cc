/*
 * Checks the conversion of scan results into wire messages with hand-made values, without scanning
 * anything. The first test follows the Xcode lists into their fields, the second runs a table of
 * items through ToPbSDKItem.
 */
#include "orvald/internal/service/reclaim_pb.h"

#include <vector>

#include "gtest/gtest.h"

namespace orvald::service {
namespace {

using SDKItem = v1::SDKVersionManagersReclaimableItem;

// Sizes run from 1 to 6 and each path occurs once, so an item that lands in the wrong list is
// noticed. The two simulators show that order within a list is kept.
TEST(ReclaimPbTest, XcodeListsGoToTheirFieldsInOrder) {
  scan::SyncScanResult result;
  result.device_support = {{"17.2", "/h/ds/17.2", 1}};
  result.simulators = {{"Phone (Sim.17.2)", "/h/dev/A", 2}, {"Pad (Sim.17.2)", "/h/dev/B", 3}};
  result.derived_data = {{"App", "/h/dd/App", 4}};
  result.archives = {{"2026", "/h/ar/2026", 5}};
  result.cache = {{"sim", "/h/dyld/23A/sim", 6}};
  const v1::ScanXcodeResponse pb = ToPbScanXcodeResponse(result);
  // The size checks stop the test before an element that isn't there is read.
  ASSERT_EQ(pb.device_supports_size(), 1);
  EXPECT_EQ(pb.device_supports(0).path(), "/h/ds/17.2");
  ASSERT_EQ(pb.simulators_size(), 2);
  EXPECT_EQ(pb.simulators(0).name(), "Phone (Sim.17.2)");
  EXPECT_EQ(pb.simulators(1).reclaimable_bytes(), 3);
  ASSERT_EQ(pb.derived_data_size(), 1);
  EXPECT_EQ(pb.derived_data(0).reclaimable_bytes(), 4);
  ASSERT_EQ(pb.archives_size(), 1);
  EXPECT_EQ(pb.archives(0).name(), "2026");
  ASSERT_EQ(pb.xcode_caches_size(), 1);
  EXPECT_EQ(pb.xcode_caches(0).path(), "/h/dyld/23A/sim");
}

TEST(ReclaimPbTest, SdkItemsMapTheirReclaimTypeAndManager) {
  // One item and what its message must hold; has_vm and has_path say which detail may be present.
  struct Case {
    scan::SDKReclaimableItem item;
    SDKItem::SDKVersionManagersReclaimType type;
    bool has_vm;
    SDKItem::SDKVMIntegration manager;
    bool has_path;
  };
  // The cases cover both known managers, an unknown one, direct removal and an unknown reclaim
  // type. "Odd" carries both details, yet neither may reach the message because its type matches
  // no branch.
  const std::vector<Case> cases = {
      {{"Rust Toolchain stable", scan::kReclaimTypeVMIntegration, std::nullopt,
        scan::SDKReclaimWithVMIntegration{scan::kSDKVMTypeRustup, "stable"}, 10, "Rust"},
       SDKItem::RECLAIM_TYPE_VM_INTEGRATION, true, SDKItem::SDK_VM_INTEGRATION_RUSTUP, false},
      {{"Node.js v18", scan::kReclaimTypeVMIntegration, std::nullopt,
        scan::SDKReclaimWithVMIntegration{scan::kSDKVMTypeNVM, "v18"}, 20, "Node.js"},
       SDKItem::RECLAIM_TYPE_VM_INTEGRATION, true, SDKItem::SDK_VM_INTEGRATION_NVM, false},
      {{"Other", scan::kReclaimTypeVMIntegration, std::nullopt,
        scan::SDKReclaimWithVMIntegration{"sdkman", "x"}, 0, ""},
       SDKItem::RECLAIM_TYPE_VM_INTEGRATION, true, SDKItem::SDK_VM_INTEGRATION_UNSPECIFIED, false},
      {{"Folder", scan::kReclaimTypeRemoveDirectly, scan::SDKReclaimWithRemoveDirectly{"/opt/x"},
        std::nullopt, 30, "Rust"},
       SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY, false, SDKItem::SDK_VM_INTEGRATION_UNSPECIFIED, true},
      {{"Odd", "something-else", scan::SDKReclaimWithRemoveDirectly{"/opt/y"},
        scan::SDKReclaimWithVMIntegration{scan::kSDKVMTypeNVM, "v1"}, 40, "Node.js"},
       SDKItem::RECLAIM_TYPE_UNSPECIFIED, false, SDKItem::SDK_VM_INTEGRATION_UNSPECIFIED, false},
  };
  for (const Case& c : cases) {
    const SDKItem pb = ToPbSDKItem(c.item);
    EXPECT_EQ(pb.name(), c.item.name);
    EXPECT_EQ(pb.reclaimable_bytes(), c.item.reclaimable_bytes) << c.item.name;
    EXPECT_EQ(pb.category(), c.item.category) << c.item.name;
    EXPECT_EQ(pb.reclaim_type(), c.type) << c.item.name;
    EXPECT_EQ(pb.has_reclaim_with_sdk_vm_integration(), c.has_vm) << c.item.name;
    // Needs no has_vm guard: reading an absent submessage gives its default instance, whose
    // manager is UNSPECIFIED.
    EXPECT_EQ(pb.reclaim_with_sdk_vm_integration().sdk_vm_integration(), c.manager) << c.item.name;
    EXPECT_EQ(pb.has_reclaim_with_removing_directly(), c.has_path) << c.item.name;
    if (c.has_vm) {
      // The optional is opened only where the table promises a value; "Folder" has none.
      EXPECT_EQ(pb.reclaim_with_sdk_vm_integration().sdk_identifier(),
                c.item.vm_integration->sdk_vm_identifier);
    }
    if (c.has_path) {
      // "Folder" is the only case with has_path, so its path can stand here as a literal.
      EXPECT_EQ(pb.reclaim_with_removing_directly().path_to_remove(), "/opt/x");
    }
  }
}

}  // namespace
}  // namespace orvald::service

/*
 * Merges by copying the SMC side and then writing the HID side over it, one level down for groups.
 */
#include "kelvix/output/assemble.h"

namespace kelvix::output {

SensorMap MergeGroup(const SensorMap& smc, const SensorMap& hid) {
  SensorMap merged = smc;
  for (const auto& [name, sensor] : hid) merged[name] = sensor;
  return merged;
}

GroupMap MergeAll(const GroupMap& smc, const GroupMap& hid) {
  GroupMap merged = smc;
  // For a group only HID has, merged[group] starts as an empty map, so the result is just the HID
  // sensors.
  for (const auto& [group, sensors] : hid) merged[group] = MergeGroup(merged[group], sensors);
  return merged;
}

}  // namespace kelvix::output

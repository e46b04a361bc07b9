#ifndef KELVIX_OUTPUT_ASSEMBLE_H_
#define KELVIX_OUTPUT_ASSEMBLE_H_

// Putting the SMC and HID readers' maps together. The results are copies: they share nothing
// with the maps given.

#include "kelvix/sensor_map.h"

namespace kelvix::output {

// The SMC sensors, then the HID sensors; an HID sensor replaces an SMC sensor of the same name.
SensorMap MergeGroup(const SensorMap& smc, const SensorMap& hid);

// The SMC groups, with each HID group merged into the SMC group of the same name as
// MergeGroup does, or added when the SMC side has no such group.
GroupMap MergeAll(const GroupMap& smc, const GroupMap& hid);

}  // namespace kelvix::output

#endif  // KELVIX_OUTPUT_ASSEMBLE_H_

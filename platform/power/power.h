#ifndef PLATFORM_POWER_POWER_H_
#define PLATFORM_POWER_POWER_H_

// The machine's battery, as Linux's power-supply class describes it under
// <sys>/class/power_supply: one folder per supply, one value per file. The root of the tree
// is a constructor argument ("/sys" on a running system) so that tests can feed fixture trees.
// Reads the files on every call and keeps nothing; thread-safe.

#include <cstdint>
#include <optional>
#include <string>

#include "absl/status/statusor.h"

namespace platform::power {

struct Battery {
  std::string name;  // the supply's folder name, e.g. "BAT0"
  // "capacity": the charge now, in percent of full; absent when the driver gives none.
  std::optional<int64_t> level_percent;
  // The capacity when full and as designed, in mAh: charge_full and charge_full_design (µAh)
  // divided by 1,000, or else energy_full and energy_full_design (µWh) divided by
  // voltage_min_design (µV), times 1,000. 0 when the driver gives neither; never negative, and
  // capped at 10^12.
  int64_t full_mah = 0;
  int64_t design_mah = 0;
  int64_t cycle_count = 0;  // 0 when "cycle_count" is absent
};

class PowerSupplies {
 public:
  explicit PowerSupplies(std::string sys_root);

  // The first supply, in byte order of the folder names, whose "type" is "Battery" and whose
  // "present" is not "0" (a supply without "present" counts as present); nothing when there
  // is none, also when the class folder itself is absent. A value that does not parse fails
  // the call, naming the file: `parse <file> "<text>": not a decimal integer`; so does a file
  // that exists but cannot be read (the read's error).
  absl::StatusOr<std::optional<Battery>> FirstBattery() const;

 private:
  std::string class_dir_;
};

}  // namespace platform::power

#endif  // PLATFORM_POWER_POWER_H_

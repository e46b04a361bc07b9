#ifndef KELVIX_SMC_READERS_H_
#define KELVIX_SMC_READERS_H_

// The SMC sensor groups: each reader opens its own connection to the "AppleSMC" service, reads
// every key of its catalogue, keeps the plausible values and closes the connection. When the
// connection cannot be opened, a reader gives OpenSmc's error (see generic.h).

#include "absl/status/statusor.h"
#include "kelvix/sensor_map.h"

namespace kelvix::smc {

absl::StatusOr<SensorMap> GetTemperature();  // "°C", the temperature catalogue
absl::StatusOr<SensorMap> GetPower();        // "W", the power catalogue
absl::StatusOr<SensorMap> GetVoltage();      // "V", the voltage catalogue
absl::StatusOr<SensorMap> GetCurrent();      // "A", the current catalogue
absl::StatusOr<SensorMap> GetFans();         // "Fan Count" and the speeds of each fan
absl::StatusOr<SensorMap> GetBattery();      // "Battery Count", "Battery Info", "Battery Power"

// The six groups "Battery", "Current", "Fans", "Temperature", "Power", "Voltage", read in that
// order, each with its own connection; the first error ends the reading.
absl::StatusOr<GroupMap> GetAll();

}  // namespace kelvix::smc

#endif  // KELVIX_SMC_READERS_H_

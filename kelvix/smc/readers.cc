/*
 * Implements the six group readers and the one that runs them all. Temperature, power, voltage and
 * current differ in just unit and catalogue and go through getGeneric. Fans and battery do their
 * own reading, because fan keys depend on a count read first and battery values are numbers and a
 * flag instead of text with a unit. In those two, a count or flag that cannot be read becomes a
 * zero value, not an error.
 */
#include "kelvix/smc/readers.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "absl/status/statusor.h"
#include "absl/strings/str_replace.h"
#include "kelvix/smc/catalogue.h"
#include "kelvix/smc/generic.h"
#include "kelvix/smcio/smcio.h"

namespace kelvix::smc {

absl::StatusOr<SensorMap> GetTemperature() {
  return getGeneric("Temperature", "°C", AppleTemp);
}
absl::StatusOr<SensorMap> GetPower() { return getGeneric("Power", "W", ApplePower); }
absl::StatusOr<SensorMap> GetVoltage() { return getGeneric("Voltage", "V", AppleVoltage); }
absl::StatusOr<SensorMap> GetCurrent() { return getGeneric("Current", "A", AppleCurrent); }

absl::StatusOr<SensorMap> GetFans() {
  const absl::StatusOr<smcio::io_connect_t> opened = OpenSmc();
  if (!opened.ok()) return opened.status();
  const smcio::io_connect_t connection = *opened;
  SensorMap map;
  smcio::Uint32Reading count = smcio::getKeyUint32(connection, "FNum");
  // A failed read is reset to zero with an empty type: "Fan Count" is still listed, and the loop
  // below does not run.
  if (!count.error.ok()) count = {};
  map["Fan Count"] = Sensor{"FNum", static_cast<double>(count.value), count.type};
  for (uint32_t i = 0; i < count.value; ++i) {
    std::string index = std::to_string(i);
    // Keys number fans from 0 and names from 1, so "F0Ac" is shown as "Fan 1 Current Speed".
    std::string number = std::to_string(static_cast<uint64_t>(i) + 1);
    for (const CatalogueRow& row : AppleFans) {
      std::string key = absl::StrReplaceAll(row.key, {{"%d", index}});
      smcio::Float32Reading reading = smcio::getKeyFloat32(connection, key);
      // A fan standing still reads 0 and gets no speed entry, though it remains part of "Fan
      // Count".
      if (!Plausible(reading)) continue;
      char speed[64];
      // Width 4 lines up common speeds: 800 becomes " 800 rpm" with a leading blank. The sign is
      // dropped, so -2000 shows as "2000 rpm".
      std::snprintf(speed, sizeof(speed), "%4.0f rpm",
                    std::fabs(static_cast<double>(reading.value)));
      map[absl::StrReplaceAll(row.description, {{"%d", number}})] =
          Sensor{key, std::string(speed), reading.type};
    }
  }
  smcio::SMCClose(connection);
  return map;
}

absl::StatusOr<SensorMap> GetBattery() {
  const absl::StatusOr<smcio::io_connect_t> opened = OpenSmc();
  if (!opened.ok()) return opened.status();
  const smcio::io_connect_t connection = *opened;
  smcio::Uint32Reading count = smcio::getKeyUint32(connection, "BNum");
  if (!count.error.ok()) count = {};
  smcio::Uint32Reading info = smcio::getKeyUint32(connection, "BSIn");
  if (!info.error.ok()) info = {};
  smcio::BoolReading power = smcio::getKeyBool(connection, "BATP");
  if (!power.error.ok()) power = {};
  smcio::SMCClose(connection);
  // These values skip Plausible, so a count of 0 or a false flag is still shown and all three
  // entries are present.
  return SensorMap{
      {"Battery Count", Sensor{"BNum", static_cast<double>(count.value), count.type}},
      {"Battery Info", Sensor{"BSIn", static_cast<double>(info.value), info.type}},
      {"Battery Power", Sensor{"BATP", power.value, power.type}},
  };
}

absl::StatusOr<GroupMap> GetAll() {
  using Reader = absl::StatusOr<SensorMap> (*)();
  // This order governs reading alone; the resulting map sorts by name, which puts "Power" before
  // "Temperature".
  static constexpr std::pair<const char*, Reader> kGroups[] = {
      {"Battery", GetBattery}, {"Current", GetCurrent}, {"Fans", GetFans},
      {"Temperature", GetTemperature}, {"Power", GetPower}, {"Voltage", GetVoltage},
  };
  GroupMap groups;
  for (const auto& [name, read] : kGroups) {
    absl::StatusOr<SensorMap> group = read();
    // Groups already read are discarded here, so the caller gets six groups or an error, not a
    // partial result.
    if (!group.ok()) return group.status();
    groups[name] = *std::move(group);
  }
  return groups;
}

}  // namespace kelvix::smc

#include "kelvix/smc/readers.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "absl/strings/str_replace.h"
#include "kelvix/smc/catalogue.h"
#include "kelvix/smc/generic.h"
#include "kelvix/smcio/smcio.h"

namespace kelvix::smc {

SensorMap GetTemperature() { return getGeneric("Temperature", "°C", AppleTemp); }
SensorMap GetPower() { return getGeneric("Power", "W", ApplePower); }
SensorMap GetVoltage() { return getGeneric("Voltage", "V", AppleVoltage); }
SensorMap GetCurrent() { return getGeneric("Current", "A", AppleCurrent); }

SensorMap GetFans() {
  SensorMap map;
  smcio::io_connect_t connection = OpenOrExit();
  smcio::Uint32Reading count = smcio::getKeyUint32(connection, "FNum");
  if (!count.error.ok()) count = {};
  map["Fan Count"] = Sensor{"FNum", static_cast<double>(count.value), count.type};
  for (uint32_t i = 0; i < count.value; ++i) {
    std::string index = std::to_string(i);
    std::string number = std::to_string(static_cast<uint64_t>(i) + 1);
    for (const CatalogueRow& row : AppleFans) {
      std::string key = absl::StrReplaceAll(row.key, {{"%d", index}});
      smcio::Float32Reading reading = smcio::getKeyFloat32(connection, key);
      if (!Plausible(reading)) continue;
      char speed[64];
      std::snprintf(speed, sizeof(speed), "%4.0f rpm",
                    std::fabs(static_cast<double>(reading.value)));
      map[absl::StrReplaceAll(row.description, {{"%d", number}})] =
          Sensor{key, std::string(speed), reading.type};
    }
  }
  smcio::SMCClose(connection);
  return map;
}

SensorMap GetBattery() {
  smcio::io_connect_t connection = OpenOrExit();
  smcio::Uint32Reading count = smcio::getKeyUint32(connection, "BNum");
  if (!count.error.ok()) count = {};
  smcio::Uint32Reading info = smcio::getKeyUint32(connection, "BSIn");
  if (!info.error.ok()) info = {};
  smcio::BoolReading power = smcio::getKeyBool(connection, "BATP");
  if (!power.error.ok()) power = {};
  smcio::SMCClose(connection);
  return SensorMap{
      {"Battery Count", Sensor{"BNum", static_cast<double>(count.value), count.type}},
      {"Battery Info", Sensor{"BSIn", static_cast<double>(info.value), info.type}},
      {"Battery Power", Sensor{"BATP", power.value, power.type}},
  };
}

GroupMap GetAll() {
  GroupMap groups;
  groups["Battery"] = GetBattery();
  groups["Current"] = GetCurrent();
  groups["Fans"] = GetFans();
  groups["Temperature"] = GetTemperature();
  groups["Power"] = GetPower();
  groups["Voltage"] = GetVoltage();
  return groups;
}

}  // namespace kelvix::smc

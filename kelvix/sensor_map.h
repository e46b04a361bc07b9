#ifndef KELVIX_SENSOR_MAP_H_
#define KELVIX_SENSOR_MAP_H_

// The sensor maps the readers fill and the output formats print.

#include <map>
#include <string>
#include <variant>

namespace kelvix {

// A value as a reader gives it: a text such as "45.2 °C" or " 800 rpm", a number (counts,
// battery numbers) or a flag (battery power).
using SensorValue = std::variant<std::string, double, bool>;

struct Sensor {
  std::string key;  // the SMC key read; empty for HID sensors
  SensorValue value;
  std::string type;  // the key's type text ("sp78", "flt"), "hid" for HID sensors, or empty
};

// Sensor name (the description or HID product name) to its entry, in byte order of names.
using SensorMap = std::map<std::string, Sensor>;

// Group name ("Battery", "Current", "Fans", "Power", "Temperature", "Voltage") to its map.
using GroupMap = std::map<std::string, SensorMap>;

}  // namespace kelvix

#endif  // KELVIX_SENSOR_MAP_H_

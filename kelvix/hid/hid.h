#ifndef KELVIX_HID_HID_H_
#define KELVIX_HID_HID_H_

// The HID event system's sensors: temperature, current and voltage services. A platform-facing
// layer writes one "name:value" line per matched service; the parsing layer turns that text
// into a sensor map ("key" empty, "type" "hid", value "%.2f <unit>"). With no matching service
// every reader gives an empty map.

#include <string>

#include "kelvix/sensor_map.h"

namespace kelvix::hid {

// The sensor text of each kind: "%s:%lf\n" per service, in service order; empty when no
// service matches. Newly allocated with malloc; the caller frees it.
char* getCurrents();
char* getVoltages();
char* getThermals();

// Parses a sensor text into a sensor map with `unit` ("A", "V", "°C").
SensorMap ParseSensorText(const std::string& unit, const char* text);

SensorMap GetCurrent();
SensorMap GetVoltage();
SensorMap GetTemperature();

// "Current", "Temperature" and "Voltage".
GroupMap GetAll();

}  // namespace kelvix::hid

#endif  // KELVIX_HID_HID_H_

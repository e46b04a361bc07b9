#include "kelvix/hid/hid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/iokit/hid_client.h"

namespace kelvix::hid {
namespace {

using iokit::HidClient;
using iokit::HidSensorKind;

// One "name:value" line per service, each reading divided by `scale` (power readings come in
// milliamperes or millivolts). Names and values are paired by position; a name without a value
// at its position gets no line.
char* SensorText(const HidSensorKind& kind, double scale) {
  const HidClient client(kind);
  const std::vector<std::string> names = client.ProductNames();
  const std::vector<double> values = client.Readings();
  std::string text;
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    char value[512];
    std::snprintf(value, sizeof value, ":%lf\n", values[i] / scale);
    text += names[i];
    text += value;
  }
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

SensorMap Read(char* (*text_of_kind)(), const std::string& unit) {
  char* text = text_of_kind();
  SensorMap map = ParseSensorText(unit, text);
  std::free(text);
  return map;
}

}  // namespace

char* getCurrents() { return SensorText(iokit::kHidCurrent, 1000.0); }
char* getVoltages() { return SensorText(iokit::kHidVoltage, 1000.0); }
char* getThermals() { return SensorText(iokit::kHidTemperature, 1.0); }

SensorMap GetCurrent() { return Read(getCurrents, "A"); }
SensorMap GetVoltage() { return Read(getVoltages, "V"); }
SensorMap GetTemperature() { return Read(getThermals, "°C"); }

GroupMap GetAll() {
  GroupMap groups;
  groups["Current"] = GetCurrent();
  groups["Temperature"] = GetTemperature();
  groups["Voltage"] = GetVoltage();
  return groups;
}

}  // namespace kelvix::hid

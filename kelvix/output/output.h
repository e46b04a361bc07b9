#ifndef KELVIX_OUTPUT_OUTPUT_H_
#define KELVIX_OUTPUT_OUTPUT_H_

// The printed forms of the sensor groups: a coloured table, a plain table, JSON and InfluxDB
// line protocol. One operation per command; each prints the groups it is given to the stream
// the output was made with, and nothing at all for a group without sensors (except JSON,
// which prints "{}").

#include <memory>
#include <ostream>
#include <string>

#include "kelvix/sensor_map.h"

namespace kelvix::output {

class Output {
 public:
  virtual ~Output() = default;

  // Every group, in the order the kind fixes (JSON: byte order of the names; tables and
  // InfluxDB: natural order).
  virtual void All(const GroupMap& groups) = 0;

  void Battery(const SensorMap& sensors) { Group("Battery", sensors); }
  void Current(const SensorMap& sensors) { Group("Current", sensors); }
  void Fans(const SensorMap& sensors) { Group("Fans", sensors); }
  void Power(const SensorMap& sensors) { Group("Power", sensors); }
  void Temperature(const SensorMap& sensors) { Group("Temperature", sensors); }
  void Voltage(const SensorMap& sensors) { Group("Voltage", sensors); }

 protected:
  // Prints one group; `name` is its title (tables) or sensortype tag (InfluxDB).
  virtual void Group(const std::string& name, const SensorMap& sensors) = 0;
};

// "json": JSON; "table": the coloured table; "influx": InfluxDB lines; any other text
// (including "ascii") the plain table. Writes to `out`, which must outlive the result.
std::unique_ptr<Output> OutputFactory(const std::string& kind, std::ostream& out);

}  // namespace kelvix::output

#endif  // KELVIX_OUTPUT_OUTPUT_H_

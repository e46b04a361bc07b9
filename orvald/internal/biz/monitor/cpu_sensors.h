#ifndef ORVALD_INTERNAL_BIZ_MONITOR_CPU_SENSORS_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_CPU_SENSORS_H_

// Which of the sensor tool's readings stand for the CPU. The rules, tried in this order, the
// first that finds a sensor deciding:
//
//   1. every name holding "tdie" (lower case)
//   2. "k10temp Tdie" and "zenpower Tdie": AMD's die temperature
//   3. "k10temp Tctl" and "zenpower Tctl": AMD's control temperature (offset on some parts)
//   4. every "coretemp Package id N": Intel's packages
//   5. every name starting "cpu_thermal": the ARM boards' CPU zone
//
// A sensor's name is its chip's name, a blank and its channel's label, as the tool reports it.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvald::monitor {

struct CpuTemperature {
  double celsius = 0;                // the mean of the sensors'
  std::vector<std::string> sensors;  // the names used, in byte order
};

// The CPU's temperature among `readings` (name -> degrees Celsius); nothing when no rule finds
// a sensor.
std::optional<CpuTemperature> CpuTemperatureOf(const std::map<std::string, double>& readings);

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_CPU_SENSORS_H_

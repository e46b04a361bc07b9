#ifndef KELVIX_OUTPUT_VALUE_TEXT_H_
#define KELVIX_OUTPUT_VALUE_TEXT_H_

// Texts of sensor values shared by the output kinds.

#include <string>
#include <string_view>

#include "kelvix/sensor_map.h"

namespace kelvix::output {

// A value's default text: texts as they are, flags "true"/"false", numbers in the shortest
// form that reads back the same, with an exponent below 1e-4 and from 1e6 on ("1200",
// "45.2", "1e+06"). Tables and InfluxDB lines show values this way.
std::string ValueText(const SensorValue& value);

// A number in JSON: the shortest form that reads back the same, with an exponent only below
// 1e-6 and from 1e21 on ("45", "45.25", "1e+21", "1e-7").
std::string JsonNumber(double value);

// The number of columns `text` (UTF-8) takes on a terminal: one per character.
size_t DisplayWidth(std::string_view text);

// ASCII letters lowered; other bytes kept.
std::string AsciiLower(std::string_view text);

}  // namespace kelvix::output

#endif  // KELVIX_OUTPUT_VALUE_TEXT_H_

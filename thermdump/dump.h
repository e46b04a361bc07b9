#ifndef THERMDUMP_DUMP_H_
#define THERMDUMP_DUMP_H_

// thermdump's table rows: the HID temperature sensors' names (read with iokit::HidClient) as
// the header, their readings as the lines below it.

#include <cstdio>
#include <string>
#include <vector>

namespace thermdump {

// Each name followed by ", " (no line feed).
void dumpNames(FILE* out, const std::vector<std::string>& names);

// Each value with one decimal followed by ", " (no line feed).
void dumpValues(FILE* out, const std::vector<double>& values);

}  // namespace thermdump

#endif  // THERMDUMP_DUMP_H_

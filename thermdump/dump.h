#ifndef THERMDUMP_DUMP_H_
#define THERMDUMP_DUMP_H_

// The pieces of thermdump: read the HID temperature sensors' names and readings through the
// event system, and print them as the rows of a running table.
//
// Names and readings are read through separate event system clients; the i-th reading belongs
// to the i-th name as long as the set of sensors does not change between the two reads.
// Every call gives back everything it took from the event system, so a reader called twice a
// second for days keeps a flat memory profile.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/iokit/iokit.h"

namespace thermdump {

// The temperature sensors: usage page 0xff00, usage 5.
inline constexpr int32_t kTemperatureUsagePage = 0xff00;
inline constexpr int32_t kTemperatureUsage = 5;

// Criteria for the event system: "PrimaryUsagePage" and "PrimaryUsage" as 32-bit numbers;
// null when the event system cannot make them. The caller releases a result that is not null
// with CFRelease.
iokit::CFMutableDictionaryRef matching(int32_t usage_page, int32_t usage);

// The "Product" of each matched service in service order; "noname" for a service without one
// (or whose name cannot be copied). Null criteria match nothing.
std::vector<std::string> getProductNames(iokit::CFDictionaryRef criteria);

// Field 0xf0000 of each matched service's temperature event, in service order; 0 for a
// service that gives no event now. Null criteria match nothing.
std::vector<double> getThermalValues(iokit::CFDictionaryRef criteria);

// Each name followed by ", " (no line feed).
void dumpNames(FILE* out, const std::vector<std::string>& names);

// Each value with one decimal followed by ", " (no line feed).
void dumpValues(FILE* out, const std::vector<double>& values);

}  // namespace thermdump

#endif  // THERMDUMP_DUMP_H_

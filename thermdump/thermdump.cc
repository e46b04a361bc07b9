// thermdump: prints the HID temperature sensors as a running table, a header line of names
// and then a line of readings every half second, until a signal ends it.

#include <unistd.h>

#include <cstdio>

#include "platform/iokit/iokit.h"
#include "thermdump/dump.h"

int main() {
  iokit::CFMutableDictionaryRef criteria =
      thermdump::matching(thermdump::kTemperatureUsagePage, thermdump::kTemperatureUsage);
  thermdump::dumpNames(stdout, thermdump::getProductNames(criteria));
  std::fputc('\n', stdout);
  std::fflush(stdout);
  for (;;) {
    thermdump::dumpValues(stdout, thermdump::getThermalValues(criteria));
    std::fputc('\n', stdout);
    std::fflush(stdout);
    usleep(500000);
  }
}

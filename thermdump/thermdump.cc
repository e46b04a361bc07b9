// thermdump: prints the HID temperature sensors as a running table, a header line of names
// and then a line of readings every half second, until a signal ends it.

#include <unistd.h>

#include <cstdio>

#include "platform/iokit/hid_client.h"
#include "thermdump/dump.h"

int main() {
  const iokit::HidClient sensors(iokit::kHidTemperature);
  thermdump::dumpNames(stdout, sensors.ProductNames());
  std::fputc('\n', stdout);
  std::fflush(stdout);
  for (;;) {
    thermdump::dumpValues(stdout, sensors.Readings());
    std::fputc('\n', stdout);
    std::fflush(stdout);
    usleep(500000);
  }
}

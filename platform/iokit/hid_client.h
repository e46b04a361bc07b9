#ifndef PLATFORM_IOKIT_HID_CLIENT_H_
#define PLATFORM_IOKIT_HID_CLIENT_H_

// The HID event system's sensors of one kind, as the sensor tools read them: the product name
// and the current reading of every matching service. Written against the public calls of
// iokit.h only, so it holds on the platform as on our stand-in.
//
// Names and readings are read through separate event system clients; the i-th reading belongs
// to the i-th name as long as the set of sensors does not change between the two reads. Every
// call gives back everything it took from the event system, so a reader called twice a second
// for days keeps a flat memory profile.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/iokit/iokit.h"

namespace iokit {

// Which services match and which event holds their reading.
struct HidSensorKind {
  int32_t usage_page;
  int32_t usage;
  IOHIDEventType event_type;
};

inline constexpr HidSensorKind kHidTemperature{0xff00, 5, kIOHIDEventTypeTemperature};
inline constexpr HidSensorKind kHidCurrent{0xff08, 2, kIOHIDEventTypePower};
inline constexpr HidSensorKind kHidVoltage{0xff08, 3, kIOHIDEventTypePower};

class HidClient {
 public:
  // Holds the criteria "PrimaryUsagePage" and "PrimaryUsage" of `kind` as 32-bit numbers. When
  // the event system cannot make them the client matches nothing: criteria missing a usage
  // would widen the match to every sensor.
  explicit HidClient(const HidSensorKind& kind);
  ~HidClient();
  HidClient(const HidClient&) = delete;
  HidClient& operator=(const HidClient&) = delete;

  // The "Product" of each matched service in service order; "noname" for a service without one
  // (or whose name cannot be copied).
  std::vector<std::string> ProductNames() const;

  // The base field of each matched service's event, in service order; 0 for a service that
  // gives no event now.
  std::vector<double> Readings() const;

 private:
  const IOHIDEventType event_type_;
  CFMutableDictionaryRef criteria_;  // null: matches nothing
};

}  // namespace iokit

#endif  // PLATFORM_IOKIT_HID_CLIENT_H_

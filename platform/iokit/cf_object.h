#ifndef PLATFORM_IOKIT_CF_OBJECT_H_
#define PLATFORM_IOKIT_CF_OBJECT_H_

// Internal: the reference-counted objects behind CFTypeRef and the HID refs. Callers outside
// platform/iokit see only the opaque pointers of iokit.h.
//
// Every object starts with one reference (the creator's) and is deleted when CFRelease drops
// the last one. Construction and destruction move the live-object counter that
// testing::LiveObjects() reports, so a leak in any caller shows up as a counter that does not
// come back.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/iokit/iokit.h"

namespace iokit {

struct CFObject {
  enum class Kind { kString, kNumber, kDictionary, kArray, kHIDClient, kHIDService, kHIDEvent };

  explicit CFObject(Kind k);
  virtual ~CFObject();
  CFObject(const CFObject&) = delete;
  CFObject& operator=(const CFObject&) = delete;

  const Kind kind;
  // Mutable so that the const refs of the API can be retained and released.
  mutable std::atomic<int64_t> refs{1};
};

namespace internal {

// The object as a T when it is one, else null.
template <class T>
const T* As(const void* object) {
  const auto* o = static_cast<const CFObject*>(object);
  return o != nullptr && o->kind == T::kKind ? static_cast<const T*>(o) : nullptr;
}

// Valid UTF-8 only (CFStringCreateWithCString checks).
struct String final : CFObject {
  static constexpr Kind kKind = Kind::kString;
  String(std::string t, CFIndex length)
      : CFObject(kKind), text(std::move(t)), utf16_length(length) {}
  const std::string text;
  const CFIndex utf16_length;  // what CFStringGetLength answers
};

struct Number final : CFObject {
  static constexpr Kind kKind = Kind::kNumber;
  explicit Number(int64_t v) : CFObject(kKind), is_integer(true), integer(v) {}
  explicit Number(double v) : CFObject(kKind), is_integer(false), real(v) {}
  const bool is_integer;
  const int64_t integer = 0;
  const double real = 0;
};

// Keys and values are retained; keys compare by content (see SameKey in cf.cc).
struct Dictionary final : CFObject {
  static constexpr Kind kKind = Kind::kDictionary;
  Dictionary() : CFObject(kKind) {}
  ~Dictionary() override;
  std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
};

// Elements are retained.
struct Array final : CFObject {
  static constexpr Kind kKind = Kind::kArray;
  explicit Array(std::vector<CFTypeRef> v) : CFObject(kKind), values(std::move(v)) {}
  ~Array() override;
  const std::vector<CFTypeRef> values;
};

// An event system client and its matching criteria; absent criteria match every service.
struct HIDClient final : CFObject {
  static constexpr Kind kKind = Kind::kHIDClient;
  HIDClient() : CFObject(kKind) {}
  mutable std::optional<int64_t> usage_page;
  mutable std::optional<int64_t> usage;
};

// One hwmon channel. `product` is owned (null when the chip has no readable name).
struct HIDService final : CFObject {
  enum class Sensor { kTemperature, kCurrent, kVoltage };
  static constexpr Kind kKind = Kind::kHIDService;
  HIDService(Sensor s, std::string path, CFStringRef name)
      : CFObject(kKind), sensor(s), input_path(std::move(path)), product(name) {}
  ~HIDService() override;
  const Sensor sensor;
  const std::string input_path;  // the channel's *_input file
  const CFStringRef product;
};

// One reading: the only field the event has, and its value.
struct HIDEvent final : CFObject {
  static constexpr Kind kKind = Kind::kHIDEvent;
  HIDEvent(IOHIDEventField f, double v) : CFObject(kKind), field(f), value(v) {}
  const IOHIDEventField field;
  const double value;
};

}  // namespace internal
}  // namespace iokit

#endif  // PLATFORM_IOKIT_CF_OBJECT_H_

#include "kelvix/hid/hid.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/iokit/cf_text.h"
#include "platform/iokit/iokit.h"

namespace kelvix::hid {
namespace {

using namespace iokit;

// One sensor kind of the HID event system: which services match and which event field holds
// the reading.
struct Kind {
  int32_t usage_page;
  int32_t usage;
  IOHIDEventType event_type;
  double scale;  // the field is divided by this
};

constexpr Kind kCurrent{0xff08, 2, kIOHIDEventTypePower, 1000.0};
constexpr Kind kVoltage{0xff08, 3, kIOHIDEventTypePower, 1000.0};
constexpr Kind kThermal{0xff00, 5, kIOHIDEventTypeTemperature, 1.0};

// Owns the reference a Create or Copy call handed over, if it handed over anything: releasing
// null crashes the platform, so an empty Ref releases nothing.
template <typename T>
class Ref {
 public:
  explicit Ref(T object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (object_ != nullptr) CFRelease(object_);
  }
  T get() const { return object_; }

 private:
  T object_;
};

// A client matching the services of `kind`; null when the event system could not make one or
// its criteria. The caller releases it.
IOHIDEventSystemClientRef NewClient(const Kind& kind) {
  Ref matching(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks));
  Ref page_key(CFStringCreateWithCString(kCFAllocatorDefault, "PrimaryUsagePage",
                                         kCFStringEncodingUTF8));
  Ref usage_key(
      CFStringCreateWithCString(kCFAllocatorDefault, "PrimaryUsage", kCFStringEncodingUTF8));
  Ref page(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &kind.usage_page));
  Ref usage(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &kind.usage));
  // Without its criteria a client would match every service, so none is better than that.
  if (matching.get() == nullptr || page_key.get() == nullptr || usage_key.get() == nullptr ||
      page.get() == nullptr || usage.get() == nullptr) {
    return nullptr;
  }
  CFDictionarySetValue(matching.get(), page_key.get(), page.get());
  CFDictionarySetValue(matching.get(), usage_key.get(), usage.get());

  IOHIDEventSystemClientRef client = IOHIDEventSystemClientCreate(kCFAllocatorDefault);
  if (client != nullptr) IOHIDEventSystemClientSetMatching(client, matching.get());
  return client;
}

// Calls `visit` with each matching service, in service order, through a client of its own.
template <typename Visit>
void ForEachService(const Kind& kind, Visit visit) {
  Ref client(NewClient(kind));
  if (client.get() == nullptr) return;
  Ref services(IOHIDEventSystemClientCopyServices(client.get()));
  if (services.get() == nullptr) return;  // no service matches
  const CFIndex count = CFArrayGetCount(services.get());
  for (CFIndex i = 0; i < count; ++i) {
    visit(static_cast<IOHIDServiceClientRef>(CFArrayGetValueAtIndex(services.get(), i)));
  }
}

std::vector<std::string> ProductNames(const Kind& kind) {
  std::vector<std::string> names;
  Ref product_key(CFStringCreateWithCString(kCFAllocatorDefault, "Product", kCFStringEncodingUTF8));
  ForEachService(kind, [&](IOHIDServiceClientRef service) {
    Ref product(product_key.get() != nullptr
                    ? IOHIDServiceClientCopyProperty(service, product_key.get())
                    : nullptr);
    names.push_back(CFStringText(product.get()).value_or("noname"));
  });
  return names;
}

std::vector<double> Values(const Kind& kind) {
  std::vector<double> values;
  ForEachService(kind, [&](IOHIDServiceClientRef service) {
    Ref event(IOHIDServiceClientCopyEvent(service, kind.event_type, 0, 0));
    values.push_back(event.get() ? IOHIDEventGetFloatValue(event.get(),
                                                           IOHIDEventFieldBase(kind.event_type)) /
                                       kind.scale
                                 : 0.0);
  });
  return values;
}

// Names and values come from two separate clients and are paired by position; a name without
// a value at its position gets no line.
char* SensorText(const Kind& kind) {
  const std::vector<std::string> names = ProductNames(kind);
  const std::vector<double> values = Values(kind);
  std::string text;
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    char value[512];
    std::snprintf(value, sizeof value, ":%lf\n", values[i]);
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

char* getCurrents() { return SensorText(kCurrent); }
char* getVoltages() { return SensorText(kVoltage); }
char* getThermals() { return SensorText(kThermal); }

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

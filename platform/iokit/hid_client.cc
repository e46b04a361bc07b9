/*
 * Builds one matching dictionary in the constructor, then runs a fresh create, match and list
 * cycle with it for every call. ProductNames and Readings differ only in the visitor they pass to
 * ForEachService, and each visitor appends one element per service, which keeps the two results
 * aligned by index. Temporary objects sit in Ref guards, so early returns release them too;
 * criteria_ alone outlives a call and is released by the destructor.
 */
#include "platform/iokit/hid_client.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/iokit/cf_text.h"
#include "platform/iokit/iokit.h"

namespace iokit {
namespace {

// Owns the reference a Create or Copy call handed over, if it handed over anything: releasing
// null crashes the platform, so an empty Ref releases nothing.
template <typename T>
class Ref {
 public:
  explicit Ref(T object) : object_(object) {}
  // A copy would hold the same single reference, and both destructors would release it.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (object_ != nullptr) CFRelease(object_);
  }
  T get() const { return object_; }
  // Empties the guard as it hands the reference over, so the destructor leaves the caller's object
  // alone.
  T release() {
    T object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T object_;
};

CFMutableDictionaryRef NewCriteria(const HidSensorKind& kind) {
  Ref criteria(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks));
  Ref page_key(CFStringCreateWithCString(kCFAllocatorDefault, "PrimaryUsagePage",
                                         kCFStringEncodingUTF8));
  Ref usage_key(
      CFStringCreateWithCString(kCFAllocatorDefault, "PrimaryUsage", kCFStringEncodingUTF8));
  // The number type has to agree with the int32_t fields, since the value is read through an
  // untyped pointer.
  Ref page(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &kind.usage_page));
  Ref usage(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &kind.usage));
  if (criteria.get() == nullptr || page_key.get() == nullptr || usage_key.get() == nullptr ||
      page.get() == nullptr || usage.get() == nullptr) {
    return nullptr;
  }
  // The dictionary holds references of its own.
  CFDictionarySetValue(criteria.get(), page_key.get(), page.get());
  CFDictionarySetValue(criteria.get(), usage_key.get(), usage.get());
  return criteria.release();
}

// Calls `visit` with each service `criteria` match, in service order, through a client of its
// own. Null criteria match nothing.
template <typename Visit>
void ForEachService(CFDictionaryRef criteria, Visit visit) {
  if (criteria == nullptr) return;
  Ref client(IOHIDEventSystemClientCreate(kCFAllocatorDefault));
  if (client.get() == nullptr) return;
  // Has to come before the services are copied: a client without criteria matches every service.
  IOHIDEventSystemClientSetMatching(client.get(), criteria);
  Ref services(IOHIDEventSystemClientCopyServices(client.get()));
  if (services.get() == nullptr) return;  // no service matches
  const CFIndex count = CFArrayGetCount(services.get());
  for (CFIndex i = 0; i < count; ++i) {
    // The array keeps the reference, so a visitor may use the service only during the call.
    visit(static_cast<IOHIDServiceClientRef>(CFArrayGetValueAtIndex(services.get(), i)));
  }
}

}  // namespace

HidClient::HidClient(const HidSensorKind& kind)
    : event_type_(kind.event_type), criteria_(NewCriteria(kind)) {}

HidClient::~HidClient() {
  if (criteria_ != nullptr) CFRelease(criteria_);
}

std::vector<std::string> HidClient::ProductNames() const {
  std::vector<std::string> names;
  Ref product_key(CFStringCreateWithCString(kCFAllocatorDefault, "Product", kCFStringEncodingUTF8));
  ForEachService(criteria_, [&](IOHIDServiceClientRef service) {
    Ref product(product_key.get() != nullptr
                    ? IOHIDServiceClientCopyProperty(service, product_key.get())
                    : nullptr);
    // A null key or a missing property both arrive here as null, which CFStringText turns into
    // nullopt.
    names.push_back(CFStringText(product.get()).value_or("noname"));
  });
  return names;
}

std::vector<double> HidClient::Readings() const {
  std::vector<double> values;
  ForEachService(criteria_, [&](IOHIDServiceClientRef service) {
    Ref event(IOHIDServiceClientCopyEvent(service, event_type_, 0, 0));
    // A service without an event still takes a slot; skipping it would shift later readings onto
    // the wrong names.
    values.push_back(event.get() != nullptr
                         ? IOHIDEventGetFloatValue(event.get(), IOHIDEventFieldBase(event_type_))
                         : 0.0);
  });
  return values;
}

}  // namespace iokit

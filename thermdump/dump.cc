#include "thermdump/dump.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/iokit/cf_text.h"
#include "platform/iokit/iokit.h"

namespace thermdump {

using namespace iokit;

namespace {

// A client with `criteria` set and the services it matches, either of which the event system
// may not give: no client when `criteria` is null (it would match every sensor, not only the
// temperatures), no list when nothing matches. Only what was given is released, since
// releasing null crashes the platform.
struct Services {
  explicit Services(CFDictionaryRef criteria) {
    if (criteria == nullptr) return;
    client = IOHIDEventSystemClientCreate(kCFAllocatorDefault);
    if (client == nullptr) return;
    IOHIDEventSystemClientSetMatching(client, criteria);
    list = IOHIDEventSystemClientCopyServices(client);
  }
  ~Services() {
    if (list != nullptr) CFRelease(list);
    if (client != nullptr) CFRelease(client);
  }
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  CFIndex size() const { return list != nullptr ? CFArrayGetCount(list) : 0; }
  IOHIDServiceClientRef at(CFIndex i) const {
    return static_cast<IOHIDServiceClientRef>(CFArrayGetValueAtIndex(list, i));
  }

  IOHIDEventSystemClientRef client = nullptr;
  CFArrayRef list = nullptr;
};

void ReleaseIfAny(CFTypeRef object) {
  if (object != nullptr) CFRelease(object);
}

}  // namespace

CFMutableDictionaryRef matching(int32_t usage_page, int32_t usage) {
  CFMutableDictionaryRef criteria = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef page_key =
      CFStringCreateWithCString(kCFAllocatorDefault, "PrimaryUsagePage", kCFStringEncodingUTF8);
  CFStringRef usage_key =
      CFStringCreateWithCString(kCFAllocatorDefault, "PrimaryUsage", kCFStringEncodingUTF8);
  CFNumberRef page_number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &usage_page);
  CFNumberRef usage_number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &usage);
  if (criteria != nullptr && page_key != nullptr && usage_key != nullptr &&
      page_number != nullptr && usage_number != nullptr) {
    CFDictionarySetValue(criteria, page_key, page_number);
    CFDictionarySetValue(criteria, usage_key, usage_number);
  } else {
    // Criteria missing a usage would widen the match, so there are none at all.
    ReleaseIfAny(criteria);
    criteria = nullptr;
  }
  // The dictionary holds its own references now.
  for (CFTypeRef object : {page_key, usage_key, page_number, usage_number}) ReleaseIfAny(object);
  return criteria;
}

std::vector<std::string> getProductNames(CFDictionaryRef criteria) {
  const Services services(criteria);
  CFStringRef product_key =
      CFStringCreateWithCString(kCFAllocatorDefault, "Product", kCFStringEncodingUTF8);
  std::vector<std::string> names;
  for (CFIndex i = 0; i < services.size(); ++i) {
    CFTypeRef product = product_key != nullptr
                            ? IOHIDServiceClientCopyProperty(services.at(i), product_key)
                            : nullptr;
    names.push_back(CFStringText(product).value_or("noname"));
    ReleaseIfAny(product);
  }
  ReleaseIfAny(product_key);
  return names;
}

std::vector<double> getThermalValues(CFDictionaryRef criteria) {
  const Services services(criteria);
  std::vector<double> values;
  for (CFIndex i = 0; i < services.size(); ++i) {
    IOHIDEventRef event =
        IOHIDServiceClientCopyEvent(services.at(i), kIOHIDEventTypeTemperature, 0, 0);
    values.push_back(event != nullptr
                         ? IOHIDEventGetFloatValue(
                               event, IOHIDEventFieldBase(kIOHIDEventTypeTemperature))
                         : 0);
    ReleaseIfAny(event);
  }
  return values;
}

void dumpNames(FILE* out, const std::vector<std::string>& names) {
  for (const std::string& name : names) std::fprintf(out, "%s, ", name.c_str());
}

void dumpValues(FILE* out, const std::vector<double>& values) {
  for (double value : values) std::fprintf(out, "%0.1lf, ", value);
}

}  // namespace thermdump

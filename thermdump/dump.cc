#include "thermdump/dump.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/iokit/iokit.h"

namespace thermdump {

using namespace iokit;

namespace {

// A client with `criteria` set and the services it matches. Release both with CFRelease.
struct Services {
  explicit Services(CFDictionaryRef criteria)
      : client(IOHIDEventSystemClientCreate(kCFAllocatorDefault)) {
    IOHIDEventSystemClientSetMatching(client, criteria);
    list = IOHIDEventSystemClientCopyServices(client);
  }
  ~Services() {
    CFRelease(list);
    CFRelease(client);
  }
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  CFIndex size() const { return CFArrayGetCount(list); }
  IOHIDServiceClientRef at(CFIndex i) const {
    return static_cast<IOHIDServiceClientRef>(CFArrayGetValueAtIndex(list, i));
  }

  IOHIDEventSystemClientRef client;
  CFArrayRef list = nullptr;
};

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
  CFDictionarySetValue(criteria, page_key, page_number);
  CFDictionarySetValue(criteria, usage_key, usage_number);
  // The dictionary holds its own references now.
  CFRelease(page_key);
  CFRelease(usage_key);
  CFRelease(page_number);
  CFRelease(usage_number);
  return criteria;
}

std::vector<std::string> getProductNames(CFDictionaryRef criteria) {
  const Services services(criteria);
  CFStringRef product_key =
      CFStringCreateWithCString(kCFAllocatorDefault, "Product", kCFStringEncodingUTF8);
  std::vector<std::string> names;
  for (CFIndex i = 0; i < services.size(); ++i) {
    CFTypeRef product = IOHIDServiceClientCopyProperty(services.at(i), product_key);
    const char* text = CFStringGetCStringPtr(product, kCFStringEncodingUTF8);
    names.emplace_back(text != nullptr ? text : "noname");
    CFRelease(product);
  }
  CFRelease(product_key);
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
    CFRelease(event);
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

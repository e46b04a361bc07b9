// The collection types of iokit.h: strings, numbers, dictionaries, arrays, and the reference
// counting shared by every object, HID objects included.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/iokit/cf_object.h"
#include "platform/iokit/iokit.h"

namespace iokit {
namespace {

std::atomic<int64_t> g_live_objects{0};

// CFStringGetCStringPtr answers only for texts this short (see iokit.h).
constexpr size_t kMaxDirectTextBytes = 15;

// The number of UTF-16 code units of valid UTF-8 `text`; nullopt when it is not valid UTF-8
// (a truncated or overlong sequence, a surrogate, or a value beyond U+10FFFF).
std::optional<CFIndex> Utf16Length(std::string_view text) {
  CFIndex units = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      extra = 1;
      c = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      extra = 2;
      c = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      extra = 3;
      c = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (text.size() - i <= extra) return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3f);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
      return std::nullopt;
    }
    units += c > 0xffff ? 2 : 1;
    i += extra + 1;
  }
  return units;
}

// The number as a double (for comparing an integer with a real).
double AsDouble(const internal::Number& n) {
  return n.is_integer ? static_cast<double>(n.integer) : n.real;
}

// Real to integer without undefined behaviour: NaN gives 0, out-of-range values saturate.
template <class Int>
Int Saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(v);
}

// Dictionary keys compare by content: texts by their characters, numbers by value; anything
// else only by identity.
bool SameKey(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (const auto* sa = internal::As<internal::String>(a)) {
    const auto* sb = internal::As<internal::String>(b);
    return sb != nullptr && sa->text == sb->text;
  }
  if (const auto* na = internal::As<internal::Number>(a)) {
    const auto* nb = internal::As<internal::Number>(b);
    if (nb == nullptr) return false;
    if (na->is_integer && nb->is_integer) return na->integer == nb->integer;
    return AsDouble(*na) == AsDouble(*nb);
  }
  return false;
}

}  // namespace

const CFDictionaryCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryCallBacks kCFTypeDictionaryValueCallBacks = {0};

CFObject::CFObject(Kind k) : kind(k) { g_live_objects.fetch_add(1, std::memory_order_relaxed); }
CFObject::~CFObject() { g_live_objects.fetch_sub(1, std::memory_order_relaxed); }

namespace internal {

Dictionary::~Dictionary() {
  for (const auto& [key, value] : entries) {
    CFRelease(key);
    CFRelease(value);
  }
}

Array::~Array() {
  for (CFTypeRef v : values) CFRelease(v);
}

HIDService::~HIDService() {
  if (product != nullptr) CFRelease(product);
}

}  // namespace internal

CFTypeRef CFRetain(CFTypeRef object) {
  if (object != nullptr) object->refs.fetch_add(1, std::memory_order_relaxed);
  return object;
}

// The platform crashes here; so do we, with a line that names the call, so that a caller
// that releases what it never got fails its tests instead of only failing on the platform.
void CFRelease(CFTypeRef object) {
  if (object == nullptr) {
    std::fputs("CFRelease called with NULL\n", stderr);
    std::abort();
  }
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding) {
  if (text == nullptr) return nullptr;
  const std::optional<CFIndex> length = Utf16Length(text);
  if (!length) return nullptr;
  return new internal::String(text, *length);
}

CFIndex CFStringGetLength(CFStringRef object) {
  const auto* s = internal::As<internal::String>(object);
  return s != nullptr ? s->utf16_length : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding) {
  constexpr CFIndex kBytesPerUnit = 3;  // U+0800..U+FFFF; a surrogate pair takes 4 for 2 units
  if (length < 0 || length > std::numeric_limits<CFIndex>::max() / kBytesPerUnit) {
    return kCFNotFound;
  }
  return length * kBytesPerUnit;
}

// The platform hands out a pointer only when the string happens to be stored in the asked
// encoding; short ASCII stands for that case here (see iokit.h), so callers must also handle
// the null they get for every other text.
const char* CFStringGetCStringPtr(CFStringRef object, CFStringEncoding) {
  const auto* s = internal::As<internal::String>(object);
  if (s == nullptr || s->text.size() > kMaxDirectTextBytes) return nullptr;
  for (const char c : s->text) {
    if (static_cast<unsigned char>(c) >= 0x80) return nullptr;
  }
  return s->text.c_str();
}

bool CFStringGetCString(CFStringRef object, char* buffer, CFIndex buffer_size,
                        CFStringEncoding) {
  const auto* s = internal::As<internal::String>(object);
  if (s == nullptr || buffer == nullptr || buffer_size <= 0 ||
      s->text.size() >= static_cast<size_t>(buffer_size)) {
    return false;
  }
  std::memcpy(buffer, s->text.c_str(), s->text.size() + 1);
  return true;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value) {
  if (value == nullptr) return nullptr;
  switch (type) {
    case kCFNumberSInt32Type: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      return new internal::Number(static_cast<int64_t>(v));
    }
    case kCFNumberSInt64Type: {
      int64_t v;
      std::memcpy(&v, value, sizeof v);
      return new internal::Number(v);
    }
    case kCFNumberDoubleType: {
      double v;
      std::memcpy(&v, value, sizeof v);
      return new internal::Number(v);
    }
  }
  return nullptr;
}

bool CFNumberGetValue(CFNumberRef object, CFNumberType type, void* value) {
  const auto* n = internal::As<internal::Number>(object);
  if (n == nullptr || value == nullptr) return false;
  switch (type) {
    case kCFNumberSInt32Type: {
      const int32_t v = n->is_integer ? static_cast<int32_t>(n->integer) : Saturate<int32_t>(n->real);
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case kCFNumberSInt64Type: {
      const int64_t v = n->is_integer ? n->integer : Saturate<int64_t>(n->real);
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    case kCFNumberDoubleType: {
      const double v = AsDouble(*n);
      std::memcpy(value, &v, sizeof v);
      return true;
    }
  }
  return false;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                 const CFDictionaryCallBacks*,
                                                 const CFDictionaryCallBacks*) {
  return new internal::Dictionary();
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value) {
  if (internal::As<internal::Dictionary>(dictionary) == nullptr || key == nullptr ||
      value == nullptr) {
    return;
  }
  auto* d = static_cast<internal::Dictionary*>(dictionary);
  const auto* k = static_cast<CFTypeRef>(key);
  const auto* v = static_cast<CFTypeRef>(value);
  CFRetain(v);  // before releasing the old value, which may be the same object
  for (auto& entry : d->entries) {
    if (SameKey(entry.first, k)) {
      CFRelease(entry.second);
      entry.second = v;
      return;
    }
  }
  d->entries.emplace_back(CFRetain(k), v);
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
  const auto* d = internal::As<internal::Dictionary>(dictionary);
  if (d == nullptr || key == nullptr) return nullptr;
  for (const auto& [k, v] : d->entries) {
    if (SameKey(k, static_cast<CFTypeRef>(key))) return v;
  }
  return nullptr;
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  const auto* a = internal::As<internal::Array>(array);
  return a != nullptr ? static_cast<CFIndex>(a->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  const auto* a = internal::As<internal::Array>(array);
  if (a == nullptr || index < 0 || static_cast<size_t>(index) >= a->values.size()) return nullptr;
  return a->values[static_cast<size_t>(index)];
}

namespace testing {

int64_t LiveObjects() { return g_live_objects.load(std::memory_order_relaxed); }

}  // namespace testing
}  // namespace iokit

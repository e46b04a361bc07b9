#ifndef PLATFORM_IOKIT_CF_TEXT_H_
#define PLATFORM_IOKIT_CF_TEXT_H_

// The text of a string object, as the sensor tools read names. Written against the public
// calls only, so it holds on the platform as on our stand-in: CFStringGetCStringPtr may give
// no pointer (the string is not stored as UTF-8), and then the text is copied out.

#include <cstring>
#include <optional>
#include <string>

#include "platform/iokit/iokit.h"

namespace iokit {

// The characters of `text`; nullopt when there is no text or it cannot be copied.
inline std::optional<std::string> CFStringText(CFStringRef text) {
  if (text == nullptr) return std::nullopt;
  if (const char* direct = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) return direct;
  const CFIndex most =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8);
  if (most == kCFNotFound) return std::nullopt;
  std::string buffer(static_cast<size_t>(most) + 1, '\0');
  if (!CFStringGetCString(text, buffer.data(), most + 1, kCFStringEncodingUTF8)) {
    return std::nullopt;
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace iokit

#endif  // PLATFORM_IOKIT_CF_TEXT_H_

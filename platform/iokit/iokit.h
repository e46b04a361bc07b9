#ifndef PLATFORM_IOKIT_IOKIT_H_
#define PLATFORM_IOKIT_IOKIT_H_

// Our stand-in, on Linux, for the few I/O Kit and HID event system calls the sensor tools
// make, with a handful of reference-counted collection types of our own where the calls hand
// over collections. Written from what the tools expect of these calls; nothing here comes from
// a platform header.
//
// Two facilities stand behind the calls:
//
// - The "AppleSMC" driver service. Matching the class "AppleSMC" always yields exactly one
//   service; any other class matches nothing. IOServiceOpen on it loads the SMC key table
//   named by the environment variable IOKIT_SMC_TABLE (unset or empty: a table without keys,
//   so every key reads as absent). One key a line; "#" starts a comment (at the start of a
//   line or after a blank); blank lines are ignored:
//
//     KEY TYPE [HEXBYTES]      for example   TC0P sp78 2d80    F0Ac fpe2 12c0    BATP flag 01
//
//   KEY is exactly 4 characters, TYPE 1 to 4 characters (padded with blanks to 4, so "flt"
//   is the type code "flt "), HEXBYTES an even number of hex digits, at most 32 bytes; their
//   count is the key's data size (none: size 0). A malformed line makes IOServiceOpen fail
//   with kIOReturnError after writing "IOKIT_SMC_TABLE <path>:<line>: <reason>" to standard
//   error. A key listed twice keeps its last line.
//
//   IOConnectCallStructMethod with selector 2 takes and gives an 80-byte record:
//     offset 0   4 bytes  key code (first character in the most significant byte, host order)
//     offset 28  4 bytes  key information: data size       (uint32, host order)
//     offset 32  4 bytes  key information: data type code  (like the key code)
//     offset 36  1 byte   key information: attributes
//     offset 42  1 byte   command: 9 = read key information, 5 = read bytes
//     offset 48 32 bytes  data bytes
//   Command 9 answers the key's data size and type code (attributes 0); command 5 answers the
//   key's data bytes (the rest zero). A key not in the table answers success with size 0,
//   type 0 and zero bytes. Any other selector, command or record size: kIOReturnBadArgument.
//
// - The HID event system, over Linux hwmon under IOKIT_HWMON_ROOT (unset or empty:
//   /sys/class/hwmon). Each hwmonN/tempM_input (millidegrees Celsius) is a temperature service
//   (usage page 0xff00, usage 5) whose temperature event (type 15) has the field 0xf0000 =
//   reading / 1000. Each currM_input (mA) is a current service (0xff08, 2) and each inM_input
//   (mV) a voltage service (0xff08, 3); their power event (type 25) has the field 0x190000 =
//   the raw reading (milliamperes or millivolts). The "Product" property is the chip's `name`
//   file (trailing line feed removed), a blank, then the channel's label file (tempM_label,
//   currM_label, inM_label) when there is one, else the file stem ("temp1"); a chip without a
//   readable `name` has no "Product", nor has a channel whose name and label are not UTF-8.
//   Services come in hwmon number order, then kind (temperature, current, voltage), then
//   channel number. The services are listed when IOHIDEventSystemClientCopyServices is called
//   (no array when none matches); a reading is taken when an event is copied, and a reading
//   that cannot be taken gives no event.
//
// - Texts, kept so that callers take the platform's paths: CFStringCreateWithCString gives null
//   for text that is not valid UTF-8. CFStringGetCStringPtr gives a pointer only when the text
//   is at most 15 bytes long and every byte of it is 7-bit ASCII ("PMU tdie1" has one;
//   "coretemp Package id 0" and "Température" have none). Callers copy any other text with
//   CFStringGetCString into a buffer of
//   CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), encoding) + 1 bytes.
//
// Every object a Create or Copy call returns is owned by the caller and released with
// CFRelease. CFRelease(NULL) is a fault, as on the platform: it writes one line naming the call
// to standard error and aborts the process. IOObjectRelease(IO_OBJECT_NULL) only answers
// kIOReturnBadArgument. All calls are safe from any thread; objects are not shared between
// threads.

#include <cstddef>
#include <cstdint>

namespace iokit {

// ---- Results and handles ------------------------------------------------------------------

using kern_return_t = int32_t;
using IOReturn = kern_return_t;

inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = 0x2bc;        // general error
inline constexpr IOReturn kIOReturnNoDevice = 0x2c0;     // no such device
inline constexpr IOReturn kIOReturnBadArgument = 0x2c2;  // invalid argument
inline constexpr IOReturn kIOReturnNotFound = 0x2f0;     // data was not found

using mach_port_t = uint32_t;
using io_object_t = uint32_t;
using io_iterator_t = io_object_t;
using io_service_t = io_object_t;
using io_connect_t = io_object_t;

inline constexpr mach_port_t MACH_PORT_NULL = 0;
inline constexpr io_object_t IO_OBJECT_NULL = 0;

// The calling task.
mach_port_t mach_task_self();

// ---- Collections ----------------------------------------------------------------------------

struct CFObject;  // reference counted; see CFRetain / CFRelease
using CFTypeRef = const CFObject*;
using CFStringRef = const CFObject*;
using CFNumberRef = const CFObject*;
using CFArrayRef = const CFObject*;
using CFDictionaryRef = const CFObject*;
using CFMutableDictionaryRef = CFObject*;
using CFAllocatorRef = const void*;
using CFIndex = long;

inline constexpr CFIndex kCFNotFound = -1;

inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

using CFStringEncoding = uint32_t;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

enum CFNumberType : int {
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberDoubleType = 13,
};

// Dictionary callbacks: keys and values are retained by the dictionary and compared by
// content (texts by their characters, numbers by value).
struct CFDictionaryCallBacks {
  int version;
};
extern const CFDictionaryCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeRef CFRetain(CFTypeRef object);  // returns `object`
// REQUIRES: `object` is not null (null aborts the process, see above).
void CFRelease(CFTypeRef object);

// Null when `text` is null or not valid UTF-8.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text,
                                      CFStringEncoding encoding);
// The length of the text in UTF-16 code units (a character beyond U+FFFF counts two); 0 when
// `object` is not a string.
CFIndex CFStringGetLength(CFStringRef object);
// The most bytes `length` UTF-16 code units can take in `encoding` (in UTF-8, 3 each), without
// the terminating zero; kCFNotFound when `length` is negative or the size overflows CFIndex.
// UTF-8 is the only encoding here.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// The text's zero-terminated UTF-8 characters, valid while the string lives, when the text is
// at most 15 bytes of 7-bit ASCII (see above); null otherwise, and when `object` is not a
// string.
const char* CFStringGetCStringPtr(CFStringRef object, CFStringEncoding encoding);
// Copies the text into `buffer` (zero-terminated); false when it does not fit or `object` is
// not a string.
bool CFStringGetCString(CFStringRef object, char* buffer, CFIndex buffer_size,
                        CFStringEncoding encoding);

CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* value);
// False when `object` is not a number; the value is converted to `type` otherwise.
bool CFNumberGetValue(CFNumberRef object, CFNumberType type, void* value);

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryCallBacks* key_callbacks,
                                                 const CFDictionaryCallBacks* value_callbacks);
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
// Null when absent.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);

CFIndex CFArrayGetCount(CFArrayRef array);
// Not retained: valid while the array lives.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// ---- The driver service ---------------------------------------------------------------------

// The main port; `bootstrap` is ignored (MACH_PORT_NULL is the default bootstrap port).
kern_return_t IOMasterPort(mach_port_t bootstrap, mach_port_t* main_port);

// A matching dictionary for the service class `name`.
CFMutableDictionaryRef IOServiceMatching(const char* name);

// Consumes `matching` (one reference is released). Success also when nothing matches: the
// iterator is then empty.
kern_return_t IOServiceGetMatchingServices(mach_port_t main_port, CFDictionaryRef matching,
                                           io_iterator_t* existing);

// The next object, or IO_OBJECT_NULL when there is none.
io_object_t IOIteratorNext(io_iterator_t iterator);

kern_return_t IOObjectRelease(io_object_t object);

// Opens a connection to `service` (connection type 0). For the SMC service this loads the key
// table (see above); a table that cannot be read or parsed fails with kIOReturnError.
kern_return_t IOServiceOpen(io_service_t service, mach_port_t owning_task, uint32_t type,
                            io_connect_t* connect);

kern_return_t IOServiceClose(io_connect_t connect);

// The SMC's structure call (see above). `*output_size` is 80 on the way in and out.
kern_return_t IOConnectCallStructMethod(io_connect_t connection, uint32_t selector,
                                        const void* input, size_t input_size, void* output,
                                        size_t* output_size);

// ---- The HID event system -------------------------------------------------------------------

using IOHIDEventSystemClientRef = const CFObject*;
using IOHIDServiceClientRef = const CFObject*;
using IOHIDEventRef = const CFObject*;
using IOHIDEventType = int64_t;
using IOHIDEventField = int32_t;

inline constexpr IOHIDEventType kIOHIDEventTypeTemperature = 15;
inline constexpr IOHIDEventType kIOHIDEventTypePower = 25;
constexpr IOHIDEventField IOHIDEventFieldBase(IOHIDEventType type) {
  return static_cast<IOHIDEventField>(type << 16);
}

IOHIDEventSystemClientRef IOHIDEventSystemClientCreate(CFAllocatorRef allocator);

// `matching` holds "PrimaryUsagePage" and "PrimaryUsage" as numbers; a client without
// matching, or with other keys, matches every service. Returns 0.
int IOHIDEventSystemClientSetMatching(IOHIDEventSystemClientRef client,
                                      CFDictionaryRef matching);

// The matching services in order (an array of IOHIDServiceClientRef); null when no service
// matches, as on the platform, and when `client` is not a client.
CFArrayRef IOHIDEventSystemClientCopyServices(IOHIDEventSystemClientRef client);

// The "Product" property as a string; null when the service has none (or for any other key).
CFTypeRef IOHIDServiceClientCopyProperty(IOHIDServiceClientRef service, CFStringRef key);

// The service's current event of `type`; null when the service gives no such event or its
// reading cannot be taken now. `options` and `timestamp` are ignored.
IOHIDEventRef IOHIDServiceClientCopyEvent(IOHIDServiceClientRef service, IOHIDEventType type,
                                          int32_t options, int64_t timestamp);

// The event's value for `field`; 0 for a field the event does not have.
double IOHIDEventGetFloatValue(IOHIDEventRef event, IOHIDEventField field);

// ---- For tests ------------------------------------------------------------------------------

namespace testing {

// How many structure calls with this command (9 or 5) this process has made so far.
uint64_t StructCallCount(uint8_t command);

// How many collection objects are alive in this process (for leak checks).
int64_t LiveObjects();

}  // namespace testing

}  // namespace iokit

#endif  // PLATFORM_IOKIT_IOKIT_H_

// The driver service side of iokit.h: the main port, service matching, iterators, and the
// SMC connection with its structure call.
//
// Handles are small numbers in one table under a mutex. Each handle has one owner: the
// caller that got it releases it once (IOObjectRelease, or IOServiceClose for a connection).
// A handle that is not in the table, or is of the wrong sort, is kIOReturnBadArgument.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/iokit/cf_object.h"
#include "platform/iokit/iokit.h"
#include "platform/iokit/smc_table.h"

namespace iokit {
namespace {

constexpr char kSmcClass[] = "AppleSMC";
constexpr char kClassKey[] = "IOProviderClass";
constexpr mach_port_t kMainPort = 0xb03;
constexpr mach_port_t kTaskPort = 0x103;

// The record of the structure call.
constexpr size_t kRecordSize = 80;
constexpr size_t kKeyOffset = 0;
constexpr size_t kSizeOffset = 28;
constexpr size_t kTypeOffset = 32;
constexpr size_t kCommandOffset = 42;
constexpr size_t kBytesOffset = 48;
constexpr uint32_t kSmcSelector = 2;
constexpr uint8_t kReadKeyInfo = 9;
constexpr uint8_t kReadBytes = 5;

struct SmcService {};
struct Iterator {
  std::vector<io_object_t> pending;  // services not yet handed out, in order
};
struct Connection {
  std::shared_ptr<const internal::SmcKeyTable> keys;
};
using Object = std::variant<SmcService, Iterator, Connection>;

class HandleTable {
 public:
  io_object_t Add(Object object) {
    std::lock_guard<std::mutex> lock(mu_);
    // Skip 0 (IO_OBJECT_NULL) and any number still in use after a wrap-around.
    do {
      ++next_;
    } while (next_ == IO_OBJECT_NULL || objects_.count(next_) != 0);
    objects_.emplace(next_, std::move(object));
    return next_;
  }

  bool Remove(io_object_t handle) {
    std::lock_guard<std::mutex> lock(mu_);
    return objects_.erase(handle) == 1;
  }

  bool IsService(io_object_t handle) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = objects_.find(handle);
    return it != objects_.end() && std::holds_alternative<SmcService>(it->second);
  }

  // Removes and returns the iterator's next object; IO_OBJECT_NULL when there is none.
  io_object_t PopNext(io_iterator_t handle) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return IO_OBJECT_NULL;
    auto* iterator = std::get_if<Iterator>(&it->second);
    if (iterator == nullptr || iterator->pending.empty()) return IO_OBJECT_NULL;
    const io_object_t next = iterator->pending.front();
    iterator->pending.erase(iterator->pending.begin());
    return next;
  }

  // The connection's key table; null when `handle` is not a connection.
  std::shared_ptr<const internal::SmcKeyTable> Keys(io_connect_t handle) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    auto* connection = std::get_if<Connection>(&it->second);
    return connection != nullptr ? connection->keys : nullptr;
  }

 private:
  std::mutex mu_;
  io_object_t next_ = IO_OBJECT_NULL;
  std::map<io_object_t, Object> objects_;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable();  // never destroyed: usable during exit
  return *table;
}

std::array<std::atomic<uint64_t>, 256> g_struct_calls{};

void PutU32(uint8_t* record, size_t offset, uint32_t value) {
  std::memcpy(record + offset, &value, sizeof value);
}

}  // namespace

mach_port_t mach_task_self() { return kTaskPort; }

kern_return_t IOMasterPort(mach_port_t, mach_port_t* main_port) {
  if (main_port == nullptr) return kIOReturnBadArgument;
  *main_port = kMainPort;
  return KERN_SUCCESS;
}

CFMutableDictionaryRef IOServiceMatching(const char* name) {
  if (name == nullptr) return nullptr;
  CFMutableDictionaryRef matching = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kClassKey,
                                              kCFStringEncodingUTF8);
  CFStringRef value = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
  CFDictionarySetValue(matching, key, value);
  CFRelease(key);
  if (value != nullptr) CFRelease(value);  // null for a name that is not UTF-8: matches nothing
  return matching;
}

kern_return_t IOServiceGetMatchingServices(mach_port_t, CFDictionaryRef matching,
                                           io_iterator_t* existing) {
  bool smc = false;
  if (matching != nullptr) {
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kClassKey,
                                                kCFStringEncodingUTF8);
    const auto* name = internal::As<internal::String>(CFDictionaryGetValue(matching, key));
    smc = name != nullptr && name->text == kSmcClass;
    CFRelease(key);
    CFRelease(matching);
  }
  if (existing == nullptr) return kIOReturnBadArgument;
  Iterator iterator;
  if (smc) iterator.pending.push_back(Handles().Add(SmcService{}));
  *existing = Handles().Add(std::move(iterator));
  return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator) { return Handles().PopNext(iterator); }

kern_return_t IOObjectRelease(io_object_t object) {
  // An iterator released before it was drained takes its pending services with it.
  while (true) {
    const io_object_t pending = Handles().PopNext(object);
    if (pending == IO_OBJECT_NULL) break;
    Handles().Remove(pending);
  }
  return Handles().Remove(object) ? KERN_SUCCESS : kIOReturnBadArgument;
}

kern_return_t IOServiceOpen(io_service_t service, mach_port_t, uint32_t type,
                            io_connect_t* connect) {
  if (connect == nullptr || type != 0 || !Handles().IsService(service)) {
    return kIOReturnBadArgument;
  }
  absl::StatusOr<internal::SmcKeyTable> keys = internal::LoadSmcKeyTable();
  if (!keys.ok()) {
    std::fprintf(stderr, "%s\n", std::string(keys.status().message()).c_str());
    return kIOReturnError;
  }
  *connect = Handles().Add(
      Connection{std::make_shared<const internal::SmcKeyTable>(*std::move(keys))});
  return KERN_SUCCESS;
}

kern_return_t IOServiceClose(io_connect_t connect) {
  if (!Handles().Keys(connect)) return kIOReturnBadArgument;
  return Handles().Remove(connect) ? KERN_SUCCESS : kIOReturnBadArgument;
}

kern_return_t IOConnectCallStructMethod(io_connect_t connection, uint32_t selector,
                                        const void* input, size_t input_size, void* output,
                                        size_t* output_size) {
  if (input == nullptr || input_size != kRecordSize) return kIOReturnBadArgument;
  uint8_t in[kRecordSize];
  std::memcpy(in, input, kRecordSize);
  const uint8_t command = in[kCommandOffset];
  // Counted once the record can be read, whether or not the call is answered: tests count
  // what a caller asked for.
  g_struct_calls[command].fetch_add(1, std::memory_order_relaxed);

  std::shared_ptr<const internal::SmcKeyTable> keys = Handles().Keys(connection);
  if (!keys || selector != kSmcSelector || output == nullptr || output_size == nullptr ||
      *output_size != kRecordSize || (command != kReadKeyInfo && command != kReadBytes)) {
    return kIOReturnBadArgument;
  }
  uint32_t key_code;
  std::memcpy(&key_code, in + kKeyOffset, sizeof key_code);
  const auto it = keys->find(key_code);
  const internal::SmcKey* key = it != keys->end() ? &it->second : nullptr;

  uint8_t out[kRecordSize] = {};
  PutU32(out, kKeyOffset, key_code);
  if (key != nullptr && command == kReadKeyInfo) {
    PutU32(out, kSizeOffset, static_cast<uint32_t>(key->bytes.size()));
    PutU32(out, kTypeOffset, key->type);
  } else if (key != nullptr && !key->bytes.empty()) {
    std::memcpy(out + kBytesOffset, key->bytes.data(), key->bytes.size());
  }
  std::memcpy(output, out, kRecordSize);
  *output_size = kRecordSize;
  return kIOReturnSuccess;
}

namespace testing {

uint64_t StructCallCount(uint8_t command) {
  return g_struct_calls[command].load(std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace iokit

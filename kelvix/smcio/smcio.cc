/*
 * Turns System Management Controller keys into numbers and flags through IOKit structure calls. A
 * typed reader goes through SMCReadKey, which first gets the key's size and type from
 * SMCGetKeyInfo and then requests the bytes; the type text then selects the conversion. Calls need
 * a connection from SMCOpen, given back with SMCClose. The key information cache is the one piece
 * of state that changes between calls, and a single mutex guards both its entries and its count.
 */
#include "kelvix/smcio/smcio.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "common/quote.h"

namespace kelvix::smcio {

namespace {

struct KeyInfoCacheEntry {
  uint32_t key;
  SMCKeyInfoData info;
};

// Filled in order and never emptied: an SMC's keys do not change while the tool runs. A
// std::mutex rather than a spin lock, so that ThreadSanitizer sees it; it is held for at most
// one driver call.
std::mutex g_keyInfoSpinLock;
// Only the first g_keyInfoCacheCount entries are valid. Both variables are touched only with the
// mutex held.
KeyInfoCacheEntry g_keyInfoCache[kKeyInfoCacheCapacity];
int g_keyInfoCacheCount = 0;

kern_return_t CallStruct(io_connect_t connection, const SMCParamStruct& input,
                         SMCParamStruct* output) {
  // An in-out argument: the room in *output going in, the size of the reply coming back.
  size_t output_size = sizeof(SMCParamStruct);
  return iokit::IOConnectCallStructMethod(connection, kKernelIndexSMC, &input,
                                          sizeof(SMCParamStruct), output, &output_size);
}

// Lists all 32 bytes in decimal whatever the key's size, so a two-byte 2d80 shows as 45 128
// followed by thirty zeros.
absl::Status ConversionError(absl::string_view target, absl::string_view type,
                             const SMCBytes& bytes) {
  return absl::InvalidArgumentError(
      absl::StrFormat("unable to convert to %s type %s, bytes [%s] to %s", target, common::Quote(type),
                      absl::StrJoin(bytes, " "), target));
}

// Walks down from the last byte so that byte 0 ends up least significant: 00 00 96 42 gives
// 0x42960000. A count above 8 would push the high bytes out of the result.
uint64_t LittleEndian(const SMCBytes& bytes, int count) {
  uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | bytes[i];
  return v;
}

bool IsIntegerType(absl::string_view type) {
  return type == "ui8" || type == "ui16" || type == "ui32" || type == "hex_";
}

// Reads `key`; false when it is absent (unreadable or of size 0).
bool ReadPresent(io_connect_t connection, absl::string_view key, SMCVal* val) {
  return SMCReadKey(connection, key, val) == iokit::kIOReturnSuccess && val->DataSize != 0;
}

}  // namespace

const std::map<std::string, FPConv>& AppleFPConv() {
  // Built on first use, which the language makes safe across threads, and never deleted, so no
  // destructor runs at exit while a reader may still hold the reference. Each divisor is a power
  // of two: sp78 has 8 fraction bits, hence 256.
  static const auto* const kTable = new std::map<std::string, FPConv>{
      {"fp1f", {32768, false}}, {"fp2e", {16384, false}}, {"fp3d", {8192, false}},
      {"fp4c", {4096, false}},  {"fp5b", {2048, false}},  {"fp6a", {1024, false}},
      {"fp79", {512, false}},   {"fp88", {256, false}},   {"fpa6", {64, false}},
      {"fpc4", {16, false}},    {"fpe2", {4, false}},     {"sp1e", {16384, true}},
      {"sp2d", {8192, true}},   {"sp3c", {4096, true}},   {"sp4b", {2048, true}},
      {"sp5a", {1024, true}},   {"sp69", {512, true}},    {"sp78", {256, true}},
      {"sp87", {128, true}},    {"sp96", {64, true}},     {"spa5", {32, true}},
      {"spb4", {16, true}},     {"spf0", {1, true}},
  };
  return *kTable;
}

int SMCOpen(const char* service_class, io_connect_t* connection) {
  iokit::mach_port_t main_port = iokit::MACH_PORT_NULL;
  if (iokit::IOMasterPort(iokit::MACH_PORT_NULL, &main_port) != iokit::KERN_SUCCESS) return 1;
  // The matching call consumes the dictionary, so it is never released here.
  iokit::CFMutableDictionaryRef matching = iokit::IOServiceMatching(service_class);
  if (matching == nullptr) return 1;
  iokit::io_iterator_t iterator = iokit::IO_OBJECT_NULL;
  if (iokit::IOServiceGetMatchingServices(main_port, matching, &iterator) !=
          iokit::kIOReturnSuccess ||
      iterator == iokit::IO_OBJECT_NULL) {
    return 1;
  }
  // Only the first match is used. The service carries its own reference, so the iterator can go
  // before the service is opened.
  iokit::io_service_t service = iokit::IOIteratorNext(iterator);
  iokit::IOObjectRelease(iterator);
  if (service == iokit::IO_OBJECT_NULL) return 1;  // nothing to release: no such service
  kern_return_t result = iokit::IOServiceOpen(service, iokit::mach_task_self(), 0, connection);
  // The open connection does not depend on this reference, so it is dropped whether or not the
  // open succeeded.
  iokit::IOObjectRelease(service);
  return result == iokit::kIOReturnSuccess ? 0 : 1;
}

kern_return_t SMCClose(io_connect_t connection) { return iokit::IOServiceClose(connection); }

kern_return_t SMCGetKeyInfo(io_connect_t connection, uint32_t key, SMCKeyInfoData* info) {
  // Held across the search, the driver call and the append. If it were released in between, two
  // threads could both miss the same key and store it twice, wasting a slot.
  std::lock_guard<std::mutex> lock(g_keyInfoSpinLock);
  for (int i = 0; i < g_keyInfoCacheCount; ++i) {
    if (g_keyInfoCache[i].key == key) {
      *info = g_keyInfoCache[i].info;
      return iokit::kIOReturnSuccess;
    }
  }
  // Zero-initialised because the record's unnamed bytes must be zero in a request.
  SMCParamStruct input{};
  SMCParamStruct output{};
  input.key = key;
  input.data8 = kSMCCmdReadKeyInfo;
  kern_return_t result = CallStruct(connection, input, &output);
  // A failure leaves *info untouched and is not remembered, so the next read of that key asks the
  // driver again.
  if (result == iokit::kIOReturnSuccess) {
    info->dataSize = output.dataSize;
    info->dataType = output.dataType;
    info->dataAttributes = output.dataAttributes;
    // With the cache full the caller still gets its answer; the key is just looked up anew each
    // time.
    if (g_keyInfoCacheCount < kKeyInfoCacheCapacity) {
      g_keyInfoCache[g_keyInfoCacheCount++] = {key, *info};
    }
  }
  return result;
}

kern_return_t SMCReadKey(io_connect_t connection, absl::string_view key, SMCVal* val) {
  *val = SMCVal{};
  std::memcpy(val->Key, key.data(), std::min<size_t>(key.size(), sizeof(val->Key)));
  uint32_t code = KeyCode(key);

  SMCKeyInfoData info;
  kern_return_t result = SMCGetKeyInfo(connection, code, &info);
  // DataSize is still 0 here. When the second call below fails it is already set, which is why
  // ReadPresent tests the result as well as the size.
  if (result != iokit::kIOReturnSuccess) return result;
  val->DataSize = info.dataSize;
  for (int i = 0; i < 4; ++i) {
    // Shifts of 24, 16, 8 and 0 take the characters from the top byte down: 0x73703738 becomes
    // "sp78". The fifth character keeps the zero from the clearing above.
    val->DataType[i] = static_cast<char>(info.dataType >> (24 - 8 * i));
  }

  SMCParamStruct input{};
  SMCParamStruct output{};
  input.key = code;
  // The byte request must state the size, so the key information has to be fetched first.
  input.dataSize = val->DataSize;
  input.data8 = kSMCCmdReadBytes;
  result = CallStruct(connection, input, &output);
  if (result != iokit::kIOReturnSuccess) return result;
  std::memcpy(val->Bytes.data(), output.bytes, val->Bytes.size());
  return iokit::kIOReturnSuccess;
}

uint32_t KeyCode(absl::string_view key) {
  uint32_t code = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Without the unsigned cast, a character above 0x7f could sign-extend and overwrite the
    // earlier characters with ones. "CA00" gives 0x43413030.
    uint8_t c = i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
    code = (code << 8) | c;
  }
  return code;
}

std::string TypeText(const SMCVal& val) {
  std::string text(val.DataType, 4);
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return text;
}

uint32_t BigEndianUint32(uint32_t size, const SMCBytes& bytes) {
  if (size > bytes.size()) size = bytes.size();
  uint32_t total = 0;
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t shift = 8 * (size - 1 - i);
    // Shifting a 32-bit value by 32 or more is undefined, so those bytes are skipped. For five
    // bytes 01 02 03 04 05 the first has shift 32, and the result is 0x02030405.
    if (shift < 32) total += static_cast<uint32_t>(bytes[i]) << shift;
  }
  return total;
}

absl::StatusOr<float> fpToFloat32(absl::string_view type, uint32_t size, const SMCBytes& bytes) {
  const auto& table = AppleFPConv();
  auto it = table.find(std::string(type));
  if (it == table.end() || size < 2) return ConversionError("float32", type, bytes);
  uint16_t raw = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  // The signed cast decides the meaning of the top bit: ff80 as sp78 is -128 / 256 = -0.5, but
  // would be 255.5 unsigned. 2d80 is 11648 / 256 = 45.5.
  float number = it->second.Signed ? static_cast<float>(static_cast<int16_t>(raw))
                                   : static_cast<float>(raw);
  return number / it->second.Div;
}

Float32Reading getKeyFloat32(io_connect_t connection, absl::string_view key) {
  Float32Reading reading;
  SMCVal val;
  if (!ReadPresent(connection, key, &val)) return reading;
  // Set before converting, so a reading with an error still names its type while its value stays
  // 0.
  reading.type = TypeText(val);
  if (reading.type == "flt") {
    if (val.DataSize < 4) {
      reading.error = ConversionError("float32", reading.type, val.Bytes);
    } else {
      reading.value = std::bit_cast<float>(static_cast<uint32_t>(LittleEndian(val.Bytes, 4)));
    }
  } else if (IsIntegerType(reading.type)) {
    // Integers above 2^24 may be rounded, since a float has 24 significant bits.
    reading.value = static_cast<float>(BigEndianUint32(val.DataSize, val.Bytes));
  } else if (reading.type == "ioft") {
    if (val.DataSize < 8) {
      reading.error = ConversionError("float32", reading.type, val.Bytes);
    } else {
      // Byte 2 set to 1 and the rest 0 is 65536, which scales to 1.
      reading.value = static_cast<float>(LittleEndian(val.Bytes, 8)) * (1.0f / 65536.0f);
    }
  } else {
    absl::StatusOr<float> value = fpToFloat32(reading.type, val.DataSize, val.Bytes);
    if (value.ok()) {
      reading.value = *value;
    } else {
      reading.error = value.status();
    }
  }
  return reading;
}

Uint32Reading getKeyUint32(io_connect_t connection, absl::string_view key) {
  Uint32Reading reading;
  SMCVal val;
  if (!ReadPresent(connection, key, &val)) return reading;
  reading.type = TypeText(val);
  if (IsIntegerType(reading.type)) {
    reading.value = BigEndianUint32(val.DataSize, val.Bytes);
  } else {
    reading.error = ConversionError("uint32", reading.type, val.Bytes);
  }
  return reading;
}

BoolReading getKeyBool(io_connect_t connection, absl::string_view key) {
  BoolReading reading;
  SMCVal val;
  if (!ReadPresent(connection, key, &val)) return reading;
  reading.type = TypeText(val);
  if (reading.type == "flag") {
    // Any number other than 1 is false without an error, so 02 reads as false.
    reading.value = BigEndianUint32(val.DataSize, val.Bytes) == 1;
  } else {
    reading.error = ConversionError("bool", reading.type, val.Bytes);
  }
  return reading;
}

int KeyInfoCacheCount() {
  std::lock_guard<std::mutex> lock(g_keyInfoSpinLock);
  return g_keyInfoCacheCount;
}

}  // namespace kelvix::smcio

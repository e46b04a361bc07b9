#ifndef KELVIX_SMCIO_SMCIO_H_
#define KELVIX_SMCIO_SMCIO_H_

// Read-only access to the System Management Controller through the "AppleSMC" driver
// service, and the conversion of a key's raw bytes into a number or a flag by its type code.
//
// A key is four ASCII characters ("TC0P"); on the wire it travels as a 32-bit number whose
// most significant byte is the first character. Type codes ("sp78", "flt ") travel the same
// way. Each key read costs one driver call for its size and type (command 9, cached for the
// first 100 distinct keys of the process) and one for its bytes (command 5).
//
// The typed readers treat a key that cannot be read, or whose data size is 0, as absent: they
// answer an empty type text, no error and the zero value. An error means the key exists but
// its type or size does not allow the conversion; callers skip such keys.
//
// All functions are safe to call from several threads; a connection is used by one thread at
// a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "platform/iokit/iokit.h"

namespace kelvix::smcio {

using iokit::io_connect_t;
using iokit::kern_return_t;

// The driver's structure-call selector and the two commands this tool sends.
inline constexpr uint32_t kKernelIndexSMC = 2;
inline constexpr uint8_t kSMCCmdReadKeyInfo = 9;
inline constexpr uint8_t kSMCCmdReadBytes = 5;

// The number of distinct keys whose information is remembered for the rest of the process.
inline constexpr int kKeyInfoCacheCapacity = 100;

using SMCBytes = std::array<uint8_t, 32>;

// Per key: its data size, type code and attribute bits.
struct SMCKeyInfoData {
  uint32_t dataSize = 0;
  uint32_t dataType = 0;
  uint8_t dataAttributes = 0;
};

// The 80-byte record every structure call sends and receives. Bytes without a name are zero in
// requests and ignored in replies.
struct SMCParamStruct {
  uint32_t key;            // key code
  uint8_t zero0[24];
  uint32_t dataSize;       // key information
  uint32_t dataType;
  uint8_t dataAttributes;
  uint8_t zero1[5];
  uint8_t data8;           // command
  uint8_t zero2[5];
  uint8_t bytes[32];       // data bytes
};
static_assert(sizeof(SMCParamStruct) == 80);
static_assert(offsetof(SMCParamStruct, key) == 0);
static_assert(offsetof(SMCParamStruct, dataSize) == 28);
static_assert(offsetof(SMCParamStruct, dataType) == 32);
static_assert(offsetof(SMCParamStruct, dataAttributes) == 36);
static_assert(offsetof(SMCParamStruct, data8) == 42);
static_assert(offsetof(SMCParamStruct, bytes) == 48);

// One key as read: its text and type code as zero-terminated characters, its size and the 32
// data bytes exactly as the SMC sent them.
struct SMCVal {
  char Key[5] = {};
  uint32_t DataSize = 0;
  char DataType[5] = {};
  SMCBytes Bytes = {};
};

// A fixed-point type: the divisor (2 to the number of fraction bits) and whether the two
// data bytes are a two's-complement number.
struct FPConv {
  float Div;
  bool Signed;
};

// The 23 fixed-point types ("fp1f" .. "fpe2", "sp1e" .. "spf0") by type text.
const std::map<std::string, FPConv>& AppleFPConv();

// ---- Driver layer ---------------------------------------------------------------------------

// Opens a connection to the first service of class `service_class`: 0 and `*connection` set
// on success, 1 on any failure.
int SMCOpen(const char* service_class, io_connect_t* connection);

// Closes a connection from SMCOpen; the driver's result.
kern_return_t SMCClose(io_connect_t connection);

// The size, type and attributes of `key`, from the cache when the key was seen before.
kern_return_t SMCGetKeyInfo(io_connect_t connection, uint32_t key, SMCKeyInfoData* info);

// Reads one key (its first four characters form the key code). `*val` is cleared first and
// filled on success; a failure is the driver's result.
kern_return_t SMCReadKey(io_connect_t connection, absl::string_view key, SMCVal* val);

// ---- Conversion -----------------------------------------------------------------------------

// The 32-bit number of four key or type characters, first character most significant; missing
// characters count as zero.
uint32_t KeyCode(absl::string_view key);

// DataType without trailing zero bytes and blanks ("flt " gives "flt").
std::string TypeText(const SMCVal& val);

// The unsigned big-endian number of the first `size` bytes (at most 32); bytes that would be
// shifted by 32 bits or more add nothing.
uint32_t BigEndianUint32(uint32_t size, const SMCBytes& bytes);

// A fixed-point value of a type in AppleFPConv. Fails for any other type, and for a data size
// below 2, with "unable to convert to float32 type "<type>", bytes [b0 b1 ... b31] to float32".
absl::StatusOr<float> fpToFloat32(absl::string_view type, uint32_t size, const SMCBytes& bytes);

// ---- Typed readers --------------------------------------------------------------------------

struct Float32Reading {
  std::string type;
  float value = 0;
  absl::Status error;
};

struct Uint32Reading {
  uint32_t value = 0;
  std::string type;
  absl::Status error;
};

struct BoolReading {
  bool value = false;
  std::string type;
  absl::Status error;
};

// "flt": little-endian IEEE single (4 bytes needed); "ui8", "ui16", "ui32", "hex_": the
// big-endian integer; "ioft": little-endian unsigned 64-bit times 2^-16 (8 bytes needed);
// anything else: fpToFloat32. A size too small fails like an unknown type does.
Float32Reading getKeyFloat32(io_connect_t connection, absl::string_view key);

// "ui8", "ui16", "ui32", "hex_": the big-endian integer; other types fail with
// "unable to convert to uint32 type "<type>", bytes [...] to uint32".
Uint32Reading getKeyUint32(io_connect_t connection, absl::string_view key);

// "flag": true when the big-endian integer is 1; other types fail with
// "unable to convert to bool type "<type>", bytes [...] to bool".
BoolReading getKeyBool(io_connect_t connection, absl::string_view key);

// ---- For tests ------------------------------------------------------------------------------

// The number of keys in the key information cache (at most kKeyInfoCacheCapacity).
int KeyInfoCacheCount();

}  // namespace kelvix::smcio

#endif  // KELVIX_SMCIO_SMCIO_H_

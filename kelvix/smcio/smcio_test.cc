/*
 * Runs the SMC functions against a temporary key table that the suite writes and names in
 * IOKIT_SMC_TABLE. One list of cases supplies both the table lines and the expected readings, so
 * the two cannot drift apart. Each fixture test opens and closes its own connection, but the key
 * information cache belongs to the process: keys read by one test stay remembered for later ones,
 * and the cache test therefore works with differences in driver call counts.
 */
#include "kelvix/smcio/smcio.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace kelvix::smcio {
namespace {

enum class Reader { kFloat32, kUint32, kBool };

// A double holds every float and 32-bit integer exactly, so one field serves all three readers.
struct Case {
  const char* line;  // key table line; the key is its first four characters
  Reader reader;
  const char* type;  // type text expected
  double value;      // expected value (flags: 1 or 0)
  const char* error; // expected error message, "" for none
};

// Each key appears once. The hex digits are the data bytes in the order the SMC sends them: fpe2
// 12c0 is 4800 / 4 = 1200, and flt 00009642 is the little-endian 0x42960000, or 75.
const Case kCases[] = {
    {"CA00 sp78 2d80", Reader::kFloat32, "sp78", 45.5, ""},
    {"CA01 sp78 ff80", Reader::kFloat32, "sp78", -0.5, ""},
    {"CA02 fpe2 12c0", Reader::kFloat32, "fpe2", 1200, ""},
    {"CA03 flt 00009642", Reader::kFloat32, "flt", 75, ""},
    {"CA04 ioft 0000010000000000", Reader::kFloat32, "ioft", 1, ""},
    {"CA05 ui16 0102", Reader::kFloat32, "ui16", 258, ""},
    {"CA06 ui8 ff", Reader::kFloat32, "ui8", 255, ""},
    {"CA07 spf0 fffe", Reader::kFloat32, "spf0", -2, ""},
    {"CA08 fp1f 8000", Reader::kFloat32, "fp1f", 1, ""},
    {"CA09 sp78", Reader::kFloat32, "", 0, ""},  // size 0 reads as absent
    {"CA10 xyz1 0102", Reader::kFloat32, "xyz1", 0,
     "unable to convert to float32 type \"xyz1\", bytes [1 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
     " 0 0 0 0 0 0 0 0 0 0 0] to float32"},
    {"CA11 sp78 2d", Reader::kFloat32, "sp78", 0,
     "unable to convert to float32 type \"sp78\", bytes [45 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
     " 0 0 0 0 0 0 0 0 0 0 0 0] to float32"},
    {"CA12 flt 000096", Reader::kFloat32, "flt", 0,
     "unable to convert to float32 type \"flt\", bytes [0 0 150 0"},
    {"CA13 ioft 00000100", Reader::kFloat32, "ioft", 0,
     "unable to convert to float32 type \"ioft\", bytes [0 0 1 0 0"},
    {"CB00 ui16 0102", Reader::kUint32, "ui16", 258, ""},
    {"CB01 ui32 0102030405", Reader::kUint32, "ui32", 0x02030405, ""},  // byte 0 shifts out
    {"CB02 hex_ 0a0b", Reader::kUint32, "hex_", 0x0a0b, ""},
    {"CB03 sp78 2d80", Reader::kUint32, "sp78", 0,
     "unable to convert to uint32 type \"sp78\", bytes [45 128 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
     " 0 0 0 0 0 0 0 0 0 0 0 0 0] to uint32"},
    {"CC00 flag 01", Reader::kBool, "flag", 1, ""},
    {"CC01 flag 02", Reader::kBool, "flag", 0, ""},
    {"CC02 ui8 01", Reader::kBool, "ui8", 0, "unable to convert to bool type \"ui8\", bytes [1 0"},
};

// Keys none of the cases use, never in the table: they read as absent with every reader.
const char* const kAbsentKeys[] = {"CZ00", "CZ01", "CZ02"};

class SmcioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time from overwriting each other's
    // table.
    table_path_ = absl::StrCat(::testing::TempDir(), "smcio_test_", getpid(), ".table");
    std::ofstream out(table_path_);
    out << "# conversion cases\n";
    for (const Case& c : kCases) out << c.line << "\n";
    // Outside kCases so that no other test reads it: the cache test needs a key that is not
    // remembered yet.
    out << "ZZ01 sp78 2d80\n";
    // Flushes the table to disk before the first SMCOpen.
    out.close();
    setenv("IOKIT_SMC_TABLE", table_path_.c_str(), 1);
  }
  static void TearDownTestSuite() { unlink(table_path_.c_str()); }

  void SetUp() override { ASSERT_EQ(SMCOpen("AppleSMC", &connection_), 0); }
  void TearDown() override { EXPECT_EQ(SMCClose(connection_), iokit::kIOReturnSuccess); }

  static std::string table_path_;
  io_connect_t connection_ = 0;
};

std::string SmcioTest::table_path_;

// A common form for the three reading types, so that one loop can check them all.
struct Result {
  std::string type;
  double value;
  absl::Status error;
};

Result Read(io_connect_t connection, Reader reader, absl::string_view key) {
  switch (reader) {
    case Reader::kFloat32: {
      Float32Reading r = getKeyFloat32(connection, key);
      return {r.type, r.value, r.error};
    }
    case Reader::kUint32: {
      Uint32Reading r = getKeyUint32(connection, key);
      return {r.type, static_cast<double>(r.value), r.error};
    }
    case Reader::kBool: {
      BoolReading r = getKeyBool(connection, key);
      return {r.type, r.value ? 1.0 : 0.0, r.error};
    }
  }
  // Reached only for a value outside the enumerators, each of which returns above.
  return {};
}

TEST_F(SmcioTest, TypedReadersConvertByType) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // The length is explicit because the line goes on after the key with the type and bytes.
    Result r = Read(connection_, c.reader, absl::string_view(c.line, 4));
    EXPECT_EQ(r.type, c.type);
    // Exact comparison works because each expected value is representable without rounding.
    EXPECT_EQ(r.value, c.value);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.error.ok()) << r.error;
    } else {
      // Only the start is compared, so a case may give a shortened message.
      EXPECT_THAT(std::string(r.error.message()), ::testing::StartsWith(c.error));
    }
  }
}

TEST_F(SmcioTest, AbsentKeysReadAsZeroWithEmptyType) {
  for (Reader reader : {Reader::kFloat32, Reader::kUint32, Reader::kBool}) {
    for (const char* key : kAbsentKeys) {
      Result r = Read(connection_, reader, key);
      EXPECT_EQ(r.type, "");
      EXPECT_EQ(r.value, 0);
      EXPECT_TRUE(r.error.ok()) << r.error;
    }
  }
}

TEST_F(SmcioTest, ReadKeyFillsValue) {
  SMCVal val;
  ASSERT_EQ(SMCReadKey(connection_, "CA03", &val), iokit::kIOReturnSuccess);
  EXPECT_STREQ(val.Key, "CA03");
  EXPECT_EQ(val.DataSize, 4u);
  // The explicit length of 5 brings the blank and the final zero into the comparison.
  EXPECT_EQ(std::string(val.DataType, 5), std::string("flt \0", 5));
  EXPECT_EQ(TypeText(val), "flt");
  EXPECT_EQ(val.Bytes[2], 0x96);
  EXPECT_EQ(val.Bytes[3], 0x42);
  EXPECT_EQ(val.Bytes[4], 0);
}

// Only the first 100 distinct keys are remembered; later ones ask the driver every time.
TEST_F(SmcioTest, KeyInfoCacheHoldsFirstHundredKeys) {
  // Needs a free slot, or QA00 below would not be remembered.
  ASSERT_LT(KeyInfoCacheCount(), kKeyInfoCacheCapacity);
  SMCVal val;
  const std::string cached = "QA00";
  ASSERT_EQ(SMCReadKey(connection_, cached, &val), iokit::kIOReturnSuccess);
  // Earlier tests may have stored keys, so this fills until the count reaches capacity instead of
  // reading a fixed number. The bound on i stops the loop if the count no longer grows.
  for (int i = 1; KeyInfoCacheCount() < kKeyInfoCacheCapacity; ++i) {
    ASSERT_LT(i, 1000);
    // Gives Q101, Q102 and so on, all four characters long. These keys are not in the table, yet
    // their reads must succeed, since a failed lookup is not stored.
    ASSERT_EQ(SMCReadKey(connection_, absl::StrCat("Q", 100 + i), &val), iokit::kIOReturnSuccess);
  }

  // Call counts are running totals, so later checks compare with these starting values.
  uint64_t info_calls = iokit::testing::StructCallCount(kSMCCmdReadKeyInfo);
  uint64_t byte_calls = iokit::testing::StructCallCount(kSMCCmdReadBytes);
  ASSERT_EQ(SMCReadKey(connection_, cached, &val), iokit::kIOReturnSuccess);
  EXPECT_EQ(iokit::testing::StructCallCount(kSMCCmdReadKeyInfo), info_calls);
  EXPECT_EQ(iokit::testing::StructCallCount(kSMCCmdReadBytes), byte_calls + 1);

  // ZZ01 arrives after the cache is full, so each of the three reads adds one information call.
  for (int read = 1; read <= 3; ++read) {
    Float32Reading r = getKeyFloat32(connection_, "ZZ01");
    EXPECT_EQ(r.value, 45.5f);
    EXPECT_EQ(r.type, "sp78");
    EXPECT_EQ(iokit::testing::StructCallCount(kSMCCmdReadKeyInfo), info_calls + read);
  }
  EXPECT_EQ(KeyInfoCacheCount(), kKeyInfoCacheCapacity);
}

// Threads with connections of their own share the cache; readings stay right while it fills.
TEST_F(SmcioTest, ConcurrentReadersShareCache) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element. A vector of bool would pack the elements into shared
  // words and make these writes race.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it; wrong is shared by reference and outlives the
    // threads, which are joined below.
    threads.emplace_back([t, &wrong] {
      io_connect_t connection = 0;
      if (SMCOpen("AppleSMC", &connection) != 0) {
        ++wrong[t];
        return;
      }
      for (int i = 0; i < 40; ++i) {
        if (getKeyFloat32(connection, "CA00").value != 45.5f) ++wrong[t];
        // The thread number makes the keys differ between threads, from R010 to R349: 160 distinct
        // keys, more than the cache can hold.
        if (!getKeyFloat32(connection, absl::StrCat("R", t, 10 + i)).type.empty()) ++wrong[t];
      }
      SMCClose(connection);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Each fixed-point divisor is 2 to the number of fraction bits named by the type's last hex
// digit; "sp" types are signed.
TEST(FPConvTest, TableFollowsTypeNames) {
  const auto& table = AppleFPConv();
  EXPECT_EQ(table.size(), 23u);
  for (const auto& [type, conv] : table) {
    SCOPED_TRACE(type);
    // The fourth character is a hex digit: "spa5" gives 5, so the divisor must be 32, and "spf0"
    // gives 0, so it must be 1.
    int bits = std::stoi(type.substr(3), nullptr, 16);
    EXPECT_EQ(conv.Div, std::ldexp(1.0f, bits));
    EXPECT_EQ(conv.Signed, type.rfind("sp", 0) == 0);
  }
  // A map counts each key as 0 or 1, so a sum of 3 means all three are present.
  EXPECT_EQ(table.count("fp1f") + table.count("spf0") + table.count("fpa6"), 3u);
}

TEST(SMCOpenTest, FailsWithOneForUnknownServiceOrBadTable) {
  io_connect_t connection = 0;
  EXPECT_EQ(SMCOpen("NoSuchService", &connection), 1);

  std::string bad = absl::StrCat(::testing::TempDir(), "smcio_bad_", getpid(), ".table");
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // SMCOpen. The odd number of hex digits does not make whole bytes.
  std::ofstream(bad) << "TC0P sp78 2d8\n";
  const char* saved = getenv("IOKIT_SMC_TABLE");
  // Copied before setenv, which may invalidate the pointer from getenv.
  std::string restore = saved ? saved : "";
  setenv("IOKIT_SMC_TABLE", bad.c_str(), 1);
  EXPECT_EQ(SMCOpen("AppleSMC", &connection), 1);
  setenv("IOKIT_SMC_TABLE", restore.c_str(), 1);
  unlink(bad.c_str());
}

}  // namespace
}  // namespace kelvix::smcio

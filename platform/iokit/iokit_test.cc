#include "platform/iokit/iokit.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace iokit {
namespace {

using common::testing::TempTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test must give back every object it was handed.
class IokitTest : public ::testing::Test {
 protected:
  // setenv lasts for the whole process, so both variables are cleared or one test's files would
  // leak into the next. The count is a baseline, not an assumed zero.
  void SetUp() override {
    unsetenv("IOKIT_SMC_TABLE");
    unsetenv("IOKIT_HWMON_ROOT");
    live_at_start_ = testing::LiveObjects();
  }
  // Equality catches both an object kept and one released too often. The locals of the test body
  // are already destroyed here.
  void TearDown() override { EXPECT_EQ(testing::LiveObjects(), live_at_start_); }

 private:
  int64_t live_at_start_ = 0;
};

// ---- SMC ----------------------------------------------------------------------------------

uint32_t Code(const char* text) {
  // Packs four characters with the first in the highest byte: "TC0P" becomes 0x54433050. Going
  // through unsigned char stops a byte above 0x7f from sign-extending over the others. The text
  // needs four characters, which is why short types are passed padded, as in "flt ".
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// The first service of `name`, IO_OBJECT_NULL when none; the iterator is released.
io_service_t FirstService(const char* name) {
  mach_port_t port = MACH_PORT_NULL;
  EXPECT_EQ(IOMasterPort(MACH_PORT_NULL, &port), KERN_SUCCESS);
  io_iterator_t iterator = IO_OBJECT_NULL;
  // The call consumes the matching dictionary, so releasing it here as well would be one release
  // too many.
  EXPECT_EQ(IOServiceGetMatchingServices(port, IOServiceMatching(name), &iterator), KERN_SUCCESS);
  // Next moves the service out of the iterator and its handle now belongs to the caller. Had it
  // stayed pending, releasing the iterator would have released it too.
  const io_service_t service = IOIteratorNext(iterator);
  EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
  return service;
}

// Opens the SMC as a caller would; the result of IOServiceOpen.
kern_return_t OpenSmc(io_connect_t* connection) {
  const io_service_t service = FirstService("AppleSMC");
  EXPECT_NE(service, IO_OBJECT_NULL);
  // The key table is read during this call, so IOKIT_SMC_TABLE must already be set. The handle is
  // written only on success.
  const kern_return_t result = IOServiceOpen(service, mach_task_self(), 0, connection);
  // The connection holds its own key table, so it stays usable after the service is released.
  EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS);
  return result;
}

// Fields decoded from the output record. After a failed call only result is set; the others keep
// these defaults, and attributes starts at 0xff so that an expected 0 must really have come from
// the record.
struct Reply {
  kern_return_t result = -1;
  uint32_t size = 0;
  uint32_t type = 0;
  uint8_t attributes = 0xff;
  std::vector<uint8_t> bytes;  // all 32
};

// The default arguments form a valid request, so a test of bad input can spoil one of them at a
// time.
Reply Call(io_connect_t connection, const char* key, uint8_t command, uint32_t selector = 2,
           size_t input_size = 80, size_t output_size = 80) {
  uint8_t in[80] = {};
  uint8_t out[80];
  // The output starts as 0xee rather than zero, so a byte the call fails to write shows up in the
  // comparisons with zero.
  std::memset(out, 0xee, sizeof out);
  const uint32_t code = Code(key);
  // The code is copied in the machine's own byte order, the same way the call reads it back.
  std::memcpy(in, &code, 4);
  // Byte 42 selects the question: 9 asks for a key's size and type, 5 for its data.
  in[42] = command;
  Reply reply;
  // Both buffers are 80 bytes whatever sizes are claimed, so passing 79 tests the size check
  // without overrunning anything.
  reply.result =
      IOConnectCallStructMethod(connection, selector, in, input_size, out, &output_size);
  if (reply.result != kIOReturnSuccess) return reply;
  EXPECT_EQ(output_size, 80u);
  // Size is at offset 28, type at 32, attributes at 36, and the data fills 48 to 79.
  std::memcpy(&reply.size, out + 28, 4);
  std::memcpy(&reply.type, out + 32, 4);
  reply.attributes = out[36];
  reply.bytes.assign(out + 48, out + 80);
  return reply;
}

// A reply carries 32 data bytes whatever the key's size, so expected data is filled up with zeros:
// {0x2d, 0x80} becomes those two and thirty zeros.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes) {
  bytes.resize(32, 0);
  return bytes;
}

TEST_F(IokitTest, MatchingFindsOnlyTheSmc) {
  const io_service_t smc = FirstService("AppleSMC");
  EXPECT_NE(smc, IO_OBJECT_NULL);
  EXPECT_EQ(IOObjectRelease(smc), KERN_SUCCESS);
  EXPECT_EQ(IOObjectRelease(smc), kIOReturnBadArgument);  // released already

  // An unknown class is not an error: the lookup succeeds with an empty iterator. The class name
  // is compared with case.
  EXPECT_EQ(FirstService("IOHIDSystem"), IO_OBJECT_NULL);
  EXPECT_EQ(FirstService("applesmc"), IO_OBJECT_NULL);

  // One service only, then the iterator is exhausted.
  io_iterator_t iterator = IO_OBJECT_NULL;
  // Port 0 works here because the lookup ignores its port argument.
  ASSERT_EQ(IOServiceGetMatchingServices(0, IOServiceMatching("AppleSMC"), &iterator),
            KERN_SUCCESS);
  const io_service_t first = IOIteratorNext(iterator);
  EXPECT_NE(first, IO_OBJECT_NULL);
  EXPECT_EQ(IOIteratorNext(iterator), IO_OBJECT_NULL);
  // A service taken from the iterator is a separate handle, so both need their own release.
  EXPECT_EQ(IOObjectRelease(first), KERN_SUCCESS);
  EXPECT_EQ(IOObjectRelease(iterator), KERN_SUCCESS);
}

TEST_F(IokitTest, ServiceOpenChecksItsArguments) {
  io_connect_t connection = IO_OBJECT_NULL;
  EXPECT_EQ(IOServiceOpen(IO_OBJECT_NULL, mach_task_self(), 0, &connection),
            kIOReturnBadArgument);
  const io_service_t smc = FirstService("AppleSMC");
  // The service is valid here, so the non-zero type alone causes the refusal.
  EXPECT_EQ(IOServiceOpen(smc, mach_task_self(), 1, &connection), kIOReturnBadArgument);
  IOObjectRelease(smc);
  EXPECT_EQ(IOServiceClose(IO_OBJECT_NULL), kIOReturnBadArgument);
}

TEST_F(IokitTest, StructCallAnswersFromTheKeyTable) {
  TempTree tree;
  // The lines also cover the parser's tolerance: comments and blank lines are skipped, outer
  // spaces and tabs are dropped, hex digits may be in either case, and data may be absent. A '#'
  // inside a key, as in F#0A, does not start a comment.
  tree.Text("smc.txt",
            "# fixture keys\n"
            "\n"
            "TC0P sp78 2d80   # CPU proximity\n"
            "F0Ac fpe2 12c0\n"
            "BATP flag 01\n"
            "  FNum ui8 02\t\n"
            "MSAc flt 00009642\n"
            "EMTY ui32\n"
            "F#0A hex_ 0102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F20\n"
            "TC0P sp78 ff80\n");  // listed twice: the last line wins
  setenv("IOKIT_SMC_TABLE", tree.Path("smc.txt").c_str(), 1);
  io_connect_t connection = IO_OBJECT_NULL;
  ASSERT_EQ(OpenSmc(&connection), kIOReturnSuccess);

  // The values 1 to 32 are the bytes 01 to 20 in hex on the F#0A line, which is the largest data a
  // record can hold.
  std::vector<uint8_t> all32;
  for (int i = 1; i <= 32; ++i) all32.push_back(static_cast<uint8_t>(i));
  struct Case {
    const char* key;
    uint32_t size;
    const char* type;  // null: type code 0
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"TC0P", 2, "sp78", {0xff, 0x80}},
      {"F0Ac", 2, "fpe2", {0x12, 0xc0}},
      {"BATP", 1, "flag", {0x01}},
      {"FNum", 1, "ui8 ", {0x02}},
      {"MSAc", 4, "flt ", {0x00, 0x00, 0x96, 0x42}},
      {"EMTY", 0, "ui32", {}},
      {"F#0A", 32, "hex_", all32},
      {"NONE", 0, nullptr, {}},  // not in the table: success with zeros
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Reply info = Call(connection, c.key, 9);
    ASSERT_EQ(info.result, kIOReturnSuccess);
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.type, c.type != nullptr ? Code(c.type) : 0u);
    EXPECT_EQ(info.attributes, 0);
    // A key info reply leaves the data area zero; the data comes only with command 5.
    EXPECT_EQ(info.bytes, Padded({}));
    const Reply bytes = Call(connection, c.key, 5);
    ASSERT_EQ(bytes.result, kIOReturnSuccess);
    EXPECT_EQ(bytes.bytes, Padded(c.bytes));
  }
  EXPECT_EQ(IOServiceClose(connection), kIOReturnSuccess);
  EXPECT_EQ(IOServiceClose(connection), kIOReturnBadArgument);
  EXPECT_EQ(Call(connection, "TC0P", 9).result, kIOReturnBadArgument);  // closed
}

TEST_F(IokitTest, WithoutTableEveryKeyIsAbsent) {
  // The unset round has to come first: setenv is not undone inside the loop.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value != nullptr) setenv("IOKIT_SMC_TABLE", value, 1);
    io_connect_t connection = IO_OBJECT_NULL;
    ASSERT_EQ(OpenSmc(&connection), kIOReturnSuccess);
    const Reply info = Call(connection, "TC0P", 9);
    EXPECT_EQ(info.result, kIOReturnSuccess);
    // A caller recognises an absent key by zeros, not by an error. Size 0 alone is not enough,
    // since a listed key without data also has size 0 but keeps its type.
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(Call(connection, "TC0P", 5).bytes, Padded({}));
    IOServiceClose(connection);
  }
}

TEST_F(IokitTest, StructCallRejectsBadRequestsAndCountsCommands) {
  io_connect_t connection = IO_OBJECT_NULL;
  ASSERT_EQ(OpenSmc(&connection), kIOReturnSuccess);
  // The counters are never reset, so earlier tests may have raised them.
  const uint64_t info_calls = testing::StructCallCount(9);
  const uint64_t read_calls = testing::StructCallCount(5);

  EXPECT_EQ(Call(connection, "TC0P", 9, /*selector=*/3).result, kIOReturnBadArgument);
  EXPECT_EQ(Call(connection, "TC0P", 7).result, kIOReturnBadArgument);
  EXPECT_EQ(Call(connection, "TC0P", 5, 2, /*input_size=*/79).result, kIOReturnBadArgument);
  EXPECT_EQ(Call(connection, "TC0P", 5, 2, 80, /*output_size=*/79).result,
            kIOReturnBadArgument);
  // Handles are given out counting upwards, so a number 1000 above the newest one is not in the
  // table.
  EXPECT_EQ(Call(connection + 1000, "TC0P", 9).result, kIOReturnBadArgument);
  EXPECT_EQ(Call(connection, "TC0P", 9).result, kIOReturnSuccess);
  EXPECT_EQ(Call(connection, "TC0P", 9).result, kIOReturnSuccess);
  EXPECT_EQ(Call(connection, "TC0P", 5).result, kIOReturnSuccess);

  // Every call whose record could be read counts, answered or not.
  EXPECT_EQ(testing::StructCallCount(9) - info_calls, 4u);
  // Command 9 was counted for the wrong selector, the unknown handle and two good calls, which
  // makes 4. Command 5 was counted for the short output and one good call, which makes 2. The
  // 79-byte input is refused before its command byte is read, so it is not counted.
  EXPECT_EQ(testing::StructCallCount(5) - read_calls, 2u);
  IOServiceClose(connection);
}

TEST_F(IokitTest, MalformedTableFailsTheOpenWithLineAndReason) {
  TempTree tree;
  struct Case {
    const char* line;
    const char* reason;
  };
  // Each line breaks one rule of the format, and the reason quotes the offending token. The long
  // hex_ line runs from 00 to 20 in hex, which is 33 bytes, one above the limit.
  const Case cases[] = {
      {"TC0 sp78 2d80", "key \"TC0\" is not 4 characters"},
      {"TC0PX sp78 2d80", "key \"TC0PX\" is not 4 characters"},
      {"TC0P", "key TC0P has no type"},
      {"TC0P   # the type is in the comment", "key TC0P has no type"},
      {"TC0P sp78x 2d80", "type \"sp78x\" is not 1 to 4 characters"},
      {"TC0P sp78 2d8", "data bytes \"2d8\" have an odd number of hex digits"},
      {"TC0P sp78 2g80", "data bytes \"2g80\" are not hex digits"},
      {"TC0P sp78 0x2d", "data bytes \"0x2d\" are not hex digits"},
      {"TC0P hex_ 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
       "33 data bytes, at most 32 allowed"},
      {"TC0P sp78 2d 80", "unexpected \"80\" after the data bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The bad line is the third, after a good key and a comment.
    tree.Text("smc.txt", std::string("F0Ac fpe2 12c0\n# comment\n") + c.line + "\nBATP flag 01\n");
    setenv("IOKIT_SMC_TABLE", tree.Path("smc.txt").c_str(), 1);
    io_connect_t connection = IO_OBJECT_NULL;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenSmc(&connection), kIOReturnError);
    // The whole message is compared, including line number 3, which shows that comment lines are
    // counted. The good lines around the bad one do not save the open.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "IOKIT_SMC_TABLE " + tree.Path("smc.txt") + ":3: " + c.reason + "\n");
  }

  setenv("IOKIT_SMC_TABLE", tree.Path("missing.txt").c_str(), 1);
  io_connect_t connection = IO_OBJECT_NULL;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OpenSmc(&connection), kIOReturnError);
  // A file that cannot be opened has no line number, so only the variable and the path are
  // checked.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("IOKIT_SMC_TABLE " + tree.Path("missing.txt") + ": "));
}

// ---- Collections ----------------------------------------------------------------------------

TEST_F(IokitTest, DictionaryComparesKeysByContent) {
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // Two separate objects with equal text, so a dictionary comparing pointers would keep two
  // entries.
  CFStringRef key1 = CFStringCreateWithCString(kCFAllocatorDefault, "Product", 0);
  CFStringRef key2 = CFStringCreateWithCString(kCFAllocatorDefault, "Product", 0);
  const int32_t five = 5;
  const double five_real = 5.0;
  CFNumberRef n1 = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &five);
  CFNumberRef n2 = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &five_real);
  CFDictionarySetValue(d, key1, n1);
  CFDictionarySetValue(d, key2, n2);  // same key by content: replaces
  CFDictionarySetValue(d, n1, key1);  // numbers are keys too
  EXPECT_EQ(CFDictionaryGetValue(d, key1), n2);
  // The entry was stored under the integer 5 and is found with the real 5.0: numbers are equal by
  // value, whatever type they were created from.
  EXPECT_EQ(CFDictionaryGetValue(d, n2), key1);
  CFStringRef other = CFStringCreateWithCString(kCFAllocatorDefault, "product", 0);
  EXPECT_EQ(CFDictionaryGetValue(d, other), nullptr);

  int64_t as_int = 0;
  EXPECT_TRUE(CFNumberGetValue(n2, kCFNumberSInt64Type, &as_int));
  EXPECT_EQ(as_int, 5);
  // A string passed as a number is refused at run time.
  EXPECT_FALSE(CFNumberGetValue(key1, kCFNumberSInt64Type, &as_int));
  char small[7];
  char fits[8];
  EXPECT_FALSE(CFStringGetCString(key1, small, sizeof small, kCFStringEncodingUTF8));
  // "Product" has seven characters and needs an eighth byte for the closing zero, so the array of
  // 7 fails.
  EXPECT_TRUE(CFStringGetCString(key1, fits, sizeof fits, kCFStringEncodingUTF8));
  EXPECT_STREQ(fits, "Product");
  EXPECT_EQ(CFStringGetCStringPtr(n1, kCFStringEncodingUTF8), nullptr);

  // Each create call gave the test one reference, separate from those the dictionary holds, so
  // releasing the dictionary first is fine.
  for (CFTypeRef o : {static_cast<CFTypeRef>(d), key1, key2, n1, n2, other}) CFRelease(o);
}

using IokitDeathTest = IokitTest;

// The platform crashes on it, so the stand-in must too, or callers' faults stay hidden.
TEST_F(IokitDeathTest, ReleasingNullAbortsNamingTheCall) {
  // The death test runs the statement in a child process, so the abort does not end the test run.
  // The anchor requires the message to start a line of its error output.
  EXPECT_DEATH(CFRelease(nullptr), "^CFRelease called with NULL\n");
}

TEST_F(IokitTest, OnlyShortAsciiTextsGiveAPointerAndEveryTextCopies) {
  struct Case {
    const char* text;
    bool pointer;
    CFIndex length;  // UTF-16 code units
  };
  // The pointer is given up to 15 bytes of ASCII and refused from 16. The length counts UTF-16
  // units, not bytes: the accented text is 12 bytes but 11 units.
  const Case cases[] = {
      {"PMU tdie1", true, 9},
      {"", true, 0},
      {"fifteen bytes..", true, 15},
      {"sixteen bytes...", false, 16},
      {"coretemp Package id 0", false, 21},
      {"Temp\xc3\xa9rature", false, 11},  // short, but not ASCII
      {"\xf0\x9f\x8c\xa1 1", false, 4},   // U+1F321 takes two code units
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, c.text, kCFStringEncodingUTF8);
    ASSERT_NE(text, nullptr);
    const char* direct = CFStringGetCStringPtr(text, kCFStringEncodingUTF8);
    // A null pointer is a normal answer for valid text, so callers need the copying call as a
    // fallback.
    EXPECT_EQ(direct != nullptr, c.pointer);
    if (direct != nullptr) {
      EXPECT_STREQ(direct, c.text);
    }
    EXPECT_EQ(CFStringGetLength(text), c.length);

    // The documented buffer holds the text; exactly its bytes and the zero do too, one less
    // does not.
    const CFIndex most = CFStringGetMaximumSizeForEncoding(c.length, kCFStringEncodingUTF8);
    // The maximum size leaves out the closing zero, hence the extra byte. The 'x' filling exposes
    // a copy that does not write its terminator.
    std::string buffer(static_cast<size_t>(most) + 1, 'x');
    EXPECT_TRUE(CFStringGetCString(text, buffer.data(), most + 1, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer.c_str(), c.text);
    const auto exact = static_cast<CFIndex>(std::strlen(c.text) + 1);
    EXPECT_TRUE(CFStringGetCString(text, buffer.data(), exact, kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(text, buffer.data(), exact - 1, kCFStringEncodingUTF8));
    CFRelease(text);
  }
  // A negative length and one whose byte count would overflow both give kCFNotFound instead of a
  // wrong size.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(-1, kCFStringEncodingUTF8), kCFNotFound);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(std::numeric_limits<CFIndex>::max(),
                                              kCFStringEncodingUTF8),
            kCFNotFound);
}

TEST_F(IokitTest, TextThatIsNotUtf8MakesNoString) {
  // In order: a byte UTF-8 never uses, a cut two-byte sequence, an overlong form, a surrogate, a
  // code point above U+10FFFF and a cut three-byte sequence.
  for (const char* bytes : {"\xff", "caf\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xe2\x82"}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, bytes, kCFStringEncodingUTF8),
              nullptr);
  }
}

// ---- HID ------------------------------------------------------------------------------------

// Two chips, numbered so that text order and number order differ. hwmon2 has a name, labels
// on some channels and all three kinds; hwmon10 has no name.
void BuildHwmon(TempTree& tree) {
  tree.Text("hwmon/hwmon2/name", "coretemp\n");
  // As text temp10 sorts before temp2, just as hwmon10 sorts before hwmon2, so these names reveal
  // a plain string sort.
  tree.Text("hwmon/hwmon2/temp10_input", "30000\n");
  tree.Text("hwmon/hwmon2/temp2_input", "41250\n");
  tree.Text("hwmon/hwmon2/temp2_label", "Package id 0\n");
  // Only the _input files make services; this limit must not add one.
  tree.Text("hwmon/hwmon2/temp2_max", "100000\n");
  tree.Text("hwmon/hwmon2/in0_input", "12000\n");
  tree.Text("hwmon/hwmon2/in0_label", "VIN\n");
  tree.Text("hwmon/hwmon2/curr1_input", "-1500\n");
  tree.Text("hwmon/hwmon10/temp1_input", "50000\n");
  tree.Text("hwmon/hwmonX/temp1_input", "1\n");  // not a chip folder
  tree.Text("hwmon/README", "not a chip\n");
}

struct Service {
  std::string product;  // "(none)" when there is no Product
  double temperature;   // field 0xf0000 of event 15; -1 when there is no such event
  double power;         // field 0x190000 of event 25; -1 when there is no such event
  // Comparing doubles exactly works because expected readings such as 41.25 and 43.5 have exact
  // binary forms.
  bool operator==(const Service&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Service;
// it makes a failed list comparison readable.
void PrintTo(const Service& s, std::ostream* os) {
  *os << "{" << s.product << ", " << s.temperature << ", " << s.power << "}";
}

// A value field is the event type shifted left by 16 bits, so 15 gives 0xf0000 and 25 gives
// 0x190000. The result -1 stands for no event, so fixtures should not use it as a reading.
double EventValue(IOHIDServiceClientRef service, IOHIDEventType type) {
  IOHIDEventRef event = IOHIDServiceClientCopyEvent(service, type, 0, 0);
  if (event == nullptr) return -1;
  const double value = IOHIDEventGetFloatValue(event, IOHIDEventFieldBase(type));
  // The field next to the value is not filled and must read as 0.
  EXPECT_EQ(IOHIDEventGetFloatValue(event, IOHIDEventFieldBase(type) + 1), 0);
  CFRelease(event);
  return value;
}

// The services a client with criteria (page, usage) lists; a negative page: no criteria;
// page 0: criteria without the two usage keys.
std::vector<Service> Services(int32_t page, int32_t usage) {
  IOHIDEventSystemClientRef client = IOHIDEventSystemClientCreate(kCFAllocatorDefault);
  if (page >= 0) {
    CFMutableDictionaryRef matching = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFStringRef page_key = CFStringCreateWithCString(
        kCFAllocatorDefault, page > 0 ? "PrimaryUsagePage" : "Transport", kCFStringEncodingUTF8);
    CFStringRef usage_key = CFStringCreateWithCString(
        kCFAllocatorDefault, page > 0 ? "PrimaryUsage" : "Built-In", kCFStringEncodingUTF8);
    CFNumberRef page_number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &page);
    CFNumberRef usage_number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &usage);
    CFDictionarySetValue(matching, page_key, page_number);
    CFDictionarySetValue(matching, usage_key, usage_number);
    EXPECT_EQ(IOHIDEventSystemClientSetMatching(client, matching), 0);
    // The criteria are released before the services are copied, so the client must have kept what
    // it needs by then.
    for (CFTypeRef o : {static_cast<CFTypeRef>(matching), page_key, usage_key, page_number,
                        usage_number}) {
      CFRelease(o);
    }
  }
  CFArrayRef services = IOHIDEventSystemClientCopyServices(client);  // null: none matches
  CFStringRef product_key =
      CFStringCreateWithCString(kCFAllocatorDefault, "Product", kCFStringEncodingUTF8);
  std::vector<Service> result;
  // The array is null when nothing matches; its count is then taken as 0 and the loop is skipped.
  for (CFIndex i = 0; i < CFArrayGetCount(services); ++i) {
    // The service is borrowed from the array and valid only while the array lives, whereas the
    // product and the events are copies to release.
    auto service = static_cast<IOHIDServiceClientRef>(CFArrayGetValueAtIndex(services, i));
    CFTypeRef product = IOHIDServiceClientCopyProperty(service, product_key);
    char text[256];
    const bool named = product != nullptr &&
                       CFStringGetCString(product, text, sizeof text, kCFStringEncodingUTF8);
    // Both events are asked of each service. The kind it does not measure gives no event and so
    // -1. The name is copied into the result before the product is released.
    result.push_back({named ? text : "(none)", EventValue(service, kIOHIDEventTypeTemperature),
                      EventValue(service, kIOHIDEventTypePower)});
    // The check is required, because CFRelease aborts on null.
    if (product != nullptr) CFRelease(product);
  }
  CFRelease(product_key);
  if (services != nullptr) CFRelease(services);
  CFRelease(client);
  return result;
}

TEST_F(IokitTest, HwmonChannelsBecomeServicesInOrder) {
  TempTree tree;
  BuildHwmon(tree);
  setenv("IOKIT_HWMON_ROOT", tree.Path("hwmon").c_str(), 1);
  // Chips come in number order, 2 before 10, and within a chip the temp channels precede curr and
  // then in. A product is the chip name plus the label, or the channel name without one.
  // Temperatures are divided by 1000, so 41250 reads 41.25, while currents and voltages stay as
  // written.
  EXPECT_THAT(Services(-1, 0), ElementsAre(Service{"coretemp Package id 0", 41.25, -1},
                                           Service{"coretemp temp10", 30, -1},
                                           Service{"coretemp curr1", -1, -1500},
                                           Service{"coretemp VIN", -1, 12000},
                                           Service{"(none)", 50, -1}));
}

TEST_F(IokitTest, CriteriaSelectByUsagePageAndUsage) {
  TempTree tree;
  BuildHwmon(tree);
  setenv("IOKIT_HWMON_ROOT", tree.Path("hwmon").c_str(), 1);
  struct Case {
    int32_t page;
    int32_t usage;
    std::vector<std::string> products;
  };
  // Page and usage must both match: 0xff08 with 5 and 0xff00 with 2 each combine halves of valid
  // pairs and find nothing. Criteria without the usage keys restrict nothing, so the last case
  // lists all five.
  const Case cases[] = {
      {0xff00, 5, {"coretemp Package id 0", "coretemp temp10", "(none)"}},
      {0xff08, 2, {"coretemp curr1"}},
      {0xff08, 3, {"coretemp VIN"}},
      {0xff08, 5, {}},
      {0xff00, 2, {}},
      {0, 0, {"coretemp Package id 0", "coretemp temp10", "coretemp curr1", "coretemp VIN",
              "(none)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page << "/" << c.usage);
    std::vector<std::string> products;
    for (const Service& s : Services(c.page, c.usage)) products.push_back(s.product);
    EXPECT_EQ(products, c.products);
  }
}

TEST_F(IokitTest, ReadingIsTakenWhenTheEventIsCopied) {
  TempTree tree;
  tree.Text("hwmon/hwmon0/name", "k10temp\n");
  tree.Text("hwmon/hwmon0/temp1_input", "41000\n");
  tree.Text("hwmon/hwmon0/temp2_input", "42000\n");
  tree.Text("hwmon/hwmon0/temp3_input", "not a number\n");
  tree.Dir("hwmon/hwmon0/temp4_input");  // cannot be read as a file
  setenv("IOKIT_HWMON_ROOT", tree.Path("hwmon").c_str(), 1);

  IOHIDEventSystemClientRef client = IOHIDEventSystemClientCreate(kCFAllocatorDefault);
  CFArrayRef services = IOHIDEventSystemClientCopyServices(client);
  // Services are listed by file name alone, so the channels with no usable reading count too.
  ASSERT_EQ(CFArrayGetCount(services), 4);
  auto at = [&](CFIndex i) {
    return static_cast<IOHIDServiceClientRef>(CFArrayGetValueAtIndex(services, i));
  };
  // The file changes after the services were copied, so 43.5 proves that the listing did not store
  // the old 41.
  tree.Text("hwmon/hwmon0/temp1_input", "43500\n");
  ASSERT_EQ(unlink(tree.Path("hwmon/hwmon0/temp2_input").c_str()), 0);
  EXPECT_EQ(EventValue(at(0), kIOHIDEventTypeTemperature), 43.5);
  // A removed file, text that is not a number and a folder in the file's place all end the same
  // way: no event, rather than a reading of 0.
  EXPECT_EQ(IOHIDServiceClientCopyEvent(at(1), kIOHIDEventTypeTemperature, 0, 0), nullptr);
  EXPECT_EQ(IOHIDServiceClientCopyEvent(at(2), kIOHIDEventTypeTemperature, 0, 0), nullptr);
  EXPECT_EQ(IOHIDServiceClientCopyEvent(at(3), kIOHIDEventTypeTemperature, 0, 0), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(services, 4), nullptr);
  CFRelease(services);
  CFRelease(client);
}

TEST_F(IokitTest, MissingOrEmptyRootHasNoServices) {
  TempTree tree;
  tree.Dir("empty");
  tree.Text("names-only/hwmon0/name", "coretemp\n");
  IOHIDEventSystemClientRef client = IOHIDEventSystemClientCreate(kCFAllocatorDefault);
  // One client, created while the variable was unset, serves all three roots, so the root is
  // looked up at each copy and not at creation.
  for (const char* root : {"empty", "missing", "names-only"}) {
    setenv("IOKIT_HWMON_ROOT", tree.Path(root).c_str(), 1);
    EXPECT_EQ(IOHIDEventSystemClientCopyServices(client), nullptr) << root;  // not even empty
  }
  CFRelease(client);
  // Not a client, not a service, not an event: nothing, and no crash.
  CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, "Product", 0);
  // The reference types convert into one another, so the compiler accepts this mix-up and the
  // calls have to check the object's kind themselves.
  EXPECT_EQ(IOHIDEventSystemClientCopyServices(text), nullptr);
  EXPECT_EQ(IOHIDServiceClientCopyProperty(text, text), nullptr);
  EXPECT_EQ(IOHIDServiceClientCopyEvent(text, kIOHIDEventTypeTemperature, 0, 0), nullptr);
  EXPECT_EQ(IOHIDEventGetFloatValue(text, IOHIDEventFieldBase(kIOHIDEventTypeTemperature)), 0);
  CFRelease(text);
}

// Handles, counters and reference counts are shared by every thread of the process.
TEST_F(IokitTest, CallsFromSeveralThreadsAtOnce) {
  TempTree tree;
  BuildHwmon(tree);
  tree.Text("smc.txt", "TC0P sp78 2d80\n");
  // The environment is set before any thread starts, since changing it while other threads read it
  // is a data race.
  setenv("IOKIT_HWMON_ROOT", tree.Path("hwmon").c_str(), 1);
  setenv("IOKIT_SMC_TABLE", tree.Path("smc.txt").c_str(), 1);
  const uint64_t read_calls = testing::StructCallCount(5);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 25; ++i) {
        io_connect_t connection = IO_OBJECT_NULL;
        // A failed ASSERT returns only from this thread's lambda; the other threads carry on.
        ASSERT_EQ(OpenSmc(&connection), kIOReturnSuccess);
        EXPECT_EQ(Call(connection, "TC0P", 5).bytes, Padded({0x2d, 0x80}));
        EXPECT_EQ(IOServiceClose(connection), kIOReturnSuccess);
        // Three temperature channels exist: two on hwmon2 and one on hwmon10.
        EXPECT_THAT(Services(0xff00, 5), ::testing::SizeIs(3));
      }
    });
  }
  // Joining comes before the count is read and before the tree the threads read from is destroyed.
  for (std::thread& t : threads) t.join();
  // Four threads with 25 rounds and one data read each make 100; a lost increment would give less.
  EXPECT_EQ(testing::StructCallCount(5) - read_calls, 100u);
}

}  // namespace
}  // namespace iokit

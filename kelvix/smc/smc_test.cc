/*
 * Runs the readers against a known set of SMC keys and compares whole maps, so an unexpected extra
 * entry fails a test just as a missing one does. The fixture writes the key table to a temporary
 * file once and names it in IOKIT_SMC_TABLE, which the readers' connections depend on. The error
 * test points that variable at a malformed table for a while and must put it back for the others.
 * Plausible and the catalogues are checked separately, without the fixture.
 */
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "kelvix/smc/catalogue.h"
#include "kelvix/smc/generic.h"
#include "kelvix/smc/readers.h"

namespace kelvix::smc {
namespace {

// One table for the whole process: the key information cache outlives connections, so every
// test must see the same keys.
constexpr char kTable[] = R"(# temperature
TA0P sp78 ffc0          # -0.25
TC0c sp78 1e00          # 30, overridden by TC0C for CPU Core 1
TC0C sp78 2d80          # 45.5
TC1P flt 0000fec2       # -127
TC2P flt 6f12833b       # 0.004
TC3P xyz1 2d80          # unknown type
Tp0P sp78 3200          # 50, on two rows
# power, voltage, current
PCPC flt 00004841       # 12.5
VBAT sp4b 6200          # 12.25
IC0C flt 0000c03f       # 1.5
# fans: two, and keys of a third that must not be read
FNum ui8 02
F0Ac fpe2 0c80          # 800
F0Mn fpe2 0640          # 400
F0Mx fpe2 60e0          # 6200
F0Sf fpe2 0c80
F0Tg fpe2 12c0          # 1200
F1Ac flt 00007a44       # 1000
F1Mn flt 00007a44
F1Mx flt 00007a44
F1Sf flt 00007a44
F1Tg flt 0000fac4       # -2000
F2Ac fpe2 12c0
)";

using Entry = std::tuple<std::string, SensorValue, std::string>;  // key, value, type
using FlatMap = std::map<std::string, Entry>;

// Sensor has no equality operator, so entries become tuples, which gtest can compare.
FlatMap Flat(const SensorMap& map) {
  FlatMap flat;
  for (const auto& [name, sensor] : map) flat[name] = {sensor.key, sensor.value, sensor.type};
  return flat;
}

// A reader's map; an error fails the test and flattens to nothing.
FlatMap Flat(const absl::StatusOr<SensorMap>& map) {
  // EXPECT is used because ASSERT cannot return from a function with a result; the next line
  // therefore has to check again before it dereferences.
  EXPECT_TRUE(map.ok()) << map.status();
  return map.ok() ? Flat(*map) : FlatMap{};
}

// Shares one table file among all tests of the suite: it is written before the first of them and
// removed after the last.
class ReadersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time from writing or deleting each
    // other's table.
    table_path_ = absl::StrCat(::testing::TempDir(), "smc_test_", getpid(), ".table");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader can open it.
    std::ofstream(table_path_) << kTable;
    setenv("IOKIT_SMC_TABLE", table_path_.c_str(), 1);
  }
  static void TearDownTestSuite() { unlink(table_path_.c_str()); }

  static std::string table_path_;
};

std::string ReadersTest::table_path_;

TEST_F(ReadersTest, TemperatureKeepsPlausibleAbsoluteValuesLastRowWins) {
  // ffc0 is -64 / 256 = -0.25; without its sign it is a tie at one decimal and prints as "0.2".
  // TC0c gives 30 for "CPU Core 1" until the later TC0C row replaces it with 45.5. The keys
  // holding -127, 0.004 and an unknown type must be absent, and Tp0P appears twice because two
  // rows name it.
  FlatMap want = {
      {"Ambient 1", {"TA0P", std::string("0.2 °C"), "sp78"}},
      {"CPU Core 1", {"TC0C", std::string("45.5 °C"), "sp78"}},
      {"Powerboard 1", {"Tp0P", std::string("50.0 °C"), "sp78"}},
      {"CPU Performance Core 6", {"Tp0P", std::string("50.0 °C"), "sp78"}},
  };
  EXPECT_EQ(Flat(GetTemperature()), want);
}

TEST_F(ReadersTest, PowerVoltageCurrentUseTheirUnits) {
  EXPECT_EQ(Flat(GetPower()), (FlatMap{{"CPU Package", {"PCPC", std::string("12.5 W"), "flt"}}}));
  // sp4b has 11 fraction bits: 6200 is 25088 / 2048 = 12.25, again a tie that prints as "12.2".
  // The flt values in the table are stored low byte first, unlike the fixed-point ones.
  EXPECT_EQ(Flat(GetVoltage()), (FlatMap{{"Battery", {"VBAT", std::string("12.2 V"), "sp4b"}}}));
  EXPECT_EQ(Flat(GetCurrent()), (FlatMap{{"CPU Core", {"IC0C", std::string("1.5 A"), "flt"}}}));
}

TEST_F(ReadersTest, FansReadFanCountFans) {
  // fpe2 has two fraction bits, so 0c80 is 3200 / 4 = 800. FNum says 2, so F2Ac must not show up
  // as a third fan even though the table has it.
  FlatMap want = {
      {"Fan Count", {"FNum", 2.0, "ui8"}},
      {"Fan 1 Current Speed", {"F0Ac", std::string(" 800 rpm"), "fpe2"}},
      {"Fan 1 Minimal Speed", {"F0Mn", std::string(" 400 rpm"), "fpe2"}},
      {"Fan 1 Maximum Speed", {"F0Mx", std::string("6200 rpm"), "fpe2"}},
      {"Fan 1 Safe Speed", {"F0Sf", std::string(" 800 rpm"), "fpe2"}},
      {"Fan 1 Target Speed", {"F0Tg", std::string("1200 rpm"), "fpe2"}},
      {"Fan 2 Current Speed", {"F1Ac", std::string("1000 rpm"), "flt"}},
      {"Fan 2 Minimal Speed", {"F1Mn", std::string("1000 rpm"), "flt"}},
      {"Fan 2 Maximum Speed", {"F1Mx", std::string("1000 rpm"), "flt"}},
      {"Fan 2 Safe Speed", {"F1Sf", std::string("1000 rpm"), "flt"}},
      {"Fan 2 Target Speed", {"F1Tg", std::string("2000 rpm"), "flt"}},
  };
  EXPECT_EQ(Flat(GetFans()), want);
}

TEST_F(ReadersTest, BatteryEntriesPresentWithoutKeys) {
  // The table has none of the three battery keys. The literals matter: 0.0 and false select
  // different variant alternatives, and a number in place of the flag would not compare equal.
  FlatMap want = {
      {"Battery Count", {"BNum", 0.0, ""}},
      {"Battery Info", {"BSIn", 0.0, ""}},
      {"Battery Power", {"BATP", false, ""}},
  };
  EXPECT_EQ(Flat(GetBattery()), want);
}

TEST_F(ReadersTest, AllHoldsTheSixGroups) {
  absl::StatusOr<GroupMap> all = GetAll();
  ASSERT_TRUE(all.ok()) << all.status();
  const std::pair<const char*, std::function<absl::StatusOr<SensorMap>()>> kGroups[] = {
      {"Battery", GetBattery}, {"Current", GetCurrent},         {"Fans", GetFans},
      {"Power", GetPower},     {"Temperature", GetTemperature}, {"Voltage", GetVoltage},
  };
  // The size is checked before the names: six entries and six names found leave no room for an
  // unexpected group.
  ASSERT_EQ(all->size(), 6u);
  for (const auto& [name, read] : kGroups) {
    // This has to come before the subscript below, which would insert an empty map for a missing
    // name.
    ASSERT_EQ(all->count(name), 1u) << name;
    EXPECT_EQ(Flat((*all)[name]), Flat(read())) << name;
  }
}

TEST_F(ReadersTest, UnopenableSmcIsAnError) {
  // The lambdas reduce each result to its status, so that GetAll, which returns a different map
  // type, fits into the same list.
  const std::pair<const char*, std::function<absl::Status()>> kReaders[] = {
      {"temperature", [] { return GetTemperature().status(); }},
      {"power", [] { return GetPower().status(); }},
      {"voltage", [] { return GetVoltage().status(); }},
      {"current", [] { return GetCurrent().status(); }},
      {"fans", [] { return GetFans().status(); }},
      {"battery", [] { return GetBattery().status(); }},
      {"all", [] { return GetAll().status(); }},
  };
  std::string bad = absl::StrCat(::testing::TempDir(), "smc_test_bad_", getpid(), ".table");
  // "2d8" is an odd number of hex digits and cannot be split into bytes; the test relies on such a
  // line making the open fail.
  std::ofstream(bad) << "TC0P sp78 2d8\n";
  setenv("IOKIT_SMC_TABLE", bad.c_str(), 1);
  for (const auto& [name, read] : kReaders) {
    const absl::Status status = read();
    // EXPECT lets the loop go on after a mismatch. An ASSERT would leave the test before the
    // variable is restored, and later tests would read the bad table.
    EXPECT_EQ(status.code(), absl::StatusCode::kUnavailable) << name;
    EXPECT_EQ(status.message(), "Unable to open Apple SMC; return code 1") << name;
  }
  setenv("IOKIT_SMC_TABLE", table_path_.c_str(), 1);
  unlink(bad.c_str());
}

// The values sit on both sides of each limit: -126.9 passes where -127 fails, and 0.006 passes
// where 0.004 fails. -0.004 rounds to negative zero, which equals 0. The last case shows that an
// error outweighs a good value.
TEST(PlausibleTest, Rule) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float value;
    bool error;
    bool want;
  } kCases[] = {
      {45.5f, false, true},   {-0.25f, false, true},   {0.006f, false, true},
      {-126.9f, false, true}, {kNaN, false, true},     {-127.0f, false, false},
      {0.0f, false, false},   {0.004f, false, false},  {-0.004f, false, false},
      {45.5f, true, false},
  };
  for (const auto& c : kCases) {
    smcio::Float32Reading reading{"sp78", c.value,
                                  c.error ? absl::InvalidArgumentError("x") : absl::OkStatus()};
    EXPECT_EQ(Plausible(reading), c.want) << c.value << " error " << c.error;
  }
}

// Row counts, and the keys a full read asks for (a "%" row stands for ten keys).
TEST(CatalogueTest, Sizes) {
  // Keys exceed rows by nine for each pattern row: 182 temperature rows with 25 patterns give 182
  // + 225 = 407 keys.
  const struct {
    const char* name;
    std::span<const CatalogueRow> rows;
    size_t want_rows;
    size_t want_keys;
    const char* first_key;
    const char* last_description;
  } kCatalogues[] = {
      {"temperature", AppleTemp, 182, 407, "TA%P", "Synthetic Top Skin"},
      {"power", ApplePower, 126, 162, "PC%C", "Average Main Chipset"},
      {"voltage", AppleVoltage, 57, 84, "VCAC", "ODD"},
      {"current", AppleCurrent, 86, 86, "IC0C", "CSreg"},
      {"fans", AppleFans, 5, 5, "F%dAc", "Fan %d Target Speed"},
  };
  for (const auto& c : kCatalogues) {
    SCOPED_TRACE(c.name);
    // ASSERT stops here on a wrong size, so front() and back() below are not called on an empty
    // span.
    ASSERT_EQ(c.rows.size(), c.want_rows);
    size_t keys = 0;
    for (const CatalogueRow& row : c.rows) {
      bool pattern = std::string_view(row.key).find('%') != std::string_view::npos;
      // A "%" in the key alone would make ten keys overwrite one name; in the description alone it
      // would be displayed as it stands.
      EXPECT_EQ(pattern, std::string_view(row.description).find('%') != std::string_view::npos)
          << row.key;
      // Fan rows also contain "%", as part of "%d", but their number of keys depends on the fans
      // present, so each counts once. The data pointer tells that catalogue apart.
      keys += pattern && c.rows.data() != AppleFans.data() ? 10 : 1;
    }
    EXPECT_EQ(keys, c.want_keys);
    EXPECT_STREQ(c.rows.front().key, c.first_key);
    EXPECT_STREQ(c.rows.back().description, c.last_description);
  }
}

}  // namespace
}  // namespace kelvix::smc

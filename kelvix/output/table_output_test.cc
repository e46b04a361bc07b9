/*
 * Checks the natural name order and the text that tables print. NaturalLess is called directly,
 * while the table cases go through OutputFactory into a string stream, so choice of kind, sorting
 * and layout are tested together. Most table cases share one set of temperature sensors.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kelvix/output/natural_sort.h"
#include "kelvix/output/output.h"

namespace kelvix::output {
namespace {

// As a std::map this holds "CPU Core 10" before "CPU Core 2", so a table that merely walked the
// map would fail the order checks.
const SensorMap kTemps = {
    {"CPU Core 10", {"TC9C", std::string("50.0 °C"), "sp78"}},
    {"CPU Core 2", {"TC1C", std::string("45.5 °C"), "sp78"}},
    {"Ambient 1", {"TA0P", std::string("21.0 °C"), "sp78"}},
};

std::string Table(const std::string& kind, const SensorMap& sensors) {
  std::ostringstream out;
  OutputFactory(kind, out)->Temperature(sensors);
  return out.str();
}

// "a9b" against "a10a" is settled by 9 < 10 before the last letters count. "Fan 1" precedes "Fan
// Count" because its first chunk, "Fan ", is a prefix of the other's. "x01" and "x1" are
// numerically equal, so the byte fallback decides.
TEST(NaturalLessTest, Orders) {
  const std::vector<std::pair<std::string, std::string>> less = {
      {"CPU Core 2", "CPU Core 10"}, {"Fan 1 Target Speed", "Fan 2 Current Speed"},
      {"a9b", "a10a"}, {"abc", "abd"}, {"Fan 1", "Fan Count"}, {"x", "x1"}, {"x01", "x1"}};
  for (const auto& [a, b] : less) {
    EXPECT_TRUE(NaturalLess(a, b)) << a << " < " << b;
    EXPECT_FALSE(NaturalLess(b, a)) << b << " < " << a;
  }
}

TEST(TableTest, PlainFrameWithRowsInNaturalOrder) {
  // The cells are 11, 4, 8 and 4 wide; with two blanks each and three separators the inside is 38.
  // The title takes 11 of the 27 + 11 columns, leaving 13 blanks on the left and 14 on the right.
  EXPECT_EQ(Table("ascii", kTemps),
            "+--------------------------------------+\n"
            "|             Temperature              |\n"
            "+-------------+------+----------+------+\n"
            "| Description | Key  |    Value | Type |\n"
            "+-------------+------+----------+------+\n"
            "| Ambient 1   | TA0P |  21.0 °C | sp78 |\n"
            "| CPU Core 2  | TC1C |  45.5 °C | sp78 |\n"
            "| CPU Core 10 | TC9C |  50.0 °C | sp78 |\n"
            "+-------------+------+----------+------+\n"
            "\n");
}

TEST(TableTest, OnlyExactlyTableIsColoured) {
  for (const char* kind : {"ascii", "text", "TABLE", ""}) {
    const std::string out = Table(kind, kTemps);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << kind;
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind("+---", 0), 0u) << kind;
  }
  const std::string coloured = Table("table", kTemps);
  EXPECT_NE(coloured.find('\x1b'), std::string::npos);
  EXPECT_EQ(coloured.find('+'), std::string::npos);
  EXPECT_LT(coloured.find("CPU Core 2 "), coloured.find("CPU Core 10"));
  EXPECT_EQ(coloured.back(), '\n');
}

TEST(TableTest, EmptyGroupsPrintNothing) {
  for (const char* kind : {"table", "ascii", "influx"}) {
    EXPECT_EQ(Table(kind, {}), "") << kind;
    std::ostringstream out;
    // All must stay silent too when each group it walks is empty.
    OutputFactory(kind, out)->All({{"Fans", {}}, {"Voltage", {}}});
    EXPECT_EQ(out.str(), "") << kind;
  }
}

TEST(TableTest, AllPrintsGroupsInNaturalOrderWithNumbersAndFlags) {
  std::ostringstream out;
  OutputFactory("ascii", out)->All({{"Temperature", kTemps},
                                    {"Battery", {{"Battery Count", {"BNum", 1.0, "ui8"}},
                                                 {"Battery Power", {"BATP", true, "flag"}}}}});
  const std::string text = out.str();
  EXPECT_LT(text.find("Battery"), text.find("Temperature"));
  // The number 1.0 loses its fraction, and the flag below becomes a word; both are right-aligned
  // in 8 columns.
  EXPECT_NE(text.find("| Battery Count | BNum |        1 | ui8  |\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| Battery Power | BATP |     true | flag |\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvix::output

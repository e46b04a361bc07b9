/*
 * Compares the exact text that the "json" output writes, including field order, escapes and the
 * final line feed. Single groups go through the Json helper and a table of cases; a separate test
 * covers the object that holds several groups.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kelvix/output/output.h"

namespace kelvix::output {
namespace {

// Goes through Temperature, but any single-group call would do for these cases: the group name is
// not part of the text, only the sensors are.
std::string Json(const SensorMap& sensors) {
  std::ostringstream out;
  OutputFactory("json", out)->Temperature(sensors);
  return out.str();
}

// The name is used unchanged as the test name, so it has to be alphanumeric. The expected text
// includes the line feed that ends the output.
struct Case {
  const char* name;
  SensorMap sensors;
  std::string want;
};

class JsonGroupTest : public ::testing::TestWithParam<Case> {};

TEST_P(JsonGroupTest, Prints) { EXPECT_EQ(Json(GetParam().sensors), GetParam().want); }

// Quantity and unit depend on type and text together. " 800 rpm" of type flt loses its leading
// blank and splits into 800 and rpm, while "1200 rpm" of type fpe2 is not split and gives null and
// an empty unit. Flags and numbers also get null, but "12.5", a text without a blank, gets neither
// field. In the last case A is formatted before B fails; the text is written only once the group
// is complete, so just the message comes out.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonGroupTest,
    ::testing::Values(
        Case{"Empty", {}, "{}\n"},
        Case{"WholeNumberQuantity",
             {{"CPU", {"TC0P", std::string("45.0 °C"), "sp78"}}},
             R"({"CPU":{"key":"TC0P","type":"sp78","value":"45.0 °C","quantity":45,"unit":"°C"}})"
             "\n"},
        Case{"HidSensor",
             {{"PMU tdie1", {"", std::string("45.25 °C"), "hid"}}},
             R"({"PMU tdie1":{"key":"","type":"hid","value":"45.25 °C","quantity":45.25,"unit":"°C"}})"
             "\n"},
        Case{"FanOfTypeFltLeadingBlank",
             {{"Fan 1 Current Speed", {"F0Ac", std::string(" 800 rpm"), "flt"}}},
             R"({"Fan 1 Current Speed":{"key":"F0Ac","type":"flt","value":" 800 rpm","quantity":800,"unit":"rpm"}})"
             "\n"},
        Case{"FanOfTypeFpe2HasNoQuantity",
             {{"Fan 1 Current Speed", {"F0Ac", std::string("1200 rpm"), "fpe2"}}},
             R"({"Fan 1 Current Speed":{"key":"F0Ac","type":"fpe2","value":"1200 rpm","quantity":null,"unit":""}})"
             "\n"},
        Case{"BatteryNumbersAndFlag",
             {{"Battery Count", {"BNum", 1.0, "ui8"}},
              {"Battery Power", {"BATP", true, "flag"}}},
             R"({"Battery Count":{"key":"BNum","type":"ui8","value":1,"quantity":null,"unit":""},)"
             R"("Battery Power":{"key":"BATP","type":"flag","value":true,"quantity":null,"unit":""}})"
             "\n"},
        Case{"TextWithoutBlankKeepsThreeFields",
             {{"Odd", {"X", std::string("12.5"), "sp78"}}},
             R"({"Odd":{"key":"X","type":"sp78","value":"12.5"}})"
             "\n"},
        Case{"KeysInByteOrderAndMarkupEscaped",
             {{"b", {"", std::string("x"), ""}},
              {"a<b>&c\"", {"", std::string("y"), ""}},
              {"B", {"", std::string("z"), ""}}},
             R"({"B":{"key":"","type":"","value":"z"},)"
             R"("a\u003cb\u003e\u0026c\"":{"key":"","type":"","value":"y"},)"
             R"("b":{"key":"","type":"","value":"x"}})"
             "\n"},
        Case{"NumbersInShortestForm",
             {{"n", {"", 1e21, ""}}, {"s", {"", 1e-7, ""}}, {"x", {"", 1234.5, ""}}},
             R"({"n":{"key":"","type":"","value":1e+21,"quantity":null,"unit":""},)"
             R"("s":{"key":"","type":"","value":1e-7,"quantity":null,"unit":""},)"
             R"("x":{"key":"","type":"","value":1234.5,"quantity":null,"unit":""}})"
             "\n"},
        Case{"NonNumberFailsTheWholeGroup",
             {{"A", {"TC0P", std::string("45.0 °C"), "sp78"}},
              {"B", {"TC1P", std::string("warm °C"), "sp78"}}},
             "could not format data: cannot read \"warm\" as a number\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(JsonAllTest, GroupsByNameOnOneLine) {
  std::ostringstream out;
  // The groups are given out of order on purpose: the map sorts them by name, so Battery comes
  // first in the output. Fans has no sensors and still appears, as an empty object.
  OutputFactory("json", out)->All({{"Temperature", {{"CPU", {"TC0P", std::string("45.2 °C"), "sp78"}}}},
                                   {"Battery", {{"Battery Power", {"BATP", false, "flag"}}}},
                                   {"Fans", {}}});
  // Adjacent literals join into one string, so the expected output is a single line; the "\n"
  // stands apart because a raw string would keep the backslash as text.
  EXPECT_EQ(out.str(),
            R"({"Battery":{"Battery Power":{"key":"BATP","type":"flag","value":false,"quantity":null,"unit":""}},)"
            R"("Fans":{},)"
            R"("Temperature":{"CPU":{"key":"TC0P","type":"sp78","value":"45.2 °C","quantity":45.2,"unit":"°C"}}})"
            "\n");
}

}  // namespace
}  // namespace kelvix::output

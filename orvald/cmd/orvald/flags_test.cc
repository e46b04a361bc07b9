/*
 * Runs the parser over tables of argument lists, first those that let the daemon run, then those
 * that end in an error or help. The expected usage text is written out in full rather than built
 * with Usage(), so a change of wording or default path shows up here.
 */
#include "orvald/cmd/orvald/flags.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald {
namespace {

using Outcome = FlagsResult::Outcome;

TEST(FlagsTest, ConfSpellings) {
  struct Case {
    std::vector<std::string> args;
    std::string conf;
  };
  const Case cases[] = {
      {{}, "../../configs"},
      {{"-conf", "a.yaml"}, "a.yaml"},
      {{"-conf=b.yaml"}, "b.yaml"},
      {{"--conf", "c"}, "c"},
      {{"--conf=d"}, "d"},
      {{"-conf="}, ""},
      {{"-conf", "x", "positional", "-bogus"}, "x"},  // options end at the first non-option
      {{"--", "-bogus"}, "../../configs"},
  };
  for (const Case& c : cases) {
    FlagsResult r = ParseFlags(c.args, "orvald");
    EXPECT_EQ(r.outcome, Outcome::kRun) << r.message;
    EXPECT_EQ(r.flags.conf, c.conf);
  }
}

// Messages are compared whole. An undefined flag is reported with one dash and without its value,
// so "--config=a" becomes "-config", while a syntax error repeats the argument as typed.
TEST(FlagsTest, ErrorsCarryTheUsage) {
  const std::string usage =
      "Usage of ./orvald:\n  -conf string\n    \tconfig path, eg: -conf config.yaml "
      "(default \"../../configs\")\n";
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    std::string message;
  };
  const Case cases[] = {
      {{"-x"}, Outcome::kError, "flag provided but not defined: -x\n" + usage},
      {{"--config=a"}, Outcome::kError, "flag provided but not defined: -config\n" + usage},
      {{"-conf"}, Outcome::kError, "flag needs an argument: -conf\n" + usage},
      {{"---conf"}, Outcome::kError, "bad flag syntax: ---conf\n" + usage},
      {{"-h"}, Outcome::kHelp, usage},
      {{"--help"}, Outcome::kHelp, usage},
  };
  for (const Case& c : cases) {
    FlagsResult r = ParseFlags(c.args, "./orvald");
    // Every row has at least one argument, so the first can label a failure.
    EXPECT_EQ(r.outcome, c.outcome) << c.args[0];
    EXPECT_EQ(r.message, c.message);
  }
}

}  // namespace
}  // namespace orvald

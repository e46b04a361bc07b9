/*
 * Pins the skip rules down: a table of paths and verdicts for the dot folder test, the exact set
 * of well-known folders, and the shared rules against the home folder of the machine running the
 * tests. The first two use invented homes and touch no disk.
 */
#include "orvald/internal/git/skip_rules.h"

#include <string>

#include "common/home.h"
#include "gtest/gtest.h"

namespace orvald::git {
namespace {

TEST(IsHomeDirectoryDotDirectory, Table) {
  const struct {
    std::string path, home;
    bool want;
  } cases[] = {
      {"/home/u/.ssh", "/home/u", true},
      {"/home/u/.ssh/keys", "/home/u", true},
      {"/home/u", "/home/u", false},
      {"/home/u/", "/home/u", false},
      {"/home/u/code/.hidden", "/home/u", false},
      {"/home/u/code", "/home/u", false},
      {"/srv/.data", "/home/u", false},
      {"/.data", "/home/u", true},  // the rule reads the text alone: "/" is stripped
      {"/srv/data", "/home/u", false},
      {"/home/u//.config", "/home/u", true},
      {"/home/u/home/u/.x", "/home/u", true},  // every occurrence of H goes
      {"", "/home/u", false},
  };
  // The path is printed on failure, since the loop gives the cases no names of their own.
  for (const auto& c : cases) {
    EXPECT_EQ(isHomeDirectoryDotDirectory(c.path, c.home), c.want) << c.path;
  }
}

TEST(WellKnowIgnorePaths, EighteenUnderHome) {
  const auto set = WellKnowIgnorePathsFor("/h");
  // The size and the 18 lookups together prove the set holds exactly these paths; lookups alone
  // would miss an extra one.
  EXPECT_EQ(set.size(), 18u);
  for (const char* p : {"/h/.nix-defexpr", "/h/.vscode", "/h/.vscode-server", "/h/.cache",
                        "/h/.config", "/h/.gradle", "/h/.rustup", "/h/.cargo", "/h/.npm", "/h/.m2",
                        "/h/.gvm", "/h/.local", "/h/.npm-packages", "/h/go", "/h/.local/share",
                        "/h/Library", "/h/Applications", "/h/Pictures"}) {
    EXPECT_TRUE(set.contains(p)) << p;
  }
  EXPECT_TRUE(WellKnowIgnorePathsFor("").empty());
}

TEST(SkipRules, ProcessRulesFromTheHomeFolder) {
  const absl::StatusOr<std::string> h = common::HomeDir();
  // Without a home folder there is nothing to compare, and *h below would be invalid.
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(SkipRules::Process().home, *h);
  EXPECT_EQ(SkipRules::Process().ignore, WellKnowIgnorePathsFor(*h));
}

}  // namespace
}  // namespace orvald::git

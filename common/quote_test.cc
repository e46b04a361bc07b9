/*
 * Runs Quote over a table of inputs and exact results, from the empty text to bytes that are not
 * UTF-8.
 */
#include "common/quote.h"

#include <vector>

#include "gtest/gtest.h"

namespace common {
namespace {

TEST(QuoteTest, EscapesWhatWouldHideAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The NUL case passes its length explicitly, since a string built from the bare literal would
  // end at the NUL and be empty.
  for (const Case& c : std::vector<Case>{
           {"", R"("")"},
           {"v18.1.0", R"("v18.1.0")"},
           {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
           {"x; rm -rf $HOME\n", R"("x; rm -rf $HOME\n")"},
           {"\t\r\a\b\f\v", R"("\t\r\a\b\f\v")"},
           {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
           {std::string("\0", 1), R"("\x00")"},
           {"é 日本", "\"é 日本\""},
           {"\xc2\x85", R"("\u0085")"},
           {"\xff\xc3", R"("\xff\xc3")"},
       }) {
    EXPECT_EQ(Quote(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace common

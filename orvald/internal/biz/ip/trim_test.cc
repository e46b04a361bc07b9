#include <string>

#include "gtest/gtest.h"
#include "orvald/internal/biz/ip/ip.h"

namespace orvald::ip {
namespace {

TEST(TrimCommaAndWhitespaceTest, Table) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"China,Beijing,Beijing", "China,Beijing,Beijing"},
      {"a,,b", "a,b"},
      {"a,,,b", "a,b"},
      {"a, ,b", "a, b"},
      {"a  b", "a b"},
      {"a    b", "a b"},
      {"a, ", "a"},
      {"a,,", "a"},
      {"Country, , ", "Country"},
      {" ,, ", ""},
      // Leading ones stay; blanks that only meet once the comma between them is dropped
      // both stay.
      {", , city", ",  city"},
      {"  a", " a"},
      {",a", ",a"},
      // A comma after other text is kept again.
      {"a,b,,c", "a,b,c"},
      {"中国, , 北京", "中国,  北京"},
      {"Zürich,,Schweiz ", "Zürich,Schweiz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimCommaAndWhitespace(c.in), c.want) << "input \"" << c.in << "\"";
  }
}

}  // namespace
}  // namespace orvald::ip

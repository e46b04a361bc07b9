/*
 * Pins down the exact text that Table renders: column widths, alignment, shrinking, footers,
 * trailing blanks and bold. Most tests build a small table and compare the whole output with a
 * literal, so a single misplaced blank fails them. ShrinkableTable supplies the table for the
 * width tests, and Lines splits a rendering where lines are checked one by one.
 */
#include "orvalctl/format/table.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvalctl/format/text.h"

namespace orvalctl::format {
namespace {

using ::testing::Each;
using ::testing::EndsWith;
using ::testing::Not;

// The lines of a rendered table, without their "\n".
std::vector<std::string> Lines(const std::string& rendered) {
  // An empty rendering splits into one empty piece, which pop_back removes, so it gives no lines.
  EXPECT_TRUE(rendered.empty() || rendered.back() == '\n') << rendered;
  std::vector<std::string> lines = absl::StrSplit(rendered, '\n');
  lines.pop_back();  // what follows the last "\n"
  return lines;
}

TEST(TableTest, RendersHeaderRowsAndFooter) {
  Table t({{"PROJECT", Align::kLeft, true}, {"SIZE", Align::kRight}});
  // empty() looks at the rows alone; the header does not count.
  EXPECT_TRUE(t.empty());
  t.AddRow({"/home/me/code/app", "1.5 GiB"});
  EXPECT_FALSE(t.empty());
  t.SetFooter({"total", "1.5 GiB"});
  EXPECT_EQ(t.Render(80, /*color=*/false),
            "PROJECT               SIZE\n"
            "/home/me/code/app  1.5 GiB\n"
            "total              1.5 GiB\n");
}

TEST(TableTest, WithoutRowsIsTheHeaderAlone) {
  Table t({{"NAME"}, {"SIZE", Align::kRight}});
  // With no rows the titles set the widths, and SIZE fills its column exactly.
  EXPECT_EQ(t.Render(80, false), "NAME  SIZE\n");
}

TEST(TableTest, FooterWidensItsColumnsAndALaterOneReplacesIt) {
  Table t({{"A"}, {"B", Align::kRight}});
  t.AddRow({"x", "1"});
  // At 7 columns "ignored" is wider than "total". If the replaced footer still counted, the first
  // column would be 7 wide instead of 5.
  t.SetFooter({"ignored", "9"});
  t.SetFooter({"total", "1,234"});
  EXPECT_EQ(t.Render(80, false),
            "A          B\n"
            "x          1\n"
            "total  1,234\n");
}

TEST(TableTest, AlignsByColumnsNotBytes) {
  Table t({{"NAME"}, {"N", Align::kRight}});
  // "é" is two bytes but one column. Counted in bytes, this cell would be 5 wide and its number
  // would sit one column too far left.
  t.AddRow({"café", "1"});
  t.AddRow({"ab", "22"});
  EXPECT_EQ(t.Render(80, false),
            "NAME   N\n"
            "café   1\n"
            "ab    22\n");
}

// NAME and PATH may shrink, SIZE may not. Unshrunk the table is 30 + 2 + 20 + 2 + 7 = 61
// columns wide.
Table ShrinkableTable() {
  Table t({{"NAME", Align::kLeft, true}, {"PATH", Align::kLeft, true}, {"SIZE", Align::kRight}});
  t.AddRow({"abcdefghijklmnopqrstuvwxyz0123", "ABCDEFGHIJKLMNOPQRST", "1.5 GiB"});
  t.AddRow({"short", "p", "12 B"});
  return t;
}

TEST(TableTest, ShrinksTheWidestShrinkableColumnFirst) {
  struct Case {
    int width;
    std::string want;
  };
  // At 41 columns, 20 must go: NAME drops from 30 to 20, then the two take turns down to 15, and
  // 15 + 2 + 15 + 2 + 7 = 41. A cut cell spends one column on the "…" and the head gets the odd
  // one: 24 columns are 12 + 1 + 11.
  for (const Case& c : std::vector<Case>{
           {61,
            "NAME                            PATH                     SIZE\n"
            "abcdefghijklmnopqrstuvwxyz0123  ABCDEFGHIJKLMNOPQRST  1.5 GiB\n"
            "short                           p                        12 B\n"},
           // Only NAME, the wider, gives up columns: 30 -> 24.
           {55,
            "NAME                      PATH                     SIZE\n"
            "abcdefghijkl…tuvwxyz0123  ABCDEFGHIJKLMNOPQRST  1.5 GiB\n"
            "short                     p                        12 B\n"},
           // NAME gives up 10 to reach PATH's 20, then both give up 5.
           {41,
            "NAME             PATH                SIZE\n"
            "abcdefg…xyz0123  ABCDEFG…NOPQRST  1.5 GiB\n"
            "short            p                   12 B\n"},
       }) {
    const std::string got = ShrinkableTable().Render(c.width, false);
    EXPECT_EQ(got, c.want) << c.width;
    // Lines fill the full width because the last column is right-aligned; a left-aligned one would
    // end early, as its padding is dropped.
    for (const std::string& line : Lines(got)) EXPECT_EQ(DisplayWidth(line), c.width) << line;
  }
}

TEST(TableTest, StaysWiderWhenShrinkingToTwelveIsNotEnough) {
  // With both columns at their floor of 12 the table is 12 + 2 + 12 + 2 + 7 = 35 wide. Width 0
  // must end there as well, rather than shrink on or loop forever.
  const std::string want =
      "NAME          PATH             SIZE\n"
      "abcdef…z0123  ABCDEF…PQRST  1.5 GiB\n"
      "short         p                12 B\n";
  EXPECT_EQ(ShrinkableTable().Render(30, false), want);
  EXPECT_EQ(ShrinkableTable().Render(0, false), want);
}

TEST(TableTest, ShrinksNoFurtherThanTheTitleNorCutsOtherColumns) {
  // The title is 16 columns, which beats the general floor of 12. ID is not shrinkable and keeps
  // its 20, so the result is 38 wide although 20 was asked.
  Table t({{"LONG DESCRIPTION", Align::kLeft, true}, {"ID"}});
  t.AddRow({"the quick brown fox jumps over the lazy dog", "0123456789abcdef0123"});
  EXPECT_EQ(t.Render(20, false),
            "LONG DESCRIPTION  ID\n"
            "the quic…azy dog  0123456789abcdef0123\n");
}

TEST(TableTest, ShrunkenFooterIsCutToo) {
  Table t({{"PATH", Align::kLeft, true}, {"SIZE", Align::kRight}});
  t.AddRow({"/a/b", "1 B"});
  // The footer, 21 columns wide, is what makes the table too wide: 21 + 2 + 4 = 27. Getting to 18
  // takes 9 columns from PATH, down to 12.
  t.SetFooter({"total-of-all-projects", "1 B"});
  EXPECT_EQ(t.Render(18, false),
            "PATH          SIZE\n"
            "/a/b           1 B\n"
            "total-…jects   1 B\n");
}

TEST(TableTest, NoLineEndsInBlanks) {
  Table t({{"NAME"}, {"NOTE"}});
  t.AddRow({"a-long-name", "x"});
  t.AddRow({"b", ""});
  // A row of empty cells is all padding, so it shrinks to a bare newline but still takes up a
  // line.
  t.AddRow({"", ""});
  t.SetFooter({"total", ""});
  const std::string got = t.Render(80, false);
  EXPECT_EQ(got,
            "NAME         NOTE\n"
            "a-long-name  x\n"
            "b\n"
            "\n"
            "total\n");
  EXPECT_THAT(Lines(got), Each(Not(EndsWith(" "))));
}

TEST(TableTest, ColorBoldsOnlyTheHeaderAndFooterLines) {
  Table t({{"NAME"}, {"SIZE", Align::kRight}});
  t.AddRow({"app", "1 B"});
  t.AddRow({"lib", "10 B"});
  // Without a footer the last line is an ordinary row and must stay plain.
  EXPECT_EQ(t.Render(80, /*color=*/true),
            "\x1b[1mNAME  SIZE\x1b[0m\n"
            "app    1 B\n"
            "lib   10 B\n");
  // Widths are worked out anew in every Render, so a footer set after the first one still widens
  // SIZE from 4 to 5.
  t.SetFooter({"total", "11 B"});
  EXPECT_EQ(t.Render(80, /*color=*/true),
            "\x1b[1mNAME   SIZE\x1b[0m\n"
            "app     1 B\n"
            "lib    10 B\n"
            "\x1b[1mtotal  11 B\x1b[0m\n");
}

TEST(TableTest, ColorLeavesTheWidthsAlone) {
  Table t = ShrinkableTable();
  t.SetFooter({"total", "", "1.5 GiB"});
  // At 41 columns cells are both cut and padded, so escapes counted as text would change the
  // layout.
  const std::vector<std::string> plain = Lines(t.Render(41, false));
  const std::vector<std::string> bold = Lines(t.Render(41, true));
  // Stops here on a mismatch, as the loop indexes `bold` by the size of `plain`.
  ASSERT_EQ(plain.size(), bold.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    // The first line is the header and the last the footer.
    const bool escaped = i == 0 || i + 1 == plain.size();
    EXPECT_EQ(bold[i], escaped ? absl::StrCat("\x1b[1m", plain[i], "\x1b[0m") : plain[i]);
  }
}

}  // namespace
}  // namespace orvalctl::format

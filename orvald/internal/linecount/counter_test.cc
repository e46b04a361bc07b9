/*
 * Runs Count() over a table of small texts, each paired with the line classes and complexity it
 * must give, under miniature languages built here so that no result depends on the language
 * database. The table is used twice: as written, and again with white space of forty widths put in
 * front of the lines. The tests that follow cover what a table row cannot express: repetition,
 * views cut short inside a larger buffer, copied and moved features, and empty or absent syntax.
 */
#include "orvald/internal/linecount/counter.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "orvald/internal/linecount/language.h"

namespace orvald::linecount {
namespace {

// A string entry holds the opening quote, the closing quote and whether a backslash escapes the
// character after it. The other languages follow the same layout, and two of them start from this
// one.
Language CLike() {
  Language l;
  l.name = "C-like";
  l.line_comments = {"//"};
  l.block_comments = {{"/*", "*/"}};
  l.strings = {{"\"", "\"", true}, {"'", "'", true}};
  l.complexity = {"if", "for", "while", "case", "&&", "||", "?"};
  return l;
}

Language Nested() {
  Language l = CLike();
  l.name = "Nested";
  l.nested_comments = true;
  return l;
}

// The triple quotes must win over the single ones that begin them; otherwise three quotes would
// read as an empty string and a new opening quote. Being longer than one character, they also
// escape the rule that ends a string with its line.
Language PythonLike() {
  Language l;
  l.name = "Python-like";
  l.line_comments = {"#"};
  l.strings = {
      {"\"\"\"", "\"\"\"", true}, {"'''", "'''", true}, {"\"", "\"", true}, {"'", "'", true}};
  l.complexity = {"if", "elif", "for", "while", "and", "or"};
  return l;
}

Language ShellLike() {
  Language l;
  l.name = "Shell-like";
  l.line_comments = {"#"};
  // A backslash is plain between single quotes, so '\' is a whole string and the "&&" after it in
  // "echo '\' && b" still counts.
  l.strings = {{"'", "'", false}, {"\"", "\"", true}};
  l.complexity = {"if", "elif", "while", "for", "case", "&&", "||"};
  return l;
}

Language SqlLike() {
  Language l;
  l.name = "SQL-like";
  l.line_comments = {"--"};
  l.block_comments = {{"/*", "*/"}};
  // A doubled quote needs no rule of its own: 'it''s -- no' reads as two strings that touch, and
  // the "--" stays inside the second.
  l.strings = {{"'", "'", false}};
  l.complexity = {"AND", "OR", "WHEN"};
  return l;
}

// The backquote is the one single-character quote that may span lines, and no backslash escapes
// it: in `\` the second backquote closes the string.
Language GoLike() {
  Language l = CLike();
  l.name = "Go-like";
  l.strings.push_back({"`", "`", false});
  return l;
}

// "--" for lines and "--[[ ... ]]" for blocks: the longer marker must win.
Language LuaLike() {
  Language l;
  l.name = "Lua-like";
  l.line_comments = {"--"};
  l.block_comments = {{"--[[", "]]"}};
  l.strings = {{"\"", "\"", true}};
  return l;
}

// A word as a comment marker: it must stand alone.
Language BatchLike() {
  Language l;
  l.name = "Batch-like";
  l.line_comments = {"REM", "::"};
  return l;
}

// One text and its expected counts. There is no field for binary: a row with text but zero lines
// stands for a binary file, which works because text that is not binary has at least one line as
// soon as it has a byte.
struct Case {
  const char* name;
  Language (*language)();
  std::string text;
  int64_t lines, code, comment, blank, complexity;
};

// gtest finds this by argument-dependent look-up and shows the name when a case fails, rather than
// the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Puts the zero byte at index `pos`, so 9999 is the last place inside the 10,000-byte window and
// 10000 the first outside it. It is appended as a character because a "\0" literal would be taken
// as an empty C string and add nothing.
std::string WithZeroAt(size_t pos) {
  std::string s(pos, 'a');
  s += '\0';
  s += "\n";
  return s;
}

// After name, language and text, a row gives lines, code, comment, blank and complexity. In "crlf"
// the six lines are code, blank, comment, comment, blank, comment: an empty line inside a block
// comment is blank, hence 1, 3 and 2. In "nested_across_lines" the depth after each line is 2, 1,
// 0, so three lines are comments before the code line. "complexity_punctuation_anywhere" adds 1, 2
// and 2 over its three lines, making 5. In "byte_order_mark_is_not_code" just the mark at the very
// start is skipped; the one on the second line makes that line code.
std::vector<Case> Cases() {
  return {
      {"empty", CLike, "", 0, 0, 0, 0, 0},
      {"one_code_line", CLike, "int x;\n", 1, 1, 0, 0, 0},
      {"no_final_newline", CLike, "a\nb", 2, 2, 0, 0, 0},
      {"only_newlines", CLike, "\n\n", 2, 0, 0, 2, 0},
      {"byte_order_mark_is_not_code", CLike, "\xEF\xBB\xBF// a\n\xEF\xBB\xBF\n", 2, 1, 1, 0, 0},
      {"byte_order_mark_alone", CLike, "\xEF\xBB\xBF", 1, 0, 0, 1, 0},
      {"white_space_is_blank", CLike, " \t\f\v\r\n", 1, 0, 0, 1, 0},
      {"crlf", CLike, "int x;\r\n\r\n// c\r\n/* d\r\n\r\n*/\r\n", 6, 1, 3, 2, 0},
      {"markers_in_string_are_code", CLike, "char* s = \"/* x // y\";\nint y;\n// z\n", 3, 2, 1, 0,
       0},
      {"marker_in_char_literal", CLike, "c = '/'; d = '*';\n/* e */\n", 2, 1, 1, 0, 0},
      {"comment_then_code_then_comment", CLike, "/* a */ int x; // y\n", 1, 1, 0, 0, 0},
      {"comment_then_plain_code", CLike, "/* a */ x = 1;\n", 1, 1, 0, 0, 0},
      {"two_comments_one_line", CLike, "/* a */ // b\n", 1, 0, 1, 0, 0},
      {"comment_then_white_space", CLike, "/* a */  \t\n", 1, 0, 1, 0, 0},
      {"short_lines_of_every_class", CLike, "x\n\n//\n \n/*\n*\n\n*/\ny\n", 9, 2, 4, 3, 0},
      {"block_spanning_lines", CLike, "/*\n * doc\n\n */\nint x;\n", 5, 1, 3, 1, 0},
      {"close_then_code", CLike, "/* a\n*/ int x;\n", 2, 1, 1, 0, 0},
      {"unclosed_block_to_end", CLike, "x;\n/* a\nb", 3, 1, 2, 0, 0},
      {"block_opener_in_line_comment", CLike, "// a /* b\nint x;\n", 2, 1, 1, 0, 0},
      {"quote_in_block_comment", CLike, "/* it's */\nint x; // y\nz\n", 3, 2, 1, 0, 0},
      {"nested_closes_at_depth_zero", Nested, "/* /* */ still comment */\nx;\n", 2, 1, 1, 0, 0},
      {"not_nested_closes_early", CLike, "/* /* */ still comment */\nx;\n", 2, 2, 0, 0, 0},
      {"nested_across_lines", Nested, "/* /*\n*/\nstill */\nx\n", 4, 1, 3, 0, 0},
      {"inner_opener_at_line_start_not_nested", CLike, "/*\n/* x */\ny\n", 3, 1, 2, 0, 0},
      {"not_nested_across_lines", CLike, "/* /*\n*/\nstill */\nx\n", 4, 2, 2, 0, 0},
      {"escaped_quote_stays_in_string", CLike, "s = \"a\\\"b // c\";\n// d\n", 2, 1, 1, 0, 0},
      {"escaped_backslash_ends_string", CLike, "\"\\\\\" /* x\n*/\n", 2, 1, 1, 0, 0},
      {"stray_apostrophe_ends_with_line", CLike, "#error don't\n// c\n", 2, 1, 1, 0, 0},
      {"backslash_newline_continues_string", CLike, "s = \"a\\\n// b\";\n// c\n", 3, 2, 1, 0, 0},
      {"backslash_crlf_continues_string", CLike, "s = \"a\\\r\n// b\";\r\n", 2, 2, 0, 0, 0},
      {"dangling_marker_at_end", CLike, "int x; /", 1, 1, 0, 0, 0},
      {"dangling_escape_at_end", CLike, "x = '\\", 1, 1, 0, 0, 0},
      {"zero_byte_at_9999_is_binary", CLike, WithZeroAt(9999), 0, 0, 0, 0, 0},
      {"zero_byte_at_10000_is_text", CLike, WithZeroAt(10000), 1, 1, 0, 0, 0},
      {"complexity_in_code_only", CLike, "if (a && b) {} // if\n", 1, 1, 0, 0, 2},
      {"complexity_not_in_strings_or_blocks", CLike, "s = \"if && ||\"; /* while */ c = 'x';\n", 1,
       1, 0, 0, 0},
      {"complexity_whole_words", CLike, "elif ifdef if_x xif for_ while(x) .if(\n", 1, 1, 0, 0, 2},
      {"complexity_word_at_start_and_end", CLike, "for", 1, 1, 0, 0, 1},
      {"complexity_punctuation_anywhere", CLike, "x?y:z\na?b:c?d:e\nq||r&&s\n", 3, 3, 0, 0, 5},
      {"complexity_after_string", CLike, "\"a\"if(x)\n", 1, 1, 0, 0, 1},
      {"python_triple_quotes_span_lines", PythonLike,
       "x = \"\"\"\n# not a comment\n\n\"\"\"\n# real\n", 5, 3, 1, 1, 0},
      {"python_single_quotes_inside_triple", PythonLike, "'''a ' # b\nc'''\n# d\n", 3, 2, 1, 0, 0},
      {"python_elif_is_its_own_word", PythonLike, "elif a and b or c: # if\n", 1, 1, 0, 0, 3},
      {"shell_single_quote_no_escape", ShellLike, "echo '\\' && b\n", 1, 1, 0, 0, 1},
      {"shell_stray_apostrophe", ShellLike, "echo don't\n# comment\n", 2, 1, 1, 0, 0},
      {"shell_hash_in_strings", ShellLike, "echo \"#a\" '#b' # c\n# d\n", 2, 1, 1, 0, 0},
      {"shell_escaped_newline_in_double_quotes", ShellLike, "echo \"a \\\n# b\"\n# c\n", 3, 2, 1, 0,
       0},
      {"sql_doubled_quote", SqlLike, "SELECT 'it''s -- no' FROM t; -- yes\n-- c\n", 2, 1, 1, 0, 0},
      {"sql_backslash_is_plain", SqlLike, "WHERE a = '\\' AND b\n", 1, 1, 0, 0, 1},
      {"sql_upper_case_words", SqlLike, "CASE WHEN a OR b THEN 1 END -- AND\n", 1, 1, 0, 0, 2},
      {"raw_backquote_spans_lines", GoLike, "s := `\n// x\n\n`\n// y\n", 5, 3, 1, 1, 0},
      {"raw_backquote_no_escape", GoLike, "s := `\\` // c\n// d\n", 2, 1, 1, 0, 0},
      {"raw_backquote_backslash_at_line_start", GoLike, "s := `\n\\` // c\n// d\n", 3, 2, 1, 0, 0},
      {"longer_marker_wins", LuaLike, "--[[ a\nb\n]] -- c\nx = 1\n", 4, 1, 3, 0, 0},
      {"long_code_line_with_comment", CLike,
       std::string(50, 'x') + " = 1; // " + std::string(30, 'c') + " if\n", 1, 1, 0, 0, 0},
      {"long_comment_then_code", CLike, "/* " + std::string(40, '-') + " */ if (a || b)\n", 1, 1, 0,
       0, 2},
      {"long_comment_lines", CLike,
       "/*" + std::string(37, '-') + "\n" + std::string(37, '-') + "*/  \n" + std::string(20, ' ') +
           "while\n",
       3, 1, 2, 0, 1},
      {"long_string_with_markers", CLike,
       "s = \"" + std::string(20, 'a') + "/*" + std::string(20, 'b') + "\\\"//\"; if\n", 1, 1, 0, 0,
       1},
      {"word_marker_stands_alone", BatchLike, "REM x\nPREMIUM\nREMARK\n  rem\n:: y\n", 5, 3, 2, 0,
       0},
  };
}

// Fixture of the parameterized tests. The plain TESTs below share its name but not the class: they
// take no row and run once.
class CountTest : public testing::TestWithParam<Case> {};

TEST_P(CountTest, Counts) {
  const Case& c = GetParam();
  const CountingFeatures features(c.language());
  const Counts got = Count(features, c.text);
  // Separates the two kinds of row that expect no lines: an empty text is not binary, a non-empty
  // one is.
  const bool binary = c.lines == 0 && !c.text.empty();
  EXPECT_EQ(got.binary, binary);
  EXPECT_EQ(got.lines, c.lines);
  EXPECT_EQ(got.code, c.code);
  EXPECT_EQ(got.comment, c.comment);
  EXPECT_EQ(got.blank, c.blank);
  EXPECT_EQ(got.complexity, c.complexity);
  // Each line belongs to exactly one class. Together with the checks above, this also fails a row
  // whose own expected numbers do not add up.
  EXPECT_EQ(got.lines, got.code + got.comment + got.blank);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores, or gtest refuses them.
INSTANTIATE_TEST_SUITE_P(Texts, CountTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// White space in front of every line changes no line's class and no complexity, wherever the
// markers then fall among the sixteen-byte blocks the scanner looks at together.
TEST_P(CountTest, IndentingLinesChangesNothing) {
  const Case& c = GetParam();
  if (c.lines == 0) return;                                              // empty or binary
  if (absl::string_view(c.text).substr(0, 3) == "\xEF\xBB\xBF") return;  // must come first
  const CountingFeatures features(c.language());
  // Forty widths bring the first line's text to each offset within a sixteen-byte block at least
  // twice.
  for (size_t indent = 1; indent <= 40; ++indent) {
    std::string text;
    size_t start = 0;
    while (start < c.text.size()) {
      size_t nl = c.text.find('\n', start);
      // The line feed stays with its line, and a last line without one runs to the end of the
      // text. "a\nb" gives "a\n" and "b"; "a\n" gives one piece, so no indent is left behind the
      // final line feed, where it would count as an extra blank line.
      nl = nl == std::string::npos ? c.text.size() : nl + 1;
      // Every third width uses tabs, so both characters are met as leading white space.
      text.append(indent, indent % 3 == 0 ? '\t' : ' ');
      text.append(c.text, start, nl - start);
      start = nl;
    }
    const Counts got = Count(features, text);
    SCOPED_TRACE(testing::Message() << "indent " << indent);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.comment, c.comment);
    EXPECT_EQ(got.blank, c.blank);
    EXPECT_EQ(got.complexity, c.complexity);
  }
}

// A text that ends in code at the end of a line counts the same each time it repeats, however
// its lines fall among the blocks the scanner looks at together.
TEST(CountTest, RepeatedTextCountsAlike) {
  const CountingFeatures features(CLike());
  // Six lines: code, blank, comment, then three of code, with one "if". The chunk is 46 bytes, two
  // short of three sixteen-byte blocks, so each copy starts two bytes earlier in its block than
  // the copy before, through eight different offsets.
  const std::string chunk = "int a; // x\n\n/* b\n c */ if (d) {\n  s = \"e\";\n}\n";
  const Counts once = Count(features, chunk);
  // Without this, a count of zero would satisfy every comparison below, since 100 times zero is
  // zero.
  ASSERT_EQ(once.lines, 6);
  std::string text;
  for (int i = 0; i < 100; ++i) text += chunk;
  const Counts got = Count(features, text);
  EXPECT_EQ(got.lines, 100 * once.lines);
  EXPECT_EQ(got.code, 100 * once.code);
  EXPECT_EQ(got.comment, 100 * once.comment);
  EXPECT_EQ(got.blank, 100 * once.blank);
  EXPECT_EQ(got.complexity, 100 * once.complexity);
}

// Counting must stop at the end of the view even where the bytes behind it would complete a
// marker.
TEST(CountTest, StopsAtEndOfView) {
  const CountingFeatures features(CLike());
  const std::string buffer = "ab/*c*/\n/* x */\n";
  Counts got = Count(features, absl::string_view(buffer.data(), 3));  // "ab/"
  EXPECT_EQ(got.lines, 1);
  EXPECT_EQ(got.code, 1);
  // The "/" that would close the comment is the next byte in the buffer; the view ends before it,
  // so the comment stays open to the end.
  got = Count(features, absl::string_view(buffer.data() + 8, 6));  // "/* x *"
  EXPECT_EQ(got.lines, 1);
  EXPECT_EQ(got.comment, 1);
  // Six of the seven characters are in the view, which ends on the backslash inside an open string
  // with nothing left for it to escape.
  got = Count(features, absl::string_view("x = \"\\\"", 6));  // ends on an escape
  EXPECT_EQ(got.code, 1);
}

TEST(CountTest, CopiesCountAlike) {
  const CountingFeatures original(Nested());
  CountingFeatures copy = original;
  const CountingFeatures moved = std::move(copy);
  const std::string text = "/* /* */ */\nif (x) {}\n";
  for (const CountingFeatures* f : {&original, &moved}) {
    const Counts got = Count(*f, text);
    EXPECT_EQ(got.comment, 1);
    EXPECT_EQ(got.code, 1);
    EXPECT_EQ(got.complexity, 1);
  }
}

// An empty marker would fit at any position. The block pair shows it best: this text has no "x",
// so a comment opened by the empty marker would never close and would swallow the code line.
TEST(CountTest, EmptyMarkersAreIgnored) {
  Language l = CLike();
  l.line_comments.push_back("");
  l.block_comments.push_back({"", "x"});
  l.strings.push_back({"", "", true});
  l.complexity.push_back("");
  const Counts got = Count(CountingFeatures(l), "a // b\n// c\n");
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.comment, 1);
}

// With no markers at all, "  // b" is code like any other text, while blank lines are still told
// apart.
TEST(CountTest, LanguageWithoutSyntaxCountsCodeAndBlank) {
  const Counts got = Count(CountingFeatures(Language{}), "a\n\n  // b\n");
  EXPECT_EQ(got.lines, 3);
  EXPECT_EQ(got.code, 2);
  EXPECT_EQ(got.blank, 1);
  EXPECT_EQ(got.comment, 0);
}

}  // namespace
}  // namespace orvald::linecount

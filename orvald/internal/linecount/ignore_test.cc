/*
 * Checks how patterns of ignore files turn into verdicts, first for one file and then for a chain
 * of nested ones. Most tests are tables handed to RunCases, which builds an IgnoreFile held by
 * "/r" for each row, asks it about one path and compares the verdict. Tests that need other
 * folders or very long paths call Match directly. The chain test builds three files for nested
 * folders, root first, and compares the plain yes or no of IsIgnored. Rows share no state, so they
 * can be added or reordered freely within a table.
 */
#include "orvald/internal/linecount/ignore.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace orvald::linecount {
namespace {

using Verdict = IgnoreFile::Verdict;
constexpr Verdict kNone = Verdict::kNone;
constexpr Verdict kIgnored = Verdict::kIgnored;
constexpr Verdict kIncluded = Verdict::kIncluded;
// Names for the is_dir argument of Match, so that a table row does not end in a bare true or
// false.
constexpr bool kDir = true;
constexpr bool kFile = false;

// Turns a verdict into text because a scoped enum has no stream output of its own; a failed
// comparison then prints "ignored" against "none".
const char* Name(Verdict v) {
  switch (v) {
    case Verdict::kNone:
      return "none";
    case Verdict::kIgnored:
      return "ignored";
    case Verdict::kIncluded:
      return "included";
  }
  // Reached only by a value outside the enumerators. Without it such a value would run off the end
  // of a function that returns a pointer, which is undefined.
  return "?";
}

// One row: a whole ignore file, one path and the verdict expected. `rel` has no leading "/", since
// RunCases adds it.
struct Case {
  std::string text;  // the ignore file, held by "/r"
  std::string rel;   // the path below "/r"
  bool is_dir;
  Verdict want;
};

// Runs each row against a fresh IgnoreFile, so no pattern carries over to the next. A `rel` of
// "x/a.log" is asked about as "/r/x/a.log", because Match takes absolute paths.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const IgnoreFile file("/r", c.text);
    const std::string path = "/r/" + c.rel;
    // EXPECT rather than ASSERT lets the remaining rows run after a failure. A failure reports
    // this same line whatever the row, so the message has to carry the patterns and the path.
    EXPECT_STREQ(Name(file.Match(path, c.is_dir)), Name(c.want))
        << "patterns \"" << c.text << "\", path \"" << c.rel << "\""
        << (c.is_dir ? " (folder)" : " (file)");
  }
}

// The pattern is held against the last element of the path and must cover it whole: "build" takes
// "src/build" but not "xbuild". "*" may stand for nothing, so "*.log" takes ".log". The "build/x"
// row shows that Match judges the path itself and not its parents; a caller that wants a folder's
// contents left out must ask about the folder too.
TEST(IgnoreFileTest, NameWithoutSlashMatchesAtAnyDepth) {
  RunCases({
      {"*.log", "a.log", kFile, kIgnored},
      {"*.log", "x/y/z/a.log", kFile, kIgnored},
      {"*.log", "logs.d", kDir, kNone},
      {"*.log", ".log", kFile, kIgnored},
      {"*.log", "a.log", kDir, kIgnored},
      {"*.log", "a.log.txt", kFile, kNone},
      {"*.log", "alog", kFile, kNone},
      {"*.log", "a.log/b", kFile, kNone},
      {"*.log", "a.LOG", kFile, kNone},
      {"build", "build", kFile, kIgnored},
      {"build", "src/build", kDir, kIgnored},
      {"build", "src/build.c", kFile, kNone},
      {"build", "xbuild", kFile, kNone},
      {"build", "build/x", kFile, kNone},
      {"core.*", "core.123", kFile, kIgnored},
      {"core.*", "a/core.", kFile, kIgnored},
      {"core.*", "core", kFile, kNone},
      {"core.*", "acore.1", kFile, kNone},
      {"*~", "x/a.c~", kFile, kIgnored},
      {"*", "a", kFile, kIgnored},
      {"*", "a/b/c", kDir, kIgnored},
      {"*cache*", "a/mycache.db", kFile, kIgnored},
      {"*cache*", "a/cach", kFile, kNone},
  });
}

TEST(IgnoreFileTest, SlashAnchorsToTheFolder) {
  RunCases({
      {"/build", "build", kDir, kIgnored},
      {"/build", "build", kFile, kIgnored},
      {"/build", "src/build", kDir, kNone},
      {"/build", "build/x.c", kFile, kNone},
      {"src/gen", "src/gen", kDir, kIgnored},
      {"src/gen", "a/src/gen", kDir, kNone},
      {"src/gen", "src/generated", kDir, kNone},
      {"src/gen", "src", kDir, kNone},
      {"/src/gen", "src/gen", kFile, kIgnored},
      {"/src/gen", "x/src/gen", kFile, kNone},
      {"doc/*.txt", "doc/a.txt", kFile, kIgnored},
      {"doc/*.txt", "doc/.txt", kFile, kIgnored},
      {"doc/*.txt", "doc/x/a.txt", kFile, kNone},
      {"doc/*.txt", "a/doc/a.txt", kFile, kNone},
      {"doc/*.txt", "doc/a.txt.bak", kFile, kNone},
      {"/*.c", "a.c", kFile, kIgnored},
      {"/*.c", "s/a.c", kFile, kNone},
      {"src/*", "src/a", kFile, kIgnored},
      {"src/*", "src/a/b", kFile, kNone},
      {"src/*", "src", kDir, kNone},
      {"d/a?b", "d/a/b", kFile, kNone},
      {"d/a*b", "d/a/b", kFile, kNone},
      {"d/a?b", "d/axb", kFile, kIgnored},
      {"a\\/b", "a/b", kFile, kIgnored},
      {"a\\/b", "x/a/b", kFile, kNone},
      {"//x", "x", kFile, kNone},
  });
}

// The closing slash restricts the kind of entry but does not anchor: "build/" still finds the
// folder "x/y/build". "/out/" is anchored by its first slash alone, hence no verdict for "a/out".
TEST(IgnoreFileTest, TrailingSlashMatchesFoldersOnly) {
  RunCases({
      {"build/", "build", kDir, kIgnored},
      {"build/", "build", kFile, kNone},
      {"build/", "x/y/build", kDir, kIgnored},
      {"build/", "x/y/build", kFile, kNone},
      {"/out/", "out", kDir, kIgnored},
      {"/out/", "out", kFile, kNone},
      {"/out/", "a/out", kDir, kNone},
      {"a/*/", "a/b", kDir, kIgnored},
      {"a/*/", "a/b", kFile, kNone},
      {"*.d/", "x/deps.d", kDir, kIgnored},
      {"*.d/", "x/deps.d", kFile, kNone},
      {"a/**/", "a/b/c", kDir, kIgnored},
      {"a/**/", "a/b/c", kFile, kNone},
  });
}

TEST(IgnoreFileTest, DoubleStar) {
  RunCases({
      {"**/foo", "foo", kFile, kIgnored},
      {"**/foo", "a/foo", kFile, kIgnored},
      {"**/foo", "a/b/c/foo", kDir, kIgnored},
      {"**/foo", "foo/x", kFile, kNone},
      {"**/foo", "afoo", kFile, kNone},
      {"**/foo", "a/xfoo", kFile, kNone},
      {"**/foo/bar", "foo/bar", kFile, kIgnored},
      {"**/foo/bar", "x/y/foo/bar", kFile, kIgnored},
      {"**/foo/bar", "foo/x/bar", kFile, kNone},
      {"**/*.c", "a.c", kFile, kIgnored},
      {"**/*.c", "d/e/a.c", kFile, kIgnored},
      {"abc/**", "abc", kDir, kNone},
      {"abc/**", "abc/x", kFile, kIgnored},
      {"abc/**", "abc/x/y/z", kFile, kIgnored},
      {"abc/**", "abcd/x", kFile, kNone},
      {"abc/**", "x/abc/y", kFile, kNone},
      {"a/**/b", "a/b", kFile, kIgnored},
      {"a/**/b", "a/x/b", kFile, kIgnored},
      {"a/**/b", "a/x/y/z/b", kDir, kIgnored},
      {"a/**/b", "a/b/c", kFile, kNone},
      {"a/**/b", "a/x/b/c", kFile, kNone},
      {"a/**/b", "x/a/b", kFile, kNone},
      {"a/**/b", "a/xb", kFile, kNone},
      {"a/**/b", "ab", kFile, kNone},
      {"a/**/b", "a/b/b", kFile, kIgnored},
      {"a/**/b/**/c", "a/b/c", kFile, kIgnored},
      {"a/**/b/**/c", "a/1/b/2/3/c", kFile, kIgnored},
      {"a/**/b/**/c", "a/c/b", kFile, kNone},
      {"a/**/**/b", "a/b", kFile, kIgnored},
      {"a/**/**/b", "a/x/y/b", kFile, kIgnored},
      {"**", "anything", kFile, kIgnored},
      {"**", "x/y", kDir, kIgnored},
      {"/**", "x", kFile, kIgnored},
      {"/**", "x/y", kFile, kIgnored},
      // A "**" that is not a whole element is a plain "*".
      {"foo**bar", "fooXbar", kFile, kIgnored},
      {"foo**bar", "foobar", kFile, kIgnored},
      {"foo**bar", "a/fooxbar", kFile, kIgnored},
      {"a/foo**/x", "a/foo1/x", kFile, kIgnored},
      {"a/foo**/x", "a/foo1/2/x", kFile, kNone},
      {"x**/y", "xa/y", kFile, kIgnored},
      {"x**/y", "xa/b/y", kFile, kNone},
      {"a/**b", "a/xb", kFile, kIgnored},
      {"a/**b", "a/x/b", kFile, kNone},
  });
}

TEST(IgnoreFileTest, LastMatchingPatternWins) {
  RunCases({
      {"*.log\n!important.log", "a.log", kFile, kIgnored},
      {"*.log\n!important.log", "important.log", kFile, kIncluded},
      {"*.log\n!important.log", "x/important.log", kFile, kIncluded},
      {"*.log\n!important.log", "b.txt", kFile, kNone},
      {"!important.log\n*.log", "important.log", kFile, kIgnored},
      {"foo\n!foo", "foo", kFile, kIncluded},
      {"foo\n!foo\nfoo", "foo", kFile, kIgnored},
      {"!x", "x", kFile, kIncluded},
      {"!x", "y", kFile, kNone},
      {"build/\n!build", "build", kDir, kIncluded},
      {"!build\nbuild/", "build", kDir, kIgnored},
      // The folder-only pattern does not apply to a file, so the earlier one decides.
      {"!build\nbuild/", "build", kFile, kIncluded},
      {"*\n!*.c\n!*/", "a.h", kFile, kIgnored},
      {"*\n!*.c\n!*/", "a.c", kFile, kIncluded},
      {"*\n!*.c\n!*/", "src", kDir, kIncluded},
      {"/a/**\n!/a/keep", "a/keep", kFile, kIncluded},
      {"/a/**\n!/a/keep", "a/drop", kFile, kIgnored},
  });
}

TEST(IgnoreFileTest, LineSyntax) {
  RunCases({
      {"# comment\n\n   \n*.o\n", "a.o", kFile, kIgnored},
      {"# comment\n\n   \n*.o\n", "# comment", kFile, kNone},
      {"# comment\n\n   \n*.o\n", "   ", kFile, kNone},
      {"#a", "#a", kFile, kNone},
      {"\\#a", "#a", kFile, kIgnored},
      {"\\#a", "a", kFile, kNone},
      {" #a", " #a", kFile, kIgnored},  // only a "#" in the first column starts a comment
      {"\\!b", "!b", kFile, kIgnored},
      {"\\!b", "b", kFile, kNone},
      {"!\\!b", "!b", kFile, kIncluded},
      {"foo   ", "foo", kFile, kIgnored},
      {"foo   ", "foo   ", kFile, kNone},
      {"foo\\ ", "foo ", kFile, kIgnored},
      {"foo\\ ", "foo", kFile, kNone},
      {"foo\\  ", "foo ", kFile, kIgnored},
      {"foo\\ \\ ", "foo  ", kFile, kIgnored},
      {"foo\t", "foo\t", kFile, kIgnored},  // only spaces are trimmed
      {" foo", " foo", kFile, kIgnored},
      {" foo", "foo", kFile, kNone},
      {"a\r\nb\r\n", "a", kFile, kIgnored},
      {"a\r\nb\r\n", "b", kFile, kIgnored},
      {"\xEF\xBB\xBF" "a.txt", "a.txt", kFile, kIgnored},
      {"\\*x", "*x", kFile, kIgnored},
      {"\\*x", "ax", kFile, kNone},
      {"a\\?", "a?", kFile, kIgnored},
      {"a\\?", "ab", kFile, kNone},
      {"\\[x]", "[x]", kFile, kIgnored},
      {"\\[x]", "x", kFile, kNone},
      {"a\\b", "ab", kFile, kIgnored},
      // Malformed or empty patterns match nothing.
      {"foo\\", "foo", kFile, kNone},
      {"foo\\", "foo\\", kFile, kNone},
      {"[ab", "[ab", kFile, kNone},
      {"[ab", "a", kFile, kNone},
      {"[[:bogus:]]", "b", kFile, kNone},
      {"!", "!", kFile, kNone},
      {"/", "x", kDir, kNone},
      {"!/", "x", kDir, kNone},
      {"", "x", kFile, kNone},
      {"\n\n", "x", kFile, kNone},
      // A malformed line does not disturb the others.
      {"[ab\n*.o", "a.o", kFile, kIgnored},
  });
}

// A class stands for exactly one character. "]" is literal when it comes first, also after "!",
// and "-" is literal at the end. The last rows make "*" reconsider: for "a*b?c" on "aXbbYc",
// stopping at the first "b" leaves "Y" where "c" is due, so the star must take "Xb".
TEST(IgnoreFileTest, WildcardsAndClasses) {
  RunCases({
      {"[abc].txt", "a.txt", kFile, kIgnored},
      {"[abc].txt", "c.txt", kFile, kIgnored},
      {"[abc].txt", "d.txt", kFile, kNone},
      {"[abc].txt", "ab.txt", kFile, kNone},
      {"[abc].txt", ".txt", kFile, kNone},
      {"[!a]x", "bx", kFile, kIgnored},
      {"[!a]x", "ax", kFile, kNone},
      {"[!a]x", "x", kFile, kNone},
      {"[^a]x", "bx", kFile, kIgnored},
      {"[^a]x", "ax", kFile, kNone},
      {"?.c", "a.c", kFile, kIgnored},
      {"?.c", "d/a.c", kFile, kIgnored},
      {"?.c", "ab.c", kFile, kNone},
      {"?.c", ".c", kFile, kNone},
      {"[a-c]1", "b1", kFile, kIgnored},
      {"[a-c]1", "d1", kFile, kNone},
      {"[a-c]1", "-1", kFile, kNone},
      {"[a-]z", "-z", kFile, kIgnored},
      {"[a-]z", "az", kFile, kIgnored},
      {"[a-]z", "bz", kFile, kNone},
      {"[]]x", "]x", kFile, kIgnored},
      {"[]]x", "x", kFile, kNone},
      {"[!]]x", "ax", kFile, kIgnored},
      {"[!]]x", "]x", kFile, kNone},
      {"[a-cx-z]", "y", kFile, kIgnored},
      {"[a-cx-z]", "m", kFile, kNone},
      {"[\\]]", "]", kFile, kIgnored},
      {"[[:digit:]]*", "7up", kFile, kIgnored},
      {"[[:digit:]]*", "up", kFile, kNone},
      {"[[:upper:][:digit:]]", "Q", kFile, kIgnored},
      {"[[:upper:][:digit:]]", "q", kFile, kNone},
      {"[[a]", "[", kFile, kIgnored},
      {"[[a]", "a", kFile, kIgnored},
      {"src/[ab]*/*.c", "src/b1/x.c", kFile, kIgnored},
      {"src/[ab]*/*.c", "src/c1/x.c", kFile, kNone},
      {"*a*a*b", "aab", kFile, kIgnored},
      {"*a*a*b", "xaxaxb", kFile, kIgnored},
      {"*a*a*b", "xaxb", kFile, kNone},
      {"a*b?c", "aXbbYc", kFile, kIgnored},
      {"a*b?c", "abc", kFile, kNone},
  });
}

TEST(IgnoreFileTest, PathOutsideTheFolderHasNoVerdict) {
  const IgnoreFile file("/r", "*.log\n!keep.log\n/*");
  EXPECT_EQ(file.Match("/r/a.log", kFile), kIgnored);
  EXPECT_EQ(file.Match("/r/sub/keep.log", kFile), kIncluded);
  // "/rx/a.log" begins with the text "/r" yet lies in a sibling folder, so comparing prefixes
  // without the following "/" would fail here. "/r" itself counts as outside, because nothing of
  // the path remains to match.
  const char* outside[] = {"/rx/a.log", "/other/a.log", "/r", "/", "", "r/a.log", "/x/r/a.log"};
  for (const char* path : outside) {
    EXPECT_EQ(file.Match(path, kFile), kNone) << path;
    EXPECT_EQ(file.Match(path, kDir), kNone) << path;
  }
  EXPECT_EQ(file.dir(), "/r");

  // An ignore file at the file-system root.
  const IgnoreFile root_slash("/", "/a.log");
  // This folder already ends in "/". Adding another before comparing would look for "//" and miss
  // "/a.log".
  EXPECT_EQ(root_slash.Match("/a.log", kFile), kIgnored);
  EXPECT_EQ(root_slash.Match("/x/a.log", kFile), kNone);
  // An empty folder is the root with its trailing "/" removed, and must behave just as "/" does.
  const IgnoreFile root_empty("", "/a.log");
  EXPECT_EQ(root_empty.Match("/a.log", kFile), kIgnored);
  EXPECT_EQ(root_empty.Match("/x/a.log", kFile), kNone);
}

TEST(IgnoreFileTest, NoRunawayBacktracking) {
  // Naive recursive matchers take exponential time on these.
  const std::string many_a(300, 'a');
  // The path has no "b", so a backtracking matcher would try every way of spreading the pattern's
  // "a"s over 300 characters before giving up. No time limit is asserted: a slow matcher shows as
  // a run that does not finish.
  EXPECT_EQ(IgnoreFile("/r", "*a*a*a*a*a*a*a*a*a*a*b").Match("/r/" + many_a, kFile), kNone);
  // The matching counterpart, so that giving up early on such patterns cannot pass for a solution.
  EXPECT_EQ(IgnoreFile("/r", "*a*a*a*a*a*a*a*a*a*a*").Match("/r/" + many_a, kFile), kIgnored);
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "x/";
  // The same trap across folders: 301 elements named "x" and a final "y" that never comes, with
  // each "**" free to take any number of elements.
  EXPECT_EQ(IgnoreFile("/r", "**/x/**/x/**/x/**/x/**/x/**/y").Match("/r/" + deep + "x", kFile),
            kNone);
  EXPECT_EQ(IgnoreFile("/r", "**/x/**/x/**/x/**/x/**/x/**/y").Match("/r/" + deep + "y", kFile),
            kIgnored);
}

// Three nested ignore files and one path. `want` is a bool, so no verdict and a re-inclusion both
// read as false.
struct ChainCase {
  std::string root;   // held by "/r"
  std::string mid;    // held by "/r/a"
  std::string deep;   // held by "/r/a/b"
  std::string path;   // absolute
  bool is_dir;
  bool want;
};

// With "*.log" in "/r" and "!keep.log" in "/r/a", "/r/a/b/keep.log" is kept, while "/r/keep.log"
// stays ignored because it lies outside "/r/a".
TEST(IsIgnoredTest, DeepestVerdictDecides) {
  const ChainCase cases[] = {
      {"x", "", "!x", "/r/a/b/x", kFile, false},
      {"x", "", "!x", "/r/a/x", kFile, true},
      {"x", "", "!x", "/r/x", kFile, true},
      {"!x", "", "x", "/r/a/b/x", kFile, true},
      {"*.log", "", "", "/r/a/b/c/z.log", kFile, true},
      {"*.log", "!keep.log", "", "/r/a/b/keep.log", kFile, false},
      {"*.log", "!keep.log", "", "/r/a/b/z.log", kFile, true},
      {"*.log", "!keep.log", "", "/r/keep.log", kFile, true},
      {"*.log\n!keep.log", "", "keep.log", "/r/a/b/keep.log", kFile, true},
      {"*.log\n!keep.log", "", "keep.log", "/r/a/keep.log", kFile, false},
      {"*.tmp", "!*.tmp", "a.tmp", "/r/a/b/a.tmp", kFile, true},
      {"*.tmp", "!*.tmp", "a.tmp", "/r/a/b/b.tmp", kFile, false},
      // Anchored patterns are relative to their own file's folder.
      {"", "/b", "", "/r/a/b", kDir, true},
      {"", "/b", "", "/r/b", kDir, false},
      {"/a/b/c", "", "", "/r/a/b/c", kFile, true},
      {"/a/b/c", "", "!/c", "/r/a/b/c", kFile, false},
      {"out/", "", "", "/r/a/b/out", kDir, true},
      {"out/", "", "", "/r/a/b/out", kFile, false},
      {"", "", "", "/r/a/b/x", kFile, false},
      {"*", "", "", "/elsewhere/x", kFile, false},
  };
  for (const ChainCase& c : cases) {
    // The order is part of the contract: root first, deepest last. Reversed, the first row would
    // let "x" of "/r" beat "!x" of "/r/a/b". The whole chain is used even for a path such as
    // "/r/x", which relies on Match giving no verdict for paths outside its folder.
    const IgnoreChain chain = {
        std::make_shared<const IgnoreFile>("/r", c.root),
        std::make_shared<const IgnoreFile>("/r/a", c.mid),
        std::make_shared<const IgnoreFile>("/r/a/b", c.deep),
    };
    EXPECT_EQ(IsIgnored(chain, c.path, c.is_dir), c.want)
        << "root \"" << c.root << "\", mid \"" << c.mid << "\", deep \"" << c.deep
        << "\", path " << c.path;
  }
  // With no ignore files there is no verdict, and no verdict means not ignored.
  EXPECT_FALSE(IsIgnored(IgnoreChain(), "/r/x", kFile));
}

}  // namespace
}  // namespace orvald::linecount

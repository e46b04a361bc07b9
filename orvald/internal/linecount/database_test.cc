/*
 * Checks the real language database: that file names lead to the expected first candidate, that
 * its entries keep the rules the look-ups rely on, and that Perl files are counted as cloc counts
 * them. The last test works end to end, from files on disk through GetLanguageSummary(), and needs
 * the cloc program installed.
 */
#include "orvald/internal/linecount/database.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "common/logger.h"
#include "common/process.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"
#include "orvald/internal/linecount/summary.h"

namespace orvald::linecount {
namespace {

std::string First(const std::string& name) {
  auto c = Database::Get().Candidates(name);
  return c.empty() ? "<none>" : c[0]->name;
}

TEST(DatabaseTest, CandidatesByNameAndExtension) {
  struct Case {
    std::string name, want;
  };
  // "CMakeLists.txt" and ".profile" are found by exact name, before any extension or leading dot
  // is considered. ".someword" has no extension and gets the marker, whereas "archive.zzz9" has an
  // unknown one and gets nothing.
  const Case cases[] = {
      {"main.go", "Go"},          {"MAIN.GO", "Go"},          {"x.d.ts", "TypeScript"},
      {"Makefile", "Makefile"},   {"CMakeLists.txt", "CMake"}, {"Dockerfile", "Dockerfile"},
      {"lib.rs", "Rust"},         {"a.cc", "C++"},            {"a.hpp", "C++ Header"},
      {"a.S", "Assembly"},        {"a.jsx", "JSX"},           {"a.tsx", "TSX"},
      {"App.vue", "Vue"},         {"script", "#!"},           {".profile", "Shell"},
      {".someword", "#!"},        {"tidy.perl", "Perl"},
      {"archive.zzz9", "<none>"}, {"..", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(First(c.name), c.want) << c.name;
}

TEST(DatabaseTest, LanguagesAreUniqueAndComplete) {
  std::set<std::string> names;
  for (const Language& lang : AllLanguages()) {
    // Look-up by name keeps the first entry of a name, so a second one could not be reached that
    // way.
    EXPECT_TRUE(names.insert(lang.name).second) << "twice: " << lang.name;
    for (const std::string& ext : lang.extensions) {
      // Extensions are looked up without their dot: a key ".go" would not match "main.go", and an
      // empty key is never asked for.
      EXPECT_FALSE(ext.empty() || ext[0] == '.') << lang.name;
    }
    for (const Delimited& b : lang.block_comments) {
      EXPECT_FALSE(b.open.empty() || b.close.empty()) << lang.name;
    }
  }
  EXPECT_GE(names.size(), 180u);
  // The names the git layer's extension table uses must all exist here.
  for (const char* name :
       {"Go", "JavaScript", "TypeScript", "Python", "Java", "C++", "C#", "Ruby", "PHP",
        "Swift", "Kotlin", "Rust", "HTML", "CSS", "SCSS", "Sass", "Less", "Lua", "R", "Shell",
        "Bash", "Zsh", "Fish", "Objective-C", "C", "Fortran", "Dart", "Scala", "Groovy",
        "Clojure", "Haskell", "PureScript", "Elm", "Erlang", "Elixir", "Julia", "Racket",
        "Lisp", "Scheme", "Verilog", "SystemVerilog", "VHDL", "Tcl", "Assembly", "SQL", "CSV",
        "JSON", "XML", "YAML", "TOML", "INI", "Markdown", "Textile", "RDoc", "Org", "Creole",
        "MediaWiki", "Wiki", "reStructuredText", "AsciiDoc", "Pod", "Protobuf", "SVG"}) {
    EXPECT_NE(Database::Get().ByName(name), nullptr) << name;
  }
}

// Perl under each of its usual extensions, counted by us and by cloc (the Debian package
// "cloc", which the benchmarks compare against too): the same files and the same code lines.
// The scripts have no "#!" line: cloc counts one as code, we count it as a comment.
TEST(DatabaseTest, PerlFilesCountAsClocCountsThem) {
  common::testing::TempTree tree;
  // Here "//" is an operator, so that line must stay code, and the trailing comment must not turn
  // the last line into a comment.
  tree.Text("perl/run.pl",
            "use strict;\nuse warnings;\n\n# Greets whoever is named.\n"
            "my $name = shift // \"world\";\nprint \"hello, $name\\n\";  # trailing\n");
  // The documentation from "=head1" to "=cut" is the hard part: "package", "sub" and "1;" are the
  // three lines of Perl code.
  tree.Text("perl/lib/Greeter.pm",
            "package Greeter;\n\n=head1 NAME\n\nGreeter - says hello\n\n=cut\n\n"
            "sub new { return bless {}, shift }\n\n1;\n");
  tree.Text("perl/tidy.perl",
            "use strict;\n\nmy %seen;\nwhile (my $line = <STDIN>) {\n"
            "    next if $seen{$line}++;  # already printed\n    print $line;\n}\n");
  const std::string root = tree.Path("perl");

  const common::ProcessResult cloc =
      common::RunProcess({"cloc", "--quiet", "--csv", "--include-lang=Perl", root});
  ASSERT_TRUE(cloc.status.ok()) << "cloc (Debian package cloc) must be installed: "
                                << cloc.status;
  // CSV rows: files,language,blank,comment,code.
  int64_t cloc_files = -1, cloc_code = -1;
  for (absl::string_view line : absl::StrSplit(cloc.output, '\n')) {
    const std::vector<absl::string_view> f = absl::StrSplit(line, ',');
    // Picks out the Perl row and passes over the header and whatever else is printed. If no such
    // row comes, the counts stay at -1 and the check after the loop fails.
    if (f.size() == 5 && f[1] == "Perl") {
      ASSERT_TRUE(absl::SimpleAtoi(f[0], &cloc_files) && absl::SimpleAtoi(f[4], &cloc_code))
          << line;
    }
  }
  // Makes sure cloc saw all three files; otherwise both sides could agree on too few.
  ASSERT_EQ(cloc_files, 3) << cloc.output;

  absl::StatusOr<std::vector<LanguageSummaryEntry>> ours =
      GetLanguageSummary(root, common::Logger::Plain([](absl::string_view) {}));
  ASSERT_TRUE(ours.ok()) << ours.status();
  // A second entry would mean that one of the files had been given to another language.
  ASSERT_EQ(ours->size(), 1u);
  EXPECT_EQ((*ours)[0].name, "Perl");
  EXPECT_EQ((*ours)[0].files, cloc_files);
  EXPECT_EQ((*ours)[0].code, cloc_code);
}

}  // namespace
}  // namespace orvald::linecount

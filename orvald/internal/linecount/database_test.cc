#include "orvald/internal/linecount/database.h"

#include <set>
#include <string>

#include "gtest/gtest.h"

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
  const Case cases[] = {
      {"main.go", "Go"},          {"MAIN.GO", "Go"},          {"x.d.ts", "TypeScript"},
      {"Makefile", "Makefile"},   {"CMakeLists.txt", "CMake"}, {"Dockerfile", "Dockerfile"},
      {"lib.rs", "Rust"},         {"a.cc", "C++"},            {"a.hpp", "C++ Header"},
      {"a.S", "Assembly"},        {"a.jsx", "JSX"},           {"a.tsx", "TSX"},
      {"App.vue", "Vue"},         {"script", "#!"},           {".profile", "Shell"},
      {".someword", "#!"},
      {"archive.zzz9", "<none>"}, {"..", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(First(c.name), c.want) << c.name;
}

TEST(DatabaseTest, LanguagesAreUniqueAndComplete) {
  std::set<std::string> names;
  for (const Language& lang : AllLanguages()) {
    EXPECT_TRUE(names.insert(lang.name).second) << "twice: " << lang.name;
    for (const std::string& ext : lang.extensions) {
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

}  // namespace
}  // namespace orvald::linecount

/*
 * Maps file paths to language names by extension and ranks the languages by how many files each
 * has. A path is cut down to its extension, lowered and looked up in a table built on first use
 * and shared by all callers. Paths that find no entry are left out of the ranking, and those with
 * an unlisted extension are also reported on standard error.
 */
#include "orvald/internal/git/languages.h"

#include <algorithm>
#include <cstdio>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"

namespace orvald::git {
const absl::flat_hash_map<std::string, LanguageOrFramework>& extToLang() {
  // Built once, on the first call; C++ makes that initialization safe between threads. The table
  // is never freed, so references to it stay valid until the process ends.
  static const auto* const table = [] {
    // Extensions must be written in lower case with their dot, because the lookup lowers the
    // file's extension first: ".S" is found as ".s".
    const std::pair<const char*, std::vector<const char*>> groups[] = {
        {"Go", {".go"}},
        {"JavaScript", {".js"}},
        {"TypeScript", {".ts"}},
        {"Python", {".py"}},
        {"Java", {".java"}},
        {"C++", {".cpp", ".hpp", ".hh", ".cc", ".cxx", ".c++"}},
        {"C#", {".cs"}},
        {"Ruby", {".rb"}},
        {"PHP", {".php"}},
        {"Swift", {".swift"}},
        {"Kotlin", {".kt"}},
        {"Rust", {".rs"}},
        {"React", {".jsx", ".tsx"}},
        {"Vue.js", {".vue"}},
        {"HTML", {".html"}},
        {"CSS", {".css"}},
        {"SCSS", {".scss"}},
        {"Sass", {".sass"}},
        {"Less", {".less"}},
        {"Lua", {".lua"}},
        {"R", {".r"}},
        {"Shell", {".sh"}},
        {"Bash", {".bash"}},
        {"Zsh", {".zsh"}},
        {"Fish", {".fish"}},
        {"Objective-C", {".m"}},
        {"C", {".h", ".c"}},
        {"Fortran", {".f", ".f90", ".f95", ".f03", ".f08", ".f15"}},
        {"Dart", {".dart"}},
        {"Scala", {".scala"}},
        {"Groovy", {".groovy"}},
        {"Clojure", {".clj", ".cljs", ".cljc"}},
        {"Haskell", {".hs", ".lhs"}},
        {"PureScript", {".purs"}},
        {"Elm", {".elm"}},
        {"Erlang", {".erl", ".hrl"}},
        {"Elixir", {".ex", ".exs"}},
        {"Julia", {".jl"}},
        {"Racket", {".rkt"}},
        {"Lisp", {".lisp"}},
        {"Scheme", {".scm", ".ss", ".sls", ".sps"}},
        {"Verilog", {".v"}},
        {"SystemVerilog", {".sv", ".svh"}},
        {"VHDL", {".vhd", ".vhdl"}},
        {"Tcl", {".tcl"}},
        {"Assembly", {".asm", ".s"}},
        {"SQL", {".sql"}},
        {"CSV", {".csv"}},
        {"JSON", {".json"}},
        {"XML", {".xml"}},
        {"YAML", {".yml", ".yaml"}},
        {"TOML", {".toml"}},
        {"INI", {".ini"}},
        {"CFG", {".cfg"}},
        {"CONF", {".conf"}},
        {"Markdown", {".md", ".markdown"}},
        {"Textile", {".textile"}},
        {"RDoc", {".rdoc"}},
        {"Org", {".org"}},
        {"Creole", {".creole"}},
        {"MediaWiki", {".mediawiki"}},
        {"Wiki", {".wiki"}},
        {"reStructuredText", {".rst"}},
        {"AsciiDoc", {".asciidoc", ".adoc"}},
        {"Pod", {".pod"}},
        {"Protobuf", {".proto"}},
        {"SVG", {".svg"}},
        {"PNG", {".png"}},
    };
    auto* t = new absl::flat_hash_map<std::string, LanguageOrFramework>;
    for (const auto& [name, exts] : groups) {
      // emplace keeps an existing entry, so an extension listed under two names would stay with
      // the earlier group.
      for (const char* ext : exts) t->emplace(ext, name);
    }
    return t;
  }();
  return *table;
}

// Scans from the end, so the last dot wins: "a.tar.gz" gives ".gz", "a/.bashrc" gives ".bashrc"
// and "trailing." gives ".". The result is a view into `file` and lives no longer than its
// characters.
absl::string_view FileExtension(absl::string_view file) {
  for (size_t i = file.size(); i > 0; --i) {
    const char c = file[i - 1];
    // A slash met before any dot means the dots further left belong to folders.
    if (c == '/') return {};
    if (c == '.') return file.substr(i - 1);
  }
  return {};
}

std::pair<LanguageOrFramework, bool> fileExtensionToLanguageOrFramework(absl::string_view file) {
  const absl::string_view ext = FileExtension(file);
  if (ext.empty()) return {"Unknown", false};
  const auto& table = extToLang();
  if (auto it = table.find(absl::AsciiStrToLower(ext)); it != table.end()) {
    return {it->second, true};
  }
  // The line is put together first and written with one call, so it is not handed to stderr in
  // pieces.
  const std::string line = absl::StrCat("Unknown file extension: ", file, "\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  return {"Unknown", false};
}

std::vector<LanguageOrFramework> LanguageProficiencies(const std::vector<std::string>& files) {
  absl::flat_hash_map<LanguageOrFramework, int> counts;
  for (const std::string& file : files) {
    auto [name, ok] = fileExtensionToLanguageOrFramework(file);
    if (ok) ++counts[name];
  }
  std::vector<std::pair<LanguageOrFramework, int>> pairs(counts.begin(), counts.end());
  // The hash map's order is unspecified; breaking ties by name makes the result the same on every
  // run. With Go 2, C 2 and Lua 3 the order is Lua, C, Go.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  constexpr size_t kTop = 12;
  std::vector<LanguageOrFramework> names;
  // Fewer than kTop languages give a shorter list, and no known file gives an empty one.
  for (size_t i = 0; i < pairs.size() && i < kTop; ++i) names.push_back(pairs[i].first);
  return names;
}

}  // namespace orvald::git

/*
 * Checks the extension table, the lookup of single paths and the ranking of a repository's
 * languages. The ranking tests write empty files into a temporary repository, let git track them
 * and pass the tracked paths on, so they also cover how those paths are listed. Standard error is
 * captured in several tests, because the report of an unknown extension is part of the behavior.
 */
#include "orvald/internal/git/languages.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/commands.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::git {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::TempDir;
using testing::TestRepo;

TEST(ExtToLang, Table) {
  const auto& t = extToLang();
  // Counts extensions, not languages. It has to change with the table, and it also catches an
  // extension listed twice, which would add no entry.
  EXPECT_EQ(t.size(), 94u);
  const struct {
    const char* ext;
    const char* name;
  } some[] = {{".go", "Go"},        {".c++", "C++"},         {".cs", "C#"},
              {".tsx", "React"},    {".vue", "Vue.js"},      {".r", "R"},
              {".m", "Objective-C"}, {".h", "C"},             {".f15", "Fortran"},
              {".sps", "Scheme"},   {".svh", "SystemVerilog"}, {".s", "Assembly"},
              {".markdown", "Markdown"}, {".rst", "reStructuredText"}, {".adoc", "AsciiDoc"},
              {".png", "PNG"},      {".conf", "CONF"},       {".lhs", "Haskell"}};
  for (const auto& s : some) {
    auto it = t.find(s.ext);
    // Stops the test before the end iterator would be dereferenced below.
    ASSERT_NE(it, t.end()) << s.ext;
    EXPECT_EQ(it->second, s.name) << s.ext;
  }
}

TEST(FileExtensionToLanguageOrFramework, Table) {
  const struct {
    const char* file;
    const char* name;
    bool known;
    // The exact text expected on standard error. It is empty for known extensions and for files
    // without one.
    const char* stderr_text;
  } cases[] = {
      {"src/main.go", "Go", true, ""},
      {"x/Y.CPP", "C++", true, ""},
      {"boot.S", "Assembly", true, ""},
      {"Makefile", "Unknown", false, ""},
      {"lib.d/file", "Unknown", false, ""},
      {"notes.txt", "Unknown", false, "Unknown file extension: notes.txt\n"},
      {"a/.bashrc", "Unknown", false, "Unknown file extension: a/.bashrc\n"},
      {"trailing.", "Unknown", false, "Unknown file extension: trailing.\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    auto [name, known] = fileExtensionToLanguageOrFramework(c.file);
    // Ends the capture before the checks, so that their own messages are not swallowed.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(name, c.name) << c.file;
    EXPECT_EQ(known, c.known) << c.file;
    EXPECT_EQ(err, c.stderr_text) << c.file;
  }
}

TEST(LanguageProficiencies, TopTwelveMostFilesFirst) {
  TempDir tmp;
  TestRepo repo(tmp.path() + "/r");
  // Twenty languages; the k-th has 20 - k files, so the order is fixed.
  const std::vector<std::pair<std::string, std::string>> langs = {
      {"Go", ".go"},       {"Rust", ".rs"},       {"Python", ".py"},  {"C++", ".cc"},
      {"C", ".c"},         {"Java", ".java"},     {"Ruby", ".rb"},    {"PHP", ".php"},
      {"Swift", ".swift"}, {"Kotlin", ".kt"},     {"Lua", ".lua"},    {"Shell", ".sh"},
      {"Dart", ".dart"},   {"Scala", ".scala"},   {"Elm", ".elm"},    {"Julia", ".jl"},
      {"SQL", ".sql"},     {"JSON", ".json"},     {"TOML", ".toml"},  {"Tcl", ".tcl"}};
  std::vector<std::string> want;
  for (size_t k = 0; k < langs.size(); ++k) {
    // From 20 files for Go down to one for Tcl, so there are no ties to break.
    for (size_t i = 0; i < 20 - k; ++i) {
      repo.Write("src/" + std::to_string(k) + "/f" + std::to_string(i) + langs[k].second, "");
    }
    // The cut falls between Shell, with 9 files, and Dart, with 8.
    if (want.size() < 12) want.push_back(langs[k].first);
  }
  repo.Write("README", "");
  repo.Write("Makefile", "");
  // Staging is enough here; the test makes no commit before listing the tracked files.
  repo.Add();
  ::testing::internal::CaptureStderr();
  auto got = LanguageProficiencies(TrackedFiles(repo.path()).value());
  // README and Makefile have no extension, so they are neither counted nor reported.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(got, ElementsAreArray(want));
}

TEST(LanguageProficiencies, AssemblyAndUnknownFiles) {
  TempDir tmp;
  TestRepo repo(tmp.path() + "/r");
  repo.Write("boot.S", "");
  repo.Write("notes.txt", "");
  repo.Write("README", "");
  repo.Commit("2024-05-14 10:00:00 +0000");
  ::testing::internal::CaptureStderr();
  auto got = LanguageProficiencies(TrackedFiles(repo.path()).value());
  // Only notes.txt is reported: boot.S is known once lowered, and README has no extension.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown file extension: notes.txt\n");
  EXPECT_THAT(got, ElementsAre("Assembly"));
}

// git would print these names quoted ("lib/r\303\251sum\303\251.py"), which ends in .py"
// and so counted for nothing.
TEST(LanguageProficiencies, NamesOutsideAsciiCount) {
  TempDir tmp;
  TestRepo repo(tmp.path() + "/r");
  // The escapes are the UTF-8 bytes of the accented letters.
  repo.Write("lib/r\xc3\xa9sum\xc3\xa9.py", "");
  repo.Write("lib/\xe6\x97\xa5\xe6\x9c\xac.py", "");
  repo.Write("main.go", "");
  repo.Add();
  // The order shows that both Python files count. With only one counted, Python and Go would tie
  // at one file each and Go would come first by name.
  EXPECT_THAT(LanguageProficiencies(TrackedFiles(repo.path()).value()),
              ElementsAre("Python", "Go"));
}

}  // namespace
}  // namespace orvald::git

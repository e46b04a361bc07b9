#include "orvald/internal/git/languages.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::git {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::TempDir;
using testing::TestRepo;

TEST(ExtToLang, Table) {
  const auto& t = extToLang();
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
    ASSERT_NE(it, t.end()) << s.ext;
    EXPECT_EQ(it->second, s.name) << s.ext;
  }
}

TEST(FileExtensionToLanguageOrFramework, Table) {
  const struct {
    const char* file;
    const char* name;
    bool known;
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
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(name, c.name) << c.file;
    EXPECT_EQ(known, c.known) << c.file;
    EXPECT_EQ(err, c.stderr_text) << c.file;
  }
}

TEST(ScanLines, SixtyFourKiBLimit) {
  const std::string ok_line(64 * 1024 - 1, 'a');
  const std::string text = "x\r\n\n" + ok_line + "\nlast";
  auto lines = ScanLines(text);
  ASSERT_TRUE(lines.ok());
  EXPECT_THAT(*lines, ElementsAre("x", "", ok_line, "last"));
  const std::string long_text = "x\n" + std::string(64 * 1024, 'a') + "\n";
  auto too_long = ScanLines(long_text);
  EXPECT_EQ(too_long.status().message(), "read line: token too long");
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
    for (size_t i = 0; i < 20 - k; ++i) {
      repo.Write("src/" + std::to_string(k) + "/f" + std::to_string(i) + langs[k].second, "");
    }
    if (want.size() < 12) want.push_back(langs[k].first);
  }
  repo.Write("README", "");
  repo.Write("Makefile", "");
  repo.Add();
  ::testing::internal::CaptureStderr();
  auto got = LanguageProficiencies(repo.path());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_THAT(*got, ElementsAreArray(want));
}

TEST(LanguageProficiencies, AssemblyAndUnknownFiles) {
  TempDir tmp;
  TestRepo repo(tmp.path() + "/r");
  repo.Write("boot.S", "");
  repo.Write("notes.txt", "");
  repo.Write("README", "");
  repo.Commit("2024-05-14 10:00:00 +0000");
  ::testing::internal::CaptureStderr();
  auto got = LanguageProficiencies(repo.path());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown file extension: notes.txt\n");
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_THAT(*got, ElementsAre("Assembly"));
}

TEST(LanguageProficiencies, NotARepository) {
  TempDir tmp;
  auto got = LanguageProficiencies(tmp.path());
  EXPECT_EQ(got.status().message(), "exit status 128");
}

}  // namespace
}  // namespace orvald::git

/*
 * Tests the kind table and the search on real folder trees built for each case. Every search runs
 * on the folder "p" of a temporary tree, and its result is reduced to pairs of folder name and
 * kind, so that expectations do not depend on where the tree lies. One table of cases covers all
 * kinds together; two further tests cover the default kinds and the lookup by name.
 */
#include "orvald/internal/scanner/reclaimable_kinds.h"

#include <string>
#include <utility>
#include <vector>

#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::scanner {
namespace {

using common::testing::Dir;
using common::testing::File;
using common::testing::Symlink;
using common::testing::TempTree;
using common::testing::TreeEntry;

using Found = std::vector<std::pair<std::string, std::string>>;  // folder name, kind

// Cuts the tree's own prefix, up to and including "p/", off each path, leaving "target" for the
// folder "p/target". The order of the search is kept, so comparing results checks order too.
Found Find(TempTree& tree, const std::vector<const ReclaimableKind*>& kinds) {
  Found found;
  for (const ReclaimableFolder& f : FindReclaimableFolders(tree.Path("p"), kinds)) {
    found.emplace_back(f.path.substr(tree.Path("p/").size()), f.kind);
  }
  return found;
}

std::vector<const ReclaimableKind*> All() {
  std::vector<const ReclaimableKind*> kinds;
  // The loop variable must be a reference: the address of a copy would dangle after each round.
  for (const ReclaimableKind& k : AllReclaimableKinds()) kinds.push_back(&k);
  return kinds;
}

// One project per row, every kind on: the folder offered, and a look-alike that is not.
TEST(FindReclaimableFoldersTest, EveryKindAndItsLookAlike) {
  struct Case {
    const char* name;
    std::vector<TreeEntry> project;  // below "p"
    // Compared as a whole: a folder too many, a missing one or a wrong order fails the row, and {}
    // means that nothing may be offered.
    Found want;
  };
  // All kinds run on each row, so a row also shows that the other kinds stay silent. With both
  // pom.xml and Cargo.toml, cargo takes "target" first and maven's offer of the same name is
  // dropped. "README.csproj.txt" contains ".csproj" but does not end in it, so "bin" is not
  // vouched for.
  const Case cases[] = {
      {"node_modules", {Dir("p/node_modules")}, {{"node_modules", "node_modules"}}},
      {"cargo", {File("p/Cargo.toml", 1), Dir("p/target")}, {{"target", "cargo"}}},
      {"a target without Cargo.toml or pom.xml", {Dir("p/target")}, {}},
      {"a virtual environment under any name",
       {File("p/.venv/pyvenv.cfg", 1), File("p/env2/pyvenv.cfg", 1), Dir("p/plain")},
       {{".venv", "python-venv"}, {"env2", "python-venv"}}},
      {"a linked virtual environment",
       {File("real/pyvenv.cfg", 1), Symlink("p/.venv", "real")},
       {}},
      {"python caches",
       {Dir("p/.tox"), Dir("p/.nox"), Dir("p/.mypy_cache"), Dir("p/.pytest_cache"),
        Dir("p/.ruff_cache")},
       {{".tox", "python-cache"},
        {".nox", "python-cache"},
        {".mypy_cache", "python-cache"},
        {".pytest_cache", "python-cache"},
        {".ruff_cache", "python-cache"}}},
      {"gradle (kts)",
       {File("p/build.gradle.kts", 1), Dir("p/build"), Dir("p/.gradle")},
       {{"build", "gradle"}, {".gradle", "gradle"}}},
      {"a build folder without a Gradle file", {Dir("p/build")}, {}},
      {"maven", {File("p/pom.xml", 1), Dir("p/target")}, {{"target", "maven"}}},
      {"a target both Cargo and Maven vouch for comes once",
       {File("p/pom.xml", 1), File("p/Cargo.toml", 1), Dir("p/target")},
       {{"target", "cargo"}}},
      {"js caches",
       {File("p/package.json", 1), Dir("p/.next"), Dir("p/.turbo"), Dir("p/.svelte-kit")},
       {{".next", "js-cache"}, {".svelte-kit", "js-cache"}, {".turbo", "js-cache"}}},
      {"a .next without package.json", {Dir("p/.next")}, {}},
      {"elixir",
       {File("p/mix.exs", 1), Dir("p/_build"), Dir("p/deps")},
       {{"_build", "elixir"}, {"deps", "elixir"}}},
      {"deps without mix.exs", {Dir("p/deps")}, {}},
      {"haskell",
       {Dir("p/.stack-work"), Dir("p/dist-newstyle")},
       {{".stack-work", "haskell"}, {"dist-newstyle", "haskell"}}},
      {"swift", {File("p/Package.swift", 1), Dir("p/.build")}, {{".build", "swift"}}},
      {"zig",
       {File("p/build.zig", 1), Dir("p/zig-cache"), Dir("p/.zig-cache"), Dir("p/zig-out")},
       {{"zig-cache", "zig"}, {".zig-cache", "zig"}, {"zig-out", "zig"}}},
      {"dart", {File("p/pubspec.yaml", 1), Dir("p/.dart_tool")}, {{".dart_tool", "dart"}}},
      {"dotnet",
       {File("p/App.fsproj", 1), Dir("p/bin"), Dir("p/obj")},
       {{"bin", "dotnet"}, {"obj", "dotnet"}}},
      {"a bin without a project file", {File("p/README.csproj.txt", 1), Dir("p/bin")}, {}},
      {"a CMake build folder under any name",
       {File("p/out/CMakeCache.txt", 1), Dir("p/src")},
       {{"out", "cmake"}}},
      {"terraform and godot",
       {Dir("p/.terraform"), Dir("p/.godot")},
       {{".terraform", "terraform"}, {".godot", "godot"}}},
      {"a file with a folder's name", {File("p/.terraform", 1)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each row, so that marker files of one row cannot vouch for folders of the
    // next.
    TempTree tree;
    tree.Dir("p");
    tree.Build(c.project);
    EXPECT_EQ(Find(tree, All()), c.want);
  }
}

// The daemon's two kinds alone: nothing else is offered, and a linked node_modules is, as it
// always was.
TEST(FindReclaimableFoldersTest, TheDefaultKindsOfferOnlyTheirFolders) {
  TempTree tree;
  // The .venv and .tox folders are ones the Python kinds would offer, so their absence from the
  // result shows that only the kinds passed in are searched. The link's target lies outside "p";
  // the link is what gets reported, under its own name.
  tree.Build({File("p/Cargo.toml", 1), Dir("p/target"), Dir("real_modules"),
              Symlink("p/node_modules", "real_modules"), File("p/.venv/pyvenv.cfg", 1),
              Dir("p/.tox")});
  EXPECT_EQ(Find(tree, DefaultReclaimableKinds()),
            (Found{{"node_modules", "node_modules"}, {"target", "cargo"}}));
}

TEST(ReclaimableKindsNamedTest, NamesInTheTablesOrderAndUnknownNames) {
  absl::StatusOr<std::vector<const ReclaimableKind*>> kinds =
      ReclaimableKindsNamed({"godot", "cargo"});
  // Both ASSERTs stop the test before a failed result is dereferenced or a short one is indexed.
  ASSERT_TRUE(kinds.ok()) << kinds.status();
  ASSERT_EQ(kinds->size(), 2u);
  // Names are C strings, so STREQ compares their text, not their addresses.
  EXPECT_STREQ((*kinds)[0]->name, "cargo");
  EXPECT_STREQ((*kinds)[1]->name, "godot");
  // The valid "cargo" does not rescue the call: one unknown name fails it whole, and the message
  // quotes that name.
  EXPECT_EQ(ReclaimableKindsNamed({"cargo", "cobol"}).status().message(),
            "unknown reclaimable kind \"cobol\"");
}

}  // namespace
}  // namespace orvald::scanner

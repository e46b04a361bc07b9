// A scan with the shipped configuration's reclaimable kinds over a home with one project of
// each kind, each beside a look-alike that is not offered; then the clean of a virtual
// environment.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using common::testing::TempTree;
using orvald::git::testing::TestRepo;
namespace v1 = orvald::v1;

// The "scan:" section of the configuration the project ships.
std::string ShippedScanSection() {
  // A file that cannot be opened leaves the text empty, so it shows up below as a missing section.
  std::ifstream in(ORVALD_SHIPPED_CONFIG);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // The leading newline ties "scan:" to the start of a line, so an indented key of that name does
  // not match; a section on the very first line would not match either.
  const size_t at = all.find("\nscan:\n");
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_NE(at, std::string::npos) << "no scan section in " << ORVALD_SHIPPED_CONFIG;
  // Skips the matched newline and takes the rest of the file, including whatever sections follow.
  return at == std::string::npos ? "" : all.substr(at + 1);
}

TEST(ReclaimableKindsTest, TheShippedConfigurationOffersEveryKindAndNothingElse) {
  orvald::git::testing::IsolateGitConfig();
  TempTree home("orvald_kinds_home");
  // project -> files of its top level (a trailing "/" makes a folder)
  const std::map<std::string, std::vector<std::string>> projects = {
      {"js", {"package.json", "node_modules/", ".next/", "build/"}},
      {"rust", {"Cargo.toml", "target/", "bin/"}},
      {"py", {"requirements.txt", ".venv/pyvenv.cfg", ".tox/", ".ruff_cache/", "venv-not/x"}},
      {"gradle", {"build.gradle.kts", "build/", ".gradle/"}},
      {"maven", {"pom.xml", "target/"}},
      {"elixir", {"mix.exs", "_build/", "deps/"}},
      {"haskell", {"stack.yaml", ".stack-work/"}},
      {"swift", {"Package.swift", ".build/"}},
      {"zig", {"build.zig", "zig-out/", ".zig-cache/"}},
      {"dart", {"pubspec.yaml", ".dart_tool/"}},
      {"dotnet", {"App.csproj", "bin/", "obj/"}},
      {"cmake", {"CMakeLists.txt", "out/CMakeCache.txt", "src/"}},
      {"infra", {".terraform/"}},
      {"game", {"project.godot", ".godot/"}},
      {"plain", {"build/", "target/", "bin/", "deps/"}},  // nothing vouches for these
  };
  for (const auto& [name, files] : projects) {
    TestRepo repo(home.Path("code/" + name));
    repo.Write("README", "x\n");
    // Committed before the listed files are written, so these stay out of the commit.
    repo.Commit("2024-01-02T03:04:05+00:00");
    for (const std::string& f : files) {
      // "target/" under rust becomes code/rust/target/blob, so the folder is not empty. An entry
      // such as "out/CMakeCache.txt" takes the other branch and brings its folder along.
      if (f.back() == '/') {
        home.File("code/" + name + "/" + f + "blob", 100);
      } else {
        home.Text("code/" + name + "/" + f, "x\n");
      }
    }
  }
  std::string home_dir = home.Path("");
  home_dir.pop_back();
  // The section is appended at the top level of the YAML, which relies on the text from Config
  // ending with a newline.
  Daemon daemon(absl::StrCat(Config("127.0.0.1:0"), ShippedScanSection()), {},
                {"HOME=" + home_dir});
  ASSERT_NE(daemon.Address(), "") << daemon.process().Stderr();
  auto scan = v1::Scan::NewStub(daemon.Channel());
  v1::StartScanResponse started;
  v1::StartScanRequest request;
  request.mutable_options()->set_path(home.Path("code"));
  ASSERT_TRUE(scan->StartScan(CallContext().get(), request, &started).ok());
  // With no stop condition this reads the status stream to its end, so the report can be expected
  // to be ready right after.
  FollowScan(*scan, nullptr);
  v1::FetchScanReportResponse fetched;
  ASSERT_TRUE(scan->FetchScanReport(CallContext().get(), {}, &fetched).ok());
  ASSERT_TRUE(fetched.report_ready());

  std::set<std::string> offered;  // "project/folder kind"
  for (const auto& p : fetched.report().projects()) {
    for (const auto& item : p.reclaimable_items()) {
      // Cutting the common prefix turns a cargo item at code/rust/target into "rust/target cargo".
      // The set hides an item that is reported twice.
      offered.insert(absl::StrCat(item.path().substr(home.Path("code/").size()), " ", item.kind()));
    }
  }
  // The same folder name depends on its project: build is offered for gradle but not for js,
  // target is cargo or maven, and bin counts for dotnet but not for rust. Nothing from plain
  // appears.
  const std::set<std::string> want = {
      "js/node_modules node_modules", "js/.next js-cache", "rust/target cargo",
      "py/.venv python-venv", "py/.tox python-cache", "py/.ruff_cache python-cache",
      "gradle/build gradle", "gradle/.gradle gradle", "maven/target maven",
      "elixir/_build elixir", "elixir/deps elixir", "haskell/.stack-work haskell",
      "swift/.build swift", "zig/zig-out zig", "zig/.zig-cache zig", "dart/.dart_tool dart",
      "dotnet/bin dotnet", "dotnet/obj dotnet", "cmake/out cmake", "infra/.terraform terraform",
      "game/.godot godot"};
  // Equality of the whole sets catches a kind that was missed as well as a look-alike that was
  // offered.
  EXPECT_EQ(offered, want);

  // The virtual environment goes, and nothing beside it.
  auto clean = v1::Clean::NewStub(daemon.Channel());
  v1::CleanDependencyRequest delete_venv;
  v1::CleanDependencyRequest::Project* p = delete_venv.add_projects();
  p->set_path(home.Path("code/py"));
  p->add_reclaimable_item_paths(home.Path("code/py/.venv"));
  v1::CleanDependencyResponse cleaned;
  ASSERT_TRUE(clean->CleanDependency(CallContext().get(), delete_venv, &cleaned).ok());
  // The call can succeed while the clean itself does not complete, so both are checked.
  EXPECT_TRUE(cleaned.completed()) << cleaned.message();
  EXPECT_FALSE(std::filesystem::exists(home.Path("code/py/.venv")));
  // The scan offered .tox too; its survival shows that the clean keeps to the paths in the
  // request.
  EXPECT_TRUE(std::filesystem::exists(home.Path("code/py/.tox/blob")));
  EXPECT_TRUE(std::filesystem::exists(home.Path("code/py/requirements.txt")));
}

}  // namespace
}  // namespace e2e

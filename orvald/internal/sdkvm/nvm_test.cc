/*
 * Checks nvm discovery, list parsing and uninstalling by running real bash against a small shell
 * function placed in a temporary home folder. Files beside that function steer it and record what
 * it received, so a test can look at both the returned values and the arguments nvm saw. The log
 * lines collected by the fixture are compared too, since they are the only sign of why discovery
 * came back empty or short.
 */
#include "orvald/internal/sdkvm/nvm.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/sdkvm/testing/tool_test.h"

namespace orvald::sdkvm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// A stand-in for nvm.sh: nvm is a shell function. "list" prints ~/.nvm/list (and fails
// without it); "uninstall" writes its argument count and second argument to ~/.nvm/uninstalled
// and exits 1 when ~/.nvm/uninstall-fails exists.
constexpr char kNvmScript[] = R"sh(nvm() {
  case "$1" in
    "") return 0 ;;
    list)
      [ "$#" = 3 ] && [ "$2" = --no-colors ] && [ "$3" = --no-alias ] || return 3
      cat "$HOME/.nvm/list" ;;
    uninstall)
      printf '%s|%s' "$#" "$2" > "$HOME/.nvm/uninstalled"
      if [ -f "$HOME/.nvm/uninstall-fails" ]; then
        echo "N/A: version \"$2\" is not installed yet"
        return 1
      fi
      echo "Uninstalled node $2" ;;
    *) return 2 ;;
  esac
}
)sh";

// What nvm prints with an alias-free, colourless list: the version in use, two others (one
// marked "*" as nvm does for an installed default) and the system Node.js.
constexpr char kList[] =
    "->     v20.5.0 *\n"
    "       v18.17.0 *\n"
    "       v16.20.2\n"
    "         system\n";

// nvm is absent until a test calls InstallNvm, so the test for a missing nvm simply leaves that
// call out.
class NvmTest : public testing::ToolTest {
 protected:
  void InstallNvm() { tree_.Text("home/.nvm/nvm.sh", kNvmScript); }
};

// Covers the parser without running bash. In kList the arrow line and the system line go, and the
// two others lose their indent and star, which leaves v18.17.0 and v16.20.2 in that order.
TEST(ParseNVMList, Table) {
  const struct {
    const char* output;
    std::vector<std::string> versions;
  } cases[] = {
      {"", {}},
      {kList, {"v18.17.0", "v16.20.2"}},
      {"\n  \n\tv1.0.0\t\n", {"v1.0.0"}},
      {"-> v2.0.0\n->v3.0.0\n v4.0.0 ->\n", {"v4.0.0 ->"}},  // "->" counts only in front
      {"system\nv5 (system)\nmysystem2\n", {}},               // "system" counts anywhere
      {"v6.0.0 *\nv7.0.0**\nv8.0.0 * *\n", {"v6.0.0", "v7.0.0*", "v8.0.0 *"}},  // one "*" goes
      {"v9.0.0\r\n", {"v9.0.0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::ParseNVMList(c.output), c.versions) << c.output;
  }
}

// The version in use gets a folder as well, so its absence from the result comes from the parser
// and not from a failed measurement.
TEST_F(NvmTest, DiscoverOffersEveryVersionButTheOneInUseAndSystem) {
  InstallNvm();
  tree_.Text("home/.nvm/list", kList);
  tree_.File("home/.nvm/versions/node/v20.5.0/bin/node", 500);
  tree_.File("home/.nvm/versions/node/v18.17.0/bin/node", 180);
  tree_.File("home/.nvm/versions/node/v18.17.0/lib/node_modules/npm/package.json", 17);
  tree_.File("home/.nvm/versions/node/v16.20.2/bin/node", 160);

  const std::vector<NVMNodeJS> got = DiscoverNVMNodeJS(logger());

  ASSERT_THAT(got, SizeIs(2));
  EXPECT_EQ(got[0].name, "v18.17.0");
  // The sum of both files below the version's folder: 180 + 17 = 197.
  EXPECT_EQ(got[0].size_in_bytes, 197);
  EXPECT_EQ(got[1].name, "v16.20.2");
  EXPECT_EQ(got[1].size_in_bytes, 160);
  EXPECT_THAT(lines_, IsEmpty());
}

// v14.0.0 is listed first but has no folder; the version after it must still be measured and
// returned.
TEST_F(NvmTest, AVersionWithoutFolderIsLeftOutWithAWarning) {
  InstallNvm();
  tree_.Text("home/.nvm/list", "v14.0.0\nv16.20.2\n");
  tree_.File("home/.nvm/versions/node/v16.20.2/bin/node", 3);

  const std::vector<NVMNodeJS> got = DiscoverNVMNodeJS(logger());

  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].name, "v16.20.2");
  // The prefix appears twice because the measuring helper puts it into its error and discovery
  // puts it in front again when logging.
  EXPECT_THAT(lines_, ElementsAre(absl::StrCat(
                          "WARN msg=get nvm nodejs \"v14.0.0\" used space: get nvm nodejs "
                          "\"v14.0.0\" used space: errors: [lstat ",
                          Home(), "/.nvm/versions/node/v14.0.0: no such file or directory]")));
}

// bash itself starts here; it is the sourcing of nvm.sh that fails, hence an exit status in the
// line.
TEST_F(NvmTest, WithoutNvmNothingIsFoundAndADebugLineSaysWhy) {
  EXPECT_THAT(DiscoverNVMNodeJS(logger()), IsEmpty());
  ASSERT_THAT(lines_, SizeIs(1));
  // Only the start and the end are compared, which leaves the wording bash puts between them open.
  EXPECT_THAT(lines_[0], StartsWith("DEBUG msg=nvm command not found: exit status 1, output: \""));
  EXPECT_TRUE(absl::StrContains(lines_[0], "No such file or directory\\n\"")) << lines_[0];
}

TEST_F(NvmTest, AFailedListGivesNoVersions) {
  InstallNvm();  // no list file: cat fails
  EXPECT_THAT(DiscoverNVMNodeJS(logger()), IsEmpty());
  EXPECT_THAT(lines_, ElementsAre(absl::StrCat(
                          "DEBUG msg=list nvm installed nodejs: exit status 1, output: \"cat: ",
                          Home(), "/.nvm/list: No such file or directory\\n\"")));
}

// The three texts try a bare ";" with "$(...)", a closing double quote with backquotes, and a
// single quote with a line feed and "*". Had the shell read any of them as code, one of the pwned
// files would exist.
TEST_F(NvmTest, UninstallGetsTheVersionAsOneArgumentAndRunsNothingInIt) {
  InstallNvm();
  const std::string root = tree_.Path("");
  const std::string versions[] = {
      absl::StrCat("v1; touch ", root, "pwned $(touch ", root, "pwned2)"),
      absl::StrCat("v2\" && touch ", root, "pwned3 && \"`touch ", root, "pwned4`"),
      absl::StrCat("v3' ; touch ", root, "pwned5 ; '\n*"),
  };
  for (const std::string& version : versions) {
    SCOPED_TRACE(version);
    EXPECT_TRUE(CleanNVMNodeJS(logger(), version).ok());
    EXPECT_EQ(Read("home/.nvm/uninstalled"), absl::StrCat("2|", version));
  }
  for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4", "pwned5"}) {
    EXPECT_FALSE(std::filesystem::exists(tree_.Path(name))) << name;
  }
}

TEST_F(NvmTest, UninstallRefusesAVersionThatReadsAsAnOption) {
  InstallNvm();

  EXPECT_EQ(CleanNVMNodeJS(logger(), "--lts").message(), "version \"--lts\" is an option");

  EXPECT_FALSE(std::filesystem::exists(tree_.Path("home/.nvm/uninstalled")));
}

TEST_F(NvmTest, UninstallLogsItsOutput) {
  InstallNvm();

  EXPECT_TRUE(CleanNVMNodeJS(logger(), "v18.17.0").ok());

  EXPECT_THAT(lines_, ElementsAre("DEBUG msg=nvm uninstall: \"Uninstalled node v18.17.0\\n\""));
}

TEST_F(NvmTest, AFailedUninstallReturnsTheRunsErrorAndWarns) {
  InstallNvm();
  tree_.Text("home/.nvm/uninstall-fails", "");

  const absl::Status status = CleanNVMNodeJS(logger(), "v99");

  EXPECT_EQ(status.message(), "exit status 1");
  // The same output is logged twice: quoted with its line feed escaped at debug level, then raw in
  // the warning.
  EXPECT_THAT(lines_,
              ElementsAre("DEBUG msg=nvm uninstall: "
                          "\"N/A: version \\\"v99\\\" is not installed yet\\n\"",
                          "WARN msg=nvm uninstall: exit status 1, "
                          "output: N/A: version \"v99\" is not installed yet\n"));
}

}  // namespace
}  // namespace orvald::sdkvm

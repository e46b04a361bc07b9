/*
 * Checks rustup discovery, the cached home lookup, list parsing and uninstalling against a shell
 * script that takes rustup's place. Files in the fixture's folder choose what the script prints or
 * which command fails, and the script notes each call, so tests can count runs as well as compare
 * results and log lines. The home is cached for the whole process, so the fixture clears it around
 * each test; otherwise one test would measure folders in another's tree.
 */
#include "orvald/internal/sdkvm/rustup.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/sdkvm/testing/tool_test.h"

namespace orvald::sdkvm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A stand-in for rustup, steered by files beside it in the fixture's folder: "list" is what
// "toolchain list" prints, "show-fails" and "uninstall-fails" make those commands exit 1,
// "no-home" leaves the home line out of "show". Every call appends its arguments to "calls";
// an uninstall writes its argument count and third argument to "uninstalled".
constexpr char kRustupScript[] = R"sh(#!/bin/sh
d=@DIR@
echo "$*" >> "$d/calls"
case "$*" in
  --version) echo "rustup 1.27.1 (test)" ;;
  "toolchain list") [ -f "$d/list" ] || exit 1; cat "$d/list" ;;
  show)
    if [ -f "$d/show-fails" ]; then echo "error: show failed"; exit 1; fi
    echo "Default host: x86_64-unknown-linux-gnu"
    [ -f "$d/no-home" ] || echo "rustup home:  $d/rustup-home"
    echo
    echo "stable-x86_64-unknown-linux-gnu (default)" ;;
  "toolchain uninstall "*)
    printf '%s|%s' "$#" "$3" > "$d/uninstalled"
    if [ -f "$d/uninstall-fails" ]; then echo "error: toolchain '$3' is not installed"; exit 1; fi
    echo "info: uninstalling toolchain '$3'" ;;
  *) exit 2 ;;
esac
)sh";

class RustupTest : public testing::ToolTest {
 protected:
  // Clearing before the test guards against a home cached by earlier code, and clearing after it
  // leaves no path to this test's folder behind.
  RustupTest() { internal::ResetRustupHomeForTest(); }
  ~RustupTest() override { internal::ResetRustupHomeForTest(); }

  // The script finds its steering files through an absolute path, so the fixture's folder is
  // written into its text before it is installed.
  void InstallRustup() {
    Program("rustup", absl::StrReplaceAll(kRustupScript, {{"@DIR@", Root()}}));
  }

  // Must match the path that the script prints after "rustup home:", because the tests compare the
  // two and place toolchains below it.
  std::string RustupHome() const { return Root() + "/rustup-home"; }

  // How often rustup was run with exactly `args`.
  int Calls(const std::string& args) const {
    int n = 0;
    std::istringstream lines(Read("calls"));
    // Whole lines are compared, so "toolchain list" does not count as a call of "toolchain". Each
    // match adds 1, since the comparison converts to 0 or 1.
    for (std::string line; std::getline(lines, line);) n += line == args;
    return n;
  }
};

// Splitting "" gives one empty piece, which is dropped, so no name is left; "\n" gives two and
// keeps one. Blanks are trimmed only at the ends, which is why removing the marker from "nightly
// (default) (override)" leaves two blanks in the middle.
TEST(ParseToolchainList, Table) {
  const struct {
    const char* output;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"stable-x86_64-unknown-linux-gnu (default)\nnightly-x86_64-unknown-linux-gnu\n",
       {"stable-x86_64-unknown-linux-gnu", "nightly-x86_64-unknown-linux-gnu"}},
      {"stable", {"stable"}},  // no final line feed
      {"  beta (default)  \r\n", {"beta"}},
      {"(default)stable(default)\n", {"stable"}},
      // Only the last piece is dropped when empty; rustup never prints empty lines.
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      // Other markers stay: such a name has no folder and is left out later.
      {"stable (override)\nnightly (default) (override)\n",
       {"stable (override)", "nightly  (override)"}},
      {"no installed toolchains\n", {"no installed toolchains"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::ParseToolchainList(c.output), c.names) << c.output;
  }
}

// The list puts stable before nightly, so a result sorted by name would fail here. The first size
// is the sum of two files, 300 + 20 = 320.
TEST_F(RustupTest, DiscoverSizesEveryToolchainInRustupsOrder) {
  InstallRustup();
  tree_.Text("list", "stable-x86_64 (default)\nnightly-x86_64\n");
  tree_.File("rustup-home/toolchains/stable-x86_64/lib/librustc.so", 300);
  tree_.File("rustup-home/toolchains/stable-x86_64/bin/rustc", 20);
  tree_.File("rustup-home/toolchains/nightly-x86_64/bin/rustc", 7);

  const std::vector<RustToolchain> got = DiscoverRustupToolchains(logger());

  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "stable-x86_64");
  EXPECT_EQ(got[0].size_in_bytes, 320);
  EXPECT_EQ(got[1].name, "nightly-x86_64");
  EXPECT_EQ(got[1].size_in_bytes, 7);
  EXPECT_THAT(lines_, IsEmpty());
}

// The missing toolchain carries the default marker, which shows that the marker is gone before the
// folder path is built: the path in the warning ends in "gone".
TEST_F(RustupTest, AToolchainWithoutFolderIsLeftOutWithAWarning) {
  InstallRustup();
  tree_.Text("list", "gone (default)\nstable\n");
  tree_.File("rustup-home/toolchains/stable/bin/rustc", 5);

  const std::vector<RustToolchain> got = DiscoverRustupToolchains(logger());

  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "stable");
  EXPECT_THAT(lines_,
              ElementsAre(absl::StrCat("WARN msg=get rustup toolchain \"gone\" used space: "
                                       "parallel du: errors: [lstat ",
                                       RustupHome(),
                                       "/toolchains/gone: no such file or directory]")));
}

TEST_F(RustupTest, WithoutRustupNothingIsFoundAndOnlyDebugLinesSayWhy) {
  EXPECT_THAT(DiscoverRustupToolchains(logger()), IsEmpty());
  // The program could not be started at all, so the error is not an exit status and the combined
  // output after it is empty.
  const std::string not_found =
      "DEBUG msg=rustup command not found: exec: \"rustup\": executable file not found in $PATH, "
      "combined output: ";
  EXPECT_THAT(lines_, ElementsAre(not_found));

  lines_.clear();
  // The home lookup probes for rustup itself, so it logs the same line again although discovery
  // did so before.
  EXPECT_EQ(getRustupHome(logger()).status().message(), "rustup command not existed");
  EXPECT_THAT(lines_, ElementsAre(not_found));
}

TEST_F(RustupTest, AFailedListGivesNoToolchains) {
  InstallRustup();  // no "list" file: the list command exits 1

  EXPECT_THAT(DiscoverRustupToolchains(logger()), IsEmpty());
  // The script exits before printing anything for a missing list, so nothing follows the last
  // colon.
  EXPECT_THAT(lines_, ElementsAre("DEBUG msg=list rustup installed toolchains: exit status 1, "
                                  "combined output: "));
}

// The second lookup is answered from the cache before the probe, so even the version command runs
// only once.
TEST_F(RustupTest, HomeIsLookedUpOnceAndThenKept) {
  InstallRustup();

  EXPECT_EQ(getRustupHome(logger()).value(), RustupHome());
  EXPECT_EQ(getRustupHome(logger()).value(), RustupHome());

  EXPECT_EQ(Calls("show"), 1);
  EXPECT_EQ(Calls("--version"), 1);
}

// Goes through two kinds of failure, a failing command and a successful one without the home line.
// Neither may store anything, or the last lookup could not succeed.
TEST_F(RustupTest, AFailedHomeLookupIsTriedAgain) {
  InstallRustup();
  tree_.Text("show-fails", "");

  EXPECT_EQ(getRustupHome(logger()).status().message(),
            "execute rustup show: exit status 1, combined output: error: show failed\n");

  // The script looks at this file first and exits, so it has to go before the missing home line
  // can be tested.
  std::filesystem::remove(tree_.Path("show-fails"));
  tree_.Text("no-home", "");
  EXPECT_EQ(getRustupHome(logger()).status().message(), "rustup home not found");

  std::filesystem::remove(tree_.Path("no-home"));
  EXPECT_EQ(getRustupHome(logger()).value(), RustupHome());
  // One run for each of the three attempts.
  EXPECT_EQ(Calls("show"), 3);
}

TEST_F(RustupTest, ConcurrentFirstLookupsAllSeeTheSameHome) {
  InstallRustup();
  tree_.Text("list", "stable\n");
  tree_.File("rustup-home/toolchains/stable/bin/rustc", 11);

  constexpr int kThreads = 6;
  // Both vectors have their full size before the threads start, so each thread writes only to its
  // own elements and nothing is reallocated meanwhile.
  std::vector<std::string> homes(kThreads);
  std::vector<std::vector<RustToolchain>> found(kThreads);
  {
    // The jthreads join when this block ends, so the results are complete before they are read
    // below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        // Each thread logs to a logger of its own that discards the lines, which keeps the threads
        // from writing to the fixture's shared list at once.
        const common::Logger quiet = common::Logger::Plain([](absl::string_view) {});
        homes[i] = getRustupHome(quiet).value_or("failed");
        found[i] = DiscoverRustupToolchains(quiet);
      });
    }
  }

  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(homes[i], RustupHome());
    ASSERT_EQ(found[i].size(), 1u);
    EXPECT_EQ(found[i][0].size_in_bytes, 11);
  }
  // The number of runs depends on timing. Threads that find the cache empty may each run the
  // command once, but after a thread's own lookup the home is stored, so its discovery adds no
  // further run: at least 1, at most 6.
  EXPECT_GE(Calls("show"), 1);
  EXPECT_LE(Calls("show"), kThreads);
}

// The count of 3 is "toolchain", "uninstall" and the name. Split at its blanks, the name would
// give 5 arguments and the script would record just "stable".
TEST_F(RustupTest, UninstallPassesTheNameAsOneArgument) {
  InstallRustup();

  EXPECT_TRUE(CleanRustupToolchain(logger(), "stable x86_64 $(oops)").ok());

  EXPECT_EQ(Read("uninstalled"), "3|stable x86_64 $(oops)");
  EXPECT_THAT(lines_, ElementsAre("DEBUG msg=rustup toolchain uninstall: "
                                  "\"info: uninstalling toolchain 'stable x86_64 $(oops)'\\n\""));
}

TEST_F(RustupTest, UninstallRefusesANameThatReadsAsAnOption) {
  InstallRustup();

  EXPECT_EQ(CleanRustupToolchain(logger(), "--help").message(),
            "toolchain name \"--help\" is an option");

  // The script notes every call before doing anything else, so without this file not even the
  // version probe can have run.
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("calls"))) << "rustup never ran";
}

TEST_F(RustupTest, AFailedUninstallReturnsTheRunsErrorAndWarns) {
  InstallRustup();
  tree_.Text("uninstall-fails", "");

  const absl::Status status = CleanRustupToolchain(logger(), "beta");

  // The run's error comes back without a prefix; the command and its output appear only in the
  // log.
  EXPECT_EQ(status.message(), "exit status 1");
  // The debug line comes first and quotes the output, while the warning carries it raw, with its
  // line feed.
  EXPECT_THAT(lines_,
              ElementsAre("DEBUG msg=rustup toolchain uninstall: "
                          "\"error: toolchain 'beta' is not installed\\n\"",
                          "WARN msg=rustup toolchain uninstall: exit status 1, "
                          "output: error: toolchain 'beta' is not installed\n"));
}

}  // namespace
}  // namespace orvald::sdkvm

/*
 * Checks the answers about the user's address and the tracked files against real repositories. The
 * address has two routes, the library in process and the git command, and the tests hold both to
 * the same values and the same failure texts. Environment changes are scoped objects, and their
 * order relative to the repositories and to the calls of git matters.
 */
#include "orvald/internal/git/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "common/process.h"
#include "common/testing/scoped_env.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testing::RunGit;
using testing::TempDir;
using testing::TestRepo;

TEST(ReadUserEmail, TheAddressOrWhyNot) {
  TempDir tmp;
  TestRepo set(tmp / "set", " me@example.com ");
  TestRepo unset(tmp / "unset", "");
  EXPECT_EQ(ReadUserEmail(set.path()).email.value(), "me@example.com");
  const ConfiguredEmail none = ReadUserEmail(unset.path());
  EXPECT_EQ(none.email.status().message(), "exit status 1");
  EXPECT_EQ(none.output, "");
  // No repository can be opened at this path, so the question goes to the git command. Its
  // complaint is in the output because standard error is captured together with standard output.
  const ConfiguredEmail elsewhere = ReadUserEmail(tmp / "none");
  EXPECT_EQ(elsewhere.email.status().message(), "exit status 128");
  EXPECT_THAT(elsewhere.output, HasSubstr("cannot change to"));
}

// With nothing in the environment steering git, the address is read in process (no git on
// PATH then), and it is what `git config --get user.email` says, wherever it is set.
TEST(ReadUserEmail, InProcessAsGitReadsIt) {
  TempDir tmp;
  TestRepo plain(tmp / "code/plain", "");
  TestRepo local(tmp / "code/local", "local@example.com");
  TestRepo work(tmp / "work/app", "");
  // After the repositories, which keep the machine's and the user's settings out.
  common::testing::ScopedUnsetEnv no_global("GIT_CONFIG_GLOBAL");
  common::testing::ScopedUnsetEnv no_nosystem("GIT_CONFIG_NOSYSTEM");
  // Without this variable git looks for its second user file under $HOME/.config, where the test
  // writes it.
  common::testing::ScopedUnsetEnv no_xdg("XDG_CONFIG_HOME");
  common::testing::ScopedEnv home("HOME", tmp / "home");
  testing::WriteFile(tmp / "home/.config/git/config", "[user]\n\temail = xdg@example.com\n");
  // Read after the file above, so its address wins for `plain`. The quotes keep the blanks in the
  // value, which must be trimmed. The include comes after the address and matches repositories
  // below work/, so `work` gets the included one; its relative path is resolved from this file's
  // folder.
  testing::WriteFile(tmp / "home/.gitconfig",
                     absl::StrCat("[user]\n\temail = \" global@example.com \"\n"
                                  "[includeIf \"gitdir:", tmp.path(), "/work/\"]\n"
                                  "\tpath = work.inc\n"));
  testing::WriteFile(tmp / "home/work.inc", "[user]\n\temail = work@example.com\n");

  // Gives the address, or the failure text when git fails, so that a mismatch below shows what git
  // said.
  auto by_git = [](const std::string& repo) {
    common::ProcessResult r = common::RunProcess({"git", "-C", repo, "config", "--get",
                                                  "user.email"});
    return r.status.ok() ? std::string(absl::StripAsciiWhitespace(r.output))
                         : std::string(r.status.message());
  };
  // Must be gathered while git is still on PATH. `local` has its own address because the
  // repository's file is read after the user's files.
  const std::string wants[] = {by_git(plain.path()), by_git(local.path()), by_git(work.path())};
  EXPECT_EQ(wants[0], "global@example.com");
  EXPECT_EQ(wants[1], "local@example.com");
  EXPECT_EQ(wants[2], "work@example.com");

  // From here on the git command cannot be found, so a right answer can only come from the
  // in-process route.
  common::testing::ScopedEnv no_git("PATH", tmp / "empty");
  int i = 0;
  for (const std::string& repo : {plain.path(), local.path(), work.path()}) {
    EXPECT_EQ(ReadUserEmail(repo).email.value(), wants[i++]) << repo;
  }
  // With both user files gone `plain` has no address anywhere, and the in-process route must
  // report that in the words of the command's failure.
  std::remove((tmp / "home/.gitconfig").c_str());
  std::remove((tmp / "home/.config/git/config").c_str());
  EXPECT_EQ(ReadUserEmail(plain.path()).email.status().message(), "exit status 1");
}

// Names come out as they are, whatever core.quotePath says.
TEST(TrackedFiles, ExactNames) {
  TempDir tmp;
  TestRepo empty(tmp / "empty");
  // No output is a success with an empty list, not a list holding one empty name.
  EXPECT_THAT(TrackedFiles(empty.path()).value(), ElementsAre());

  TestRepo repo(tmp / "repo");
  RunGit(repo.path(), {"config", "core.quotePath", "true"});
  repo.Write("lib/r\xc3\xa9sum\xc3\xa9.py", "");
  repo.Write("my file.txt", "");
  // Without -z git would quote a name holding a tab even with core.quotePath off.
  repo.Write("tab\there.c", "");
  // Staging is enough: `ls-files` reads the index, so no commit is needed.
  repo.Add();
  EXPECT_THAT(TrackedFiles(repo.path()).value(),
              UnorderedElementsAre("lib/r\xc3\xa9sum\xc3\xa9.py", "my file.txt", "tab\there.c"));
  EXPECT_EQ(TrackedFiles(tmp / "none").status().message(), "exit status 128");
}

}  // namespace
}  // namespace orvald::git

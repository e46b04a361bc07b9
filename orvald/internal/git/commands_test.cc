#include "orvald/internal/git/commands.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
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
  const ConfiguredEmail elsewhere = ReadUserEmail(tmp / "none");
  EXPECT_EQ(elsewhere.email.status().message(), "exit status 128");
  EXPECT_THAT(elsewhere.output, HasSubstr("cannot change to"));
}

// Names come out as they are, whatever core.quotePath says.
TEST(TrackedFiles, ExactNames) {
  TempDir tmp;
  TestRepo empty(tmp / "empty");
  EXPECT_THAT(TrackedFiles(empty.path()).value(), ElementsAre());

  TestRepo repo(tmp / "repo");
  RunGit(repo.path(), {"config", "core.quotePath", "true"});
  repo.Write("lib/r\xc3\xa9sum\xc3\xa9.py", "");
  repo.Write("my file.txt", "");
  repo.Write("tab\there.c", "");
  repo.Add();
  EXPECT_THAT(TrackedFiles(repo.path()).value(),
              UnorderedElementsAre("lib/r\xc3\xa9sum\xc3\xa9.py", "my file.txt", "tab\there.c"));
  EXPECT_EQ(TrackedFiles(tmp / "none").status().message(), "exit status 128");
}

}  // namespace
}  // namespace orvald::git

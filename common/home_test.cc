/*
 * Tests the lookup order of the home folder by changing HOME in the running process, with a
 * fixture that restores it afterwards. The remembered value can be set only once per process, so
 * its failure case runs in a child process.
 */
#include "common/home.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace common {
namespace {

// Puts HOME back as it was when the test ends.
class HomeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because a later setenv() may invalidate the pointer that getenv()
    // returned.
    if (const char* home = getenv("HOME")) saved_ = home;
  }
  void TearDown() override {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  static std::string PasswdHome() {
    const struct passwd* pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
  }

 private:
  // Empty optional means HOME was unset, which TearDown() must tell apart from HOME set to an
  // empty string.
  std::optional<std::string> saved_;
};

TEST_F(HomeDirTest, HomeWinsWhenSet) {
  setenv("HOME", "/orvald/test/home", 1);
  EXPECT_EQ(HomeDir().value_or(""), "/orvald/test/home");
  // Looked up every time, not remembered.
  setenv("HOME", "/orvald/other", 1);
  EXPECT_EQ(HomeDir().value_or(""), "/orvald/other");
}

TEST_F(HomeDirTest, UnsetOrEmptyHomeFallsBackToTheUserDatabase) {
  const std::string want = PasswdHome();
  ASSERT_FALSE(want.empty()) << "the test user has no home in the user database";

  unsetenv("HOME");
  EXPECT_EQ(HomeDir().value_or(""), want);
  // An empty HOME is treated like a missing one.
  setenv("HOME", "", 1);
  EXPECT_EQ(HomeDir().value_or(""), want);
}

TEST(HomeAtStart, FromTheHomeFolder) {
  const absl::StatusOr<std::string> h = HomeDir();
  ASSERT_TRUE(h.ok());
  // Holds only if HOME is the same now as at the first HomeAtStart() call in this process.
  EXPECT_EQ(HomeAtStart(), *h);
}

TEST(HomeAtStart, HomeMissingAtStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a home";
  // The value is set once per process, so the check runs in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 2 if it cannot change user, 1 if the remembered home is not empty, and 0
  // on success. EXPECT_EXIT matches standard error, so the captured standard output is printed
  // there in brackets, which also shows that nothing else was written.
  EXPECT_EXIT(
      {
        ::unsetenv("HOME");
        if (::setuid(54321) != 0) std::_Exit(2);  // no user database entry
        ::testing::internal::CaptureStdout();
        HomeAtStart();
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::fprintf(stderr, "[%s]", out.c_str());
        std::_Exit(HomeAtStart().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^\\[get home dir failed:  \\$HOME is not defined\n\\]$");
}

}  // namespace
}  // namespace common

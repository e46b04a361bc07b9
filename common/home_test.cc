#include "common/home.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace common {
namespace {

// Puts HOME back as it was when the test ends.
class HomeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  setenv("HOME", "", 1);
  EXPECT_EQ(HomeDir().value_or(""), want);
}

}  // namespace
}  // namespace common

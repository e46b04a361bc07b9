/*
 * Checks that the folder follows the home directory as first read, not the current HOME.
 */
#include "orvald/internal/conf/config_folder.h"

#include "common/home.h"
#include "common/testing/scoped_env.h"
#include "gtest/gtest.h"

namespace orvald::conf {
namespace {

TEST(ConfigFolderTest, IsHomeAsFirstRead) {
  common::testing::ScopedEnv home("HOME", "/home/someone");
  // Must run between the two HOME settings, to fix the first one.
  common::HomeAtStart();
  common::testing::ScopedEnv later("HOME", "/elsewhere");
  EXPECT_EQ(ConfigFolder(), "/home/someone/Library/Application Support/Brimwell");
}

}  // namespace
}  // namespace orvald::conf

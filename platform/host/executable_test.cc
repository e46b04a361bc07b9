/*
 * Checks ExecutablePath against the same /proc link read through std::filesystem, and that the
 * result is absolute.
 */
#include "platform/host/executable.h"

#include <filesystem>

#include "gtest/gtest.h"

namespace platform::host {
namespace {

TEST(ExecutablePathTest, IsTheAbsolutePathOfThisProgram) {
  const std::string path = ExecutablePath();
  EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(path.front(), '/');
}

}  // namespace
}  // namespace platform::host

#include "common/testing/held_file.h"

#include <thread>

#include "common/process.h"
#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"

namespace common::testing {
namespace {

TEST(HeldFileTest, AnotherProcessOpensTheFileOnlyOnceReleased) {
  TempDir dir;
  const std::string file = dir.Write("held", "text\n");
  ProcessResult read;
  std::jthread reader;  // joined after the hold has gone, however the test ends
  HeldFile held(file);
  reader = std::jthread([&] { read = RunProcess({"cat", file}); });
  // cat waits in its open for as long as the test holds on, however long that is.
  ASSERT_TRUE(held.WaitUntilWanted());
  held.Release();
  reader.join();
  EXPECT_TRUE(read.status.ok()) << read.status;
  EXPECT_EQ(read.output, "text\n");
}

TEST(HeldFileTest, AFileNobodyOpensIsNotWanted) {
  TempDir dir;
  HeldFile held(dir.Write("held", ""));
  EXPECT_FALSE(held.WaitUntilWanted(absl::Milliseconds(50)));
}

}  // namespace
}  // namespace common::testing

#include "orvald/cmd/orvald/wiring.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald {
namespace {

using ::testing::ElementsAre;

// Builds steps named a, b, c, ...; `with_cleanup` says which hand back a clean-up, and the
// step at `fail_at` (if any) fails.
absl::Status Build(Wiring& w, std::vector<std::string>& log, const std::string& with_cleanup,
                   int fail_at) {
  for (int i = 0; i < 5; ++i) {
    std::string name(1, static_cast<char>('a' + i));
    absl::Status s = w.Step([&]() -> absl::StatusOr<Cleanup> {
      if (i == fail_at) return absl::UnavailableError("step " + name + " failed");
      if (with_cleanup.find(name) == std::string::npos) return Cleanup();
      return Cleanup([&log, name] { log.push_back(name); });
    });
    if (!s.ok()) return s;
  }
  return absl::OkStatus();
}

TEST(WiringTest, FailureCleansWhatWasBuiltInReverseAndKeepsTheError) {
  Wiring w;
  std::vector<std::string> log;
  absl::Status s = Build(w, log, "abd", 3);
  EXPECT_EQ(s, absl::UnavailableError("step d failed"));  // unchanged, code included
  EXPECT_THAT(log, ElementsAre("b", "a"));
  w.Cleanup();  // nothing left to run
  EXPECT_THAT(log, ElementsAre("b", "a"));
}

TEST(WiringTest, StopRunsTheWholeChainOnceInReverse) {
  Wiring w;
  std::vector<std::string> log;
  ASSERT_TRUE(Build(w, log, "abce", -1).ok());
  EXPECT_TRUE(log.empty());
  w.Cleanup();
  w.Cleanup();
  EXPECT_THAT(log, ElementsAre("e", "c", "b", "a"));
}

TEST(WiringTest, FailingFirstStepCleansNothing) {
  Wiring w;
  std::vector<std::string> log;
  EXPECT_FALSE(Build(w, log, "abcde", 0).ok());
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace orvald

#ifndef COMMON_TESTING_EVENTUALLY_H_
#define COMMON_TESTING_EVENTUALLY_H_

// Test-only: waiting for something another thread or process does. A test cannot know how
// fast the machine is (CI may give it 15 cores or 2, loaded, under sanitizers), so it never
// sleeps for a guessed time and then looks: it checks the condition it needs every few
// milliseconds and gives up only at a deadline no working machine comes near. A condition
// that already holds returns at once, so the generous deadline costs nothing when all is well.
//
//   ASSERT_TRUE(common::testing::Eventually([&] { return ticks >= 3; }));
//   ASSERT_TRUE(common::testing::Eventually([&] { return (s = Call()).ok(); })) << s;

#include <functional>

#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace common::testing {

// How long a test waits for what it expects before it calls it a failure.
inline constexpr absl::Duration kPatience = absl::Seconds(30);

// Calls `condition` until it returns true, pausing `poll` between calls; false once
// `timeout` has passed without it.
inline bool Eventually(const std::function<bool()>& condition,
                       absl::Duration timeout = kPatience,
                       absl::Duration poll = absl::Milliseconds(10)) {
  const absl::Time until = absl::Now() + timeout;
  while (!condition()) {
    if (absl::Now() >= until) return false;
    absl::SleepFor(poll);
  }
  return true;
}

}  // namespace common::testing

#endif  // COMMON_TESTING_EVENTUALLY_H_

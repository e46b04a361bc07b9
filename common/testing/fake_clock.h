#ifndef COMMON_TESTING_FAKE_CLOCK_H_
#define COMMON_TESTING_FAKE_CLOCK_H_

#include <functional>
#include <mutex>

#include "absl/time/time.h"

namespace common::testing {

// A clock that stands still until a test moves it.
class FakeClock {
 public:
  absl::Time Now() const {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Advance(absl::Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  std::function<absl::Time()> Fn() {
    return [this] { return Now(); };
  }

 private:
  mutable std::mutex mu_;
  absl::Time now_ = absl::FromUnixSeconds(1'800'000'000);
};

}  // namespace common::testing

#endif  // COMMON_TESTING_FAKE_CLOCK_H_

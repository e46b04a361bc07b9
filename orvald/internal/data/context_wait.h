#ifndef ORVALD_INTERNAL_DATA_CONTEXT_WAIT_H_
#define ORVALD_INTERNAL_DATA_CONTEXT_WAIT_H_

// Waiting on a condition variable that also gives up when a context is done. A Context
// cannot notify our condition variables, so the wait looks at it again every few
// milliseconds: a cancelled query stops waiting for a pool slot or a table lock within that
// interval.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/context.h"

namespace orvald::data {

inline constexpr std::chrono::milliseconds kContextPollInterval{10};

// Waits on `cv` (with `lock` held) until `ready()` holds: true. Gives up once `ctx` is done
// first: false. A null `ctx` is never done.
template <typename Ready>
bool WaitUnlessDone(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    const common::Context* ctx, Ready ready) {
  while (!ready()) {
    if (ctx == nullptr) {
      cv.wait(lock);
      continue;
    }
    if (ctx->Done()) return false;
    cv.wait_for(lock, kContextPollInterval);
  }
  return true;
}

}  // namespace orvald::data

#endif  // ORVALD_INTERNAL_DATA_CONTEXT_WAIT_H_

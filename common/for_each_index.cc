/*
 * Caller and helpers draw indices from one shared atomic counter, so a slow item holds up only the
 * thread running it.
 */
#include "common/for_each_index.h"

#include <algorithm>
#include <atomic>

#include "common/processors.h"
#include "common/task_group.h"

namespace common {

void ForEachIndex(size_t n, size_t threads, const std::function<void(size_t)>& fn,
                  std::stop_token stop) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    while (!stop.stop_requested()) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) break;
      fn(i);
    }
  };
  // The caller counts as one: n = 100 with threads = 3 gives 2 helpers. Zero n is split off
  // because 0 - 1 would wrap.
  const size_t extra = n == 0 ? 0 : std::min(n, std::max<size_t>(threads, 1)) - 1;
  TaskGroup helpers;
  for (size_t t = 0; t < extra; ++t) helpers.Run(work);
  work();
  helpers.Wait();  // a helper no pool thread took finds nothing left
}

size_t ProcessWaitThreads() { return 2 * Processors(); }

}  // namespace common

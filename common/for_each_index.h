#ifndef COMMON_FOR_EACH_INDEX_H_
#define COMMON_FOR_EACH_INDEX_H_

// "One task per item" with a bound: fn(i) for every i in [0, n), items taken in index order by
// at most `threads` at once, the calling thread and helpers on the process's pool
// (executor.h). Returns when every item has run. The caller never waits for a pool thread:
// with none free it takes every item itself. fn must be safe to call from several threads at
// once.
//
// Once `stop` is requested no further item is started; the items under way run to their end.

#include <cstddef>
#include <functional>
#include <stop_token>

namespace common {

void ForEachIndex(size_t n, size_t threads, const std::function<void(size_t)>& fn,
                  std::stop_token stop = {});

// Twice the logical processors the process may run on (common/processors.h): enough at once that waiting on child processes
// and disks overlaps, not so many that they only queue on the cores.
size_t ProcessWaitThreads();

}  // namespace common

#endif  // COMMON_FOR_EACH_INDEX_H_

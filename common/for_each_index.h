#ifndef COMMON_FOR_EACH_INDEX_H_
#define COMMON_FOR_EACH_INDEX_H_

// A bounded pool for "one task per item": fn(i) for every i in [0, n), items taken in index
// order by at most `threads` threads, the calling one included. Returns when every item has
// run; every thread started is joined by then. Should a thread fail to start (a process at
// its thread limit), the threads that did start, at worst the caller alone, take its share.
// fn must be safe to call from several threads at once.
//
// Once `stop` is requested no further item is started; the items under way run to their end.

#include <cstddef>
#include <functional>
#include <stop_token>

namespace common {

void ForEachIndex(size_t n, size_t threads, const std::function<void(size_t)>& fn,
                  std::stop_token stop = {});

// Twice the machine's logical processors: enough threads that waiting on child processes
// and disks overlaps, not so many that they only queue on the cores.
size_t ProcessWaitThreads();

}  // namespace common

#endif  // COMMON_FOR_EACH_INDEX_H_

#ifndef COMMON_PERIODIC_TASK_H_
#define COMMON_PERIODIC_TASK_H_

// PeriodicTask runs a function on a ticker, on a thread of its own, until it is stopped: it
// waits for whichever comes first, the next tick or the stop signal. Like a ticker, it keeps
// a fixed rate: ticks are due at start + k × interval. Of the ticks that come due while a run
// is still going, the first is held and runs as soon as that run ends; the others are
// dropped, so a slow run never causes a burst of catch-up runs.
//
//   common::PeriodicTask task(absl::Milliseconds(500), [&] { Gather(); },
//                             [&] { log.Info("gathering completed"); });
//   ...
//   task.Stop();  // closes the stop signal once and joins the thread
//
// Stop() may be called from any thread but the task's own, any number of times; the
// destructor stops the task too.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "absl/time/time.h"

namespace common {

class PeriodicTask {
 public:
  // When the first run comes: one interval after the start, or at once.
  enum class First { kAfterInterval, kAtStart };

  // Starts the thread. `tick` runs on every tick; `on_stop`, if set, runs on the task's
  // thread once the stop signal has been seen, as its last act. `interval` must be positive.
  PeriodicTask(absl::Duration interval, std::function<void()> tick,
               std::function<void()> on_stop = {}, First first = First::kAfterInterval);
  ~PeriodicTask() { Stop(); }

  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  // Closes the stop signal without waiting; the task ends after its current run.
  void RequestStop() { thread_.request_stop(); }

  // Closes the stop signal (once) and waits for the thread to end.
  void Stop();

 private:
  void Run(std::stop_token stop);

  const absl::Duration interval_;
  const std::function<void()> tick_;
  const std::function<void()> on_stop_;
  const First first_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::mutex stop_mu_;  // serialises Stop()
  std::jthread thread_;  // last: starts once everything above is set
};

}  // namespace common

#endif  // COMMON_PERIODIC_TASK_H_

#include "common/executor.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <utility>

#include "common/processors.h"
#include "common/status.h"
#include "platform/thread/priority.h"

namespace common {
namespace {

// A child forked from a process with a pool has none of the pool's threads, and a lock or a
// condition variable of the pool may have been caught mid-use by the fork: in the child,
// every pool counts as one with no thread, and nothing is queued (the callers do the work).
std::atomic<bool> forked_child{false};

void NoteFork() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { forked_child = true; }); });
}

// The walks hold a folder open per level for each walking thread: a few hundred descriptors
// on an ordinary tree. The kernel grows a process's descriptor table as they are opened, and
// once the process has threads each growth waits for all of them to pass a grace period,
// which a walk on every core pays over and over. Growing the table once, to as many
// descriptors as the process may open (at most 1024), while the caller may still be alone,
// spares that.
void GrowDescriptorTable() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) return;
  const int high = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1024)) - 1;
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, high);
  if (fd >= 0) close(fd);
}

}  // namespace

size_t Executor::threads() const {
  if (forked_child) return 0;
  std::lock_guard lock(mu_);
  return workers_.size();
}

Executor::Executor(size_t threads, std::function<void()> on_start) {
  NoteFork();
  threads = std::max<size_t>(threads, 1);
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this, on_start] { Work(on_start); });
    } catch (const std::system_error& e) {
      start_failure_ = ErrnoText(e.code().value());
      break;  // the callers do the share this thread would have done
    }
  }
  // Every thread counts itself as it starts: once all have, nothing starts later.
  std::unique_lock lock(mu_);
  all_started_.wait(lock, [this] { return started_.load() == workers_.size(); });
}

void Executor::Shutdown() {
  {
    std::lock_guard lock(mu_);
    if (shut_down_) return;
    shut_down_ = true;
    stopping_ = true;
    tickets_.clear();
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
  std::lock_guard lock(mu_);
  workers_.clear();
}

Executor& Executor::Process() {
  static Executor* const pool = (GrowDescriptorTable(),
                                 new Executor(std::max<size_t>(4, 2 * Processors()), [] {
        // A pool thread that keeps its priority still works; it only competes with the calls.
        (void)platform::thread::LowerThisThread();
      }));
  return *pool;
}

size_t Executor::queued() const {
  std::lock_guard lock(mu_);
  return tickets_.size();
}

void Executor::Submit(Ticket ticket) {
  if (forked_child) return;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    tickets_.push_back(std::move(ticket));
  }
  queued_.notify_one();
}

void Executor::Work(const std::function<void()>& on_start) {
  if (on_start) on_start();
  std::unique_lock lock(mu_);
  started_.fetch_add(1);
  all_started_.notify_all();
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !tickets_.empty(); });
    if (stopping_) return;
    {
      Ticket ticket = std::move(tickets_.front());
      tickets_.pop_front();
      lock.unlock();
      std::move(ticket)();
    }  // what the ticket holds is let go before the lock is taken again
    lock.lock();
  }
}

}  // namespace common

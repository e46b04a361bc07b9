#ifndef COMMON_CONTEXT_H_
#define COMMON_CONTEXT_H_

// Context carries a cancellation signal and an optional deadline across calls, the way one
// gRPC call hands them to the work it starts. A context is done when it was cancelled, when
// its deadline has passed, when its cancellation probe says so, or when its parent is done;
// once done it stays done. Children never outlive the effect of their parent: a child's
// deadline is never later than its parent's.
//
// Contexts are shared (std::shared_ptr) and safe for concurrent use.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/time/time.h"

namespace common {

class Context : public std::enable_shared_from_this<Context> {
 public:
  // Polled by Done() and while waiting; true means the work is no longer wanted (for example
  // the gRPC client went away). Must be cheap and thread-safe.
  using CancelProbe = std::function<bool()>;

  // A context that is never done.
  static std::shared_ptr<Context> Background();

  // A child that is done when `parent` is, or when Cancel() is called on it.
  static std::shared_ptr<Context> WithCancel(const std::shared_ptr<Context>& parent);

  // A child that is also done at `deadline` (or at the parent's, when that is earlier).
  static std::shared_ptr<Context> WithDeadline(const std::shared_ptr<Context>& parent,
                                               absl::Time deadline);
  static std::shared_ptr<Context> WithTimeout(const std::shared_ptr<Context>& parent,
                                              absl::Duration timeout);

  // A child that is also done (cancelled) once `probe` returns true.
  static std::shared_ptr<Context> WithCancelProbe(const std::shared_ptr<Context>& parent,
                                                  CancelProbe probe);

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Cancels this context and its children. Idempotent; the first cause wins.
  void Cancel();

  bool Done() const;

  // OK while not done; then kCancelled "context canceled" or kDeadlineExceeded
  // "context deadline exceeded".
  absl::Status Err() const;

  // The effective deadline, if any.
  std::optional<absl::Time> deadline() const { return deadline_; }

  // Waits until done or until `timeout` has passed; returns Done().
  bool WaitFor(absl::Duration timeout) const;

  // Waits until done.
  void Wait() const { WaitFor(absl::InfiniteDuration()); }

 private:
  Context(std::shared_ptr<Context> parent, std::optional<absl::Time> deadline,
          CancelProbe probe);
  static std::shared_ptr<Context> Make(const std::shared_ptr<Context>& parent,
                                       std::optional<absl::Time> deadline, CancelProbe probe);
  void Wake();
  bool HasProbe() const;

  const std::shared_ptr<Context> parent_;
  const std::optional<absl::Time> deadline_;
  const CancelProbe probe_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;                       // guarded by mu_
  uint64_t wakes_ = 0;                           // guarded by mu_; bumped by every Wake()
  std::vector<std::weak_ptr<Context>> children_;  // guarded by mu_
};

// How contexts are handed around.
using ContextPtr = std::shared_ptr<Context>;

}  // namespace common

#endif  // COMMON_CONTEXT_H_

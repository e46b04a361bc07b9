/*
 * Counts free slots under one mutex; Acquire sleeps until the count is positive, and Release
 * raises it and wakes one waiter.
 */
#include "orvald/internal/scanner/concurrency_limit.h"

#include "common/processors.h"

namespace orvald::scanner::internal {

ConcurrencyLimit& ConcurrencyLimit::Process() {
  static ConcurrencyLimit* const limit = new ConcurrencyLimit(3 * common::Processors());
  return *limit;
}

size_t ConcurrencyLimit::slots_free() const {
  std::lock_guard lock(mu_);
  return free_;
}

void ConcurrencyLimit::Acquire() {
  std::unique_lock lock(mu_);
  // The count is checked again after each wake-up, because another thread may have taken the slot
  // first.
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void ConcurrencyLimit::Release() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  freed_.notify_one();
}

}  // namespace orvald::scanner::internal

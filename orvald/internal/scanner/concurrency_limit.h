#ifndef ORVALD_INTERNAL_SCANNER_CONCURRENCY_LIMIT_H_
#define ORVALD_INTERNAL_SCANNER_CONCURRENCY_LIMIT_H_

// A fixed number of slots that bounds how many folder steps touch the file system at once.
// One instance serves the whole process, so scans that overlap (a cancelled one still
// draining and its successor) share the bound.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orvald::scanner::internal {

class ConcurrencyLimit {
 public:
  explicit ConcurrencyLimit(size_t slots) : free_(slots) {}

  ConcurrencyLimit(const ConcurrencyLimit&) = delete;
  ConcurrencyLimit& operator=(const ConcurrencyLimit&) = delete;

  // 3 x the logical processors the process may run on (common/processors.h); made on first
  // use and kept until the process ends.
  static ConcurrencyLimit& Process();

  size_t slots_free() const;

  // Takes a slot, waiting while none is free.
  void Acquire();
  void Release();

 private:
  mutable std::mutex mu_;
  std::condition_variable freed_;
  size_t free_;  // guarded by mu_
};

// Holds a slot from construction until Release() or destruction, whichever comes first.
class Slot {
 public:
  explicit Slot(ConcurrencyLimit& limit) : limit_(&limit) { limit_->Acquire(); }
  ~Slot() { Release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  void Release() {
    if (limit_ != nullptr) limit_->Release();
    limit_ = nullptr;
  }

 private:
  ConcurrencyLimit* limit_;
};

}  // namespace orvald::scanner::internal

#endif  // ORVALD_INTERNAL_SCANNER_CONCURRENCY_LIMIT_H_

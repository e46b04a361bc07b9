#ifndef ORVALD_INTERNAL_SCANNER_PROGRESS_H_
#define ORVALD_INTERNAL_SCANNER_PROGRESS_H_

// The progress counters of one scan, written by its walking and analysing threads and read
// by status streams.
//
// The walkers write all the time, from every core: the count of scanned files is kept in
// stripes, a cache line each, by worker, and the current file is written by one walker per
// 10 ms and swapped in whole under a lock held only for that, so that no walker waits on
// another and a status stream (which runs above the walkers' priority) hardly ever waits on
// a walker that the scheduler has set aside.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "absl/time/clock.h"

namespace orvald::scanner::internal {

class ScanProgress {
 public:
  std::atomic<uint64_t> discovered_projects{0};
  std::atomic<uint64_t> accumulated_reclaimable_bytes{0};

  // Counts `n` more scanned files for the walker numbered `worker`.
  void AddScannedFiles(size_t worker, uint64_t n) {
    scanned_[worker % kStripes].n.fetch_add(n, std::memory_order_relaxed);
  }
  uint64_t scanned_files() const {
    uint64_t total = 0;
    for (const Stripe& s : scanned_) total += s.n.load(std::memory_order_relaxed);
    return total;
  }

  // The folder examined or the project aggregated last; the last writer wins.
  void set_current_file(std::string path) {
    auto file = std::make_shared<const std::string>(std::move(path));
    std::lock_guard lock(current_file_mu_);
    current_file_.swap(file);
  }  // the old name goes outside the lock

  // set_current_file for the walkers, who examine thousands of folders a second from every
  // core: at most one of them writes per kCurrentFilePeriod, the others go on (a status
  // stream looks only every 50 ms).
  void NoteCurrentFile(const std::string& path) {
    const int64_t now = absl::GetCurrentTimeNanos();
    int64_t due = current_file_due_.load(std::memory_order_relaxed);
    if (now < due) return;
    if (!current_file_due_.compare_exchange_strong(due, now + kCurrentFilePeriodNanos,
                                                   std::memory_order_relaxed)) {
      return;
    }
    set_current_file(path);
  }
  std::string current_file() const {
    std::shared_ptr<const std::string> file;
    {
      std::lock_guard lock(current_file_mu_);
      file = current_file_;
    }
    return file == nullptr ? std::string() : *file;
  }

 private:
  static constexpr size_t kStripes = 64;
  static constexpr int64_t kCurrentFilePeriodNanos = 10'000'000;
  struct alignas(64) Stripe {
    std::atomic<uint64_t> n{0};
  };

  std::array<Stripe, kStripes> scanned_;
  // Held only to copy a pointer, never while a name is built or copied.
  mutable std::mutex current_file_mu_;
  std::shared_ptr<const std::string> current_file_;  // guarded by current_file_mu_
  alignas(64) std::atomic<int64_t> current_file_due_{0};
};

}  // namespace orvald::scanner::internal

#endif  // ORVALD_INTERNAL_SCANNER_PROGRESS_H_

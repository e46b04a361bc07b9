#ifndef ORVALD_INTERNAL_SCANNER_PROGRESS_H_
#define ORVALD_INTERNAL_SCANNER_PROGRESS_H_

// The progress counters of one scan, written by its walking and analysing threads and read
// by status streams.
//
// The walkers write all the time, from every core: the count of scanned files is kept in
// stripes, a cache line each, by worker, and the current file is swapped in as a whole, so
// that no walker waits on another and a status stream (which runs above the walkers'
// priority) never waits on a walker that the scheduler has set aside.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
    current_file_.store(std::make_shared<const std::string>(std::move(path)),
                        std::memory_order_release);
  }
  std::string current_file() const {
    const std::shared_ptr<const std::string> file =
        current_file_.load(std::memory_order_acquire);
    return file == nullptr ? std::string() : *file;
  }

 private:
  static constexpr size_t kStripes = 64;
  struct alignas(64) Stripe {
    std::atomic<uint64_t> n{0};
  };

  std::array<Stripe, kStripes> scanned_;
  std::atomic<std::shared_ptr<const std::string>> current_file_;
};

}  // namespace orvald::scanner::internal

#endif  // ORVALD_INTERNAL_SCANNER_PROGRESS_H_

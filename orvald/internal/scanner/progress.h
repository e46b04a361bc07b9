#ifndef ORVALD_INTERNAL_SCANNER_PROGRESS_H_
#define ORVALD_INTERNAL_SCANNER_PROGRESS_H_

// The progress counters of one scan, written by its stages and read by status streams.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace orvald::scanner::internal {

class ScanProgress {
 public:
  std::atomic<uint64_t> scanned_files{0};
  std::atomic<uint64_t> discovered_projects{0};
  std::atomic<uint64_t> accumulated_reclaimable_bytes{0};

  // The folder examined or the project aggregated last; the last writer wins.
  void set_current_file(const std::string& path) {
    std::lock_guard lock(mu_);
    current_file_ = path;
  }
  std::string current_file() const {
    std::lock_guard lock(mu_);
    return current_file_;
  }

 private:
  mutable std::mutex mu_;
  std::string current_file_;  // guarded by mu_
};

}  // namespace orvald::scanner::internal

#endif  // ORVALD_INTERNAL_SCANNER_PROGRESS_H_

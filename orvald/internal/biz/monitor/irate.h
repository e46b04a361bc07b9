#ifndef ORVALD_INTERNAL_BIZ_MONITOR_IRATE_H_
#define ORVALD_INTERNAL_BIZ_MONITOR_IRATE_H_

// IRateCalculator turns a series of running totals into the rate between each total and the
// one before it (per second), keeping the newest maxCap rates until a reader polls them.
// Thread-safe.

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "absl/time/time.h"

namespace orvald::monitor {

struct Point {
  absl::Time Time;
  float Value = 0;
};

class IRateCalculator {
 public:
  explicit IRateCalculator(size_t max_cap = 1000) : maxCap(max_cap) {}

  // Appends, for each of `points` in order, the rate (Value - previous Value) / seconds
  // between their times, computed in 32-bit floats and stamped with the point's time; the
  // previous point is the one stored last, so the very first point ever stored yields no rate.
  // Only the newest maxCap rates are kept.
  void Store(const std::vector<Point>& points);

  // The rates stored since the previous poll, oldest first; the series is empty afterwards
  // (the last raw point stays, so the next Store continues from it).
  std::vector<Point> Poll();

 private:
  std::mutex rwlock;  // both operations write
  std::vector<Point> points;         // guarded by rwlock
  std::optional<Point> lastPoint;    // guarded by rwlock
  const size_t maxCap;
};

}  // namespace orvald::monitor

#endif  // ORVALD_INTERNAL_BIZ_MONITOR_IRATE_H_

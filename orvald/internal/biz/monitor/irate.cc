/*
 * Turns running totals into per-second rates: Store measures each total against the one before it,
 * and Poll hands the collected rates over.
 */
#include "orvald/internal/biz/monitor/irate.h"

namespace orvald::monitor {

void IRateCalculator::Store(const std::vector<Point>& in) {
  std::lock_guard lock(rwlock);
  auto it = in.begin();
  if (!lastPoint && it != in.end()) lastPoint = *it++;
  for (; it != in.end(); ++it) {
    const float seconds = static_cast<float>(absl::ToDoubleSeconds(it->Time - lastPoint->Time));
    points.push_back(Point{it->Time, (it->Value - lastPoint->Value) / seconds});
    lastPoint = *it;
  }
  // Trimmed once after the whole batch, oldest first, so the series may exceed maxCap during the
  // loop.
  if (points.size() > maxCap) points.erase(points.begin(), points.end() - maxCap);
}

std::vector<Point> IRateCalculator::Poll() {
  std::lock_guard lock(rwlock);
  std::vector<Point> out;
  out.swap(points);
  return out;
}

}  // namespace orvald::monitor

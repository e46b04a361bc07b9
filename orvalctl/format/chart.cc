#include "orvalctl/format/chart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvalctl::format {
namespace {

// The eight levels of a sparkline, lowest first.
constexpr std::string_view kLevels[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

// A bar's last column by eighths filled, 1 .. 7.
constexpr std::string_view kEighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};

constexpr std::string_view kFull = "█";

// `value`'s level against `max` (> 0), 0 .. 7. NaN counts as nothing, and comparing
// before dividing keeps an infinite value at the top instead of at NaN.
int Level(double value, double max) {
  if (!(value > 0)) return 0;
  if (value >= max) return 7;
  return static_cast<int>(std::lround(value / max * 7));
}

// The shade of a heat strip cell whose run sums to `sum`, against the largest run sum.
// Compared in 128 bits: 4 × sum does not fit in 64 for the largest sums.
std::string_view Shade(uint64_t sum, uint64_t max) {
  if (sum == 0) return "·";
  const unsigned __int128 s4 = static_cast<unsigned __int128>(sum) * 4;
  const unsigned __int128 m = max;
  if (s4 <= m) return "░";
  if (s4 <= 2 * m) return "▒";
  if (s4 <= 3 * m) return "▓";
  return "█";
}

}  // namespace

std::string Sparkline(const std::vector<double>& values, int width) {
  if (values.empty() || width < 1) return "";
  const size_t shown = std::min(values.size(), static_cast<size_t>(width));
  const auto first = values.end() - static_cast<std::ptrdiff_t>(shown);
  double max = 0;
  for (auto it = first; it != values.end(); ++it) {
    if (*it > max) max = *it;  // NaN never wins
  }
  std::string out;
  for (auto it = first; it != values.end(); ++it) {
    out.append(kLevels[max > 0 ? Level(*it, max) : 0]);
  }
  return out;
}

std::string HeatStrip(const std::vector<uint32_t>& values, int cells) {
  if (values.empty() || cells < 1) return "";
  const size_t runs = std::min(values.size(), static_cast<size_t>(cells));
  // Every run has `base` values; the first `longer` of them one more.
  const size_t base = values.size() / runs;
  const size_t longer = values.size() % runs;
  std::vector<uint64_t> sums;
  sums.reserve(runs);
  size_t next = 0;
  for (size_t r = 0; r < runs; ++r) {
    const size_t end = next + base + (r < longer ? 1 : 0);
    uint64_t sum = 0;
    for (; next < end; ++next) sum += values[next];
    sums.push_back(sum);
  }
  const uint64_t max = *std::max_element(sums.begin(), sums.end());
  std::string out;
  for (uint64_t sum : sums) out.append(Shade(sum, max));
  return out;
}

std::string Bar(double value, double max, int width) {
  if (!(value > 0) || !(max > 0) || width < 1) return "";
  // Capping first also makes an infinite value against an infinite max a full bar.
  const double fraction = value >= max ? 1.0 : value / max;
  const auto eighths = static_cast<int64_t>(std::llround(fraction * width * 8));
  std::string out;
  for (int64_t i = 0; i < eighths / 8; ++i) out.append(kFull);
  out.append(kEighths[eighths % 8]);
  return out;
}

}  // namespace orvalctl::format

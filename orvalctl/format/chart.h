#ifndef ORVALCTL_FORMAT_CHART_H_
#define ORVALCTL_FORMAT_CHART_H_

// Small charts drawn with block characters, each character one terminal column.

#include <cstdint>
#include <string>
#include <vector>

namespace orvalctl::format {

// The last `width` of `values` (all of them when there are fewer) as one character each,
// from "▁" to "█" (eight levels) in proportion to the largest of the values shown: a value v
// gets level round(v / max × 7), 0 .. 7. Zero and negative values, and every value when the
// largest is not above 0, are "▁". No values or a width below 1 give "".
std::string Sparkline(const std::vector<double>& values, int width);

// `values` (a day series, oldest first) as a strip of `cells` characters, each standing for a
// run of consecutive values, oldest on the left. The values are split into `cells` runs as
// evenly as possible, the longer runs first (180 values in 60 cells: 3 each; 7 in 3: 3, 2,
// 2). A run's sum S, against the largest run sum M, is drawn as "·" when S is 0 and otherwise
// as "░" (S ≤ M/4), "▒" (S ≤ M/2), "▓" (S ≤ 3M/4) or "█". With fewer values than cells, one
// cell per value. No values or cells below 1 give "".
std::string HeatStrip(const std::vector<uint32_t>& values, int cells);

// A horizontal bar of at most `width` columns for `value` against `max`: value / max × width
// columns in eighths, whole columns as "█" and the remaining eighths, rounded to the nearest,
// as one of "▏▎▍▌▋▊▉" (nothing when it rounds to 0; a full column when it rounds to 8).
// A value of 0 or below, a max of 0 or below, or a width below 1 gives ""; value is capped
// at max.
std::string Bar(double value, double max, int width);

}  // namespace orvalctl::format

#endif  // ORVALCTL_FORMAT_CHART_H_

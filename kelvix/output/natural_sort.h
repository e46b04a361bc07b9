#ifndef KELVIX_OUTPUT_NATURAL_SORT_H_
#define KELVIX_OUTPUT_NATURAL_SORT_H_

// The order people expect of sensor names: runs of digits compare by their numeric value, so
// "CPU Core 2" comes before "CPU Core 10"; everything else compares byte by byte.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kelvix::output {

bool NaturalLess(std::string_view a, std::string_view b);

// The keys of `map` in natural order.
template <typename Map>
std::vector<std::string> NaturalKeys(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  std::stable_sort(keys.begin(), keys.end(), NaturalLess);
  return keys;
}

}  // namespace kelvix::output

#endif  // KELVIX_OUTPUT_NATURAL_SORT_H_

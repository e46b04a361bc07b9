#include "kelvix/output/natural_sort.h"

namespace kelvix::output {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of characters at the front of `text` that are all digits or all non-digits.
std::string_view TakeChunk(std::string_view& text) {
  const bool digits = IsDigit(text.front());
  size_t n = 1;
  while (n < text.size() && IsDigit(text[n]) == digits) ++n;
  std::string_view chunk = text.substr(0, n);
  text.remove_prefix(n);
  return chunk;
}

// <0, 0, >0 as the numeric value of the digit run `a` is below, equal to or above `b`'s; runs
// of any length compare correctly.
int CompareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  const std::string_view whole_a = a, whole_b = b;
  while (!a.empty() && !b.empty()) {
    const std::string_view ca = TakeChunk(a), cb = TakeChunk(b);
    int order;
    if (IsDigit(ca.front()) && IsDigit(cb.front())) {
      order = CompareNumbers(ca, cb);
    } else {
      order = ca.compare(cb);
    }
    if (order != 0) return order < 0;
  }
  if (a.empty() != b.empty()) return a.empty();
  // Equal up to leading zeros ("1" and "01"): fall back to bytes so the order stays total.
  return whole_a < whole_b;
}

}  // namespace kelvix::output

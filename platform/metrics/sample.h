#ifndef PLATFORM_METRICS_SAMPLE_H_
#define PLATFORM_METRICS_SAMPLE_H_

// What the system metric collectors produce: samples, added to a sample store that a reader
// later empties.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/time/time.h"

namespace platform::metrics {

// A field holds either a 64-bit float or an unsigned 64-bit count.
using FieldValue = std::variant<double, uint64_t>;

struct Sample {
  std::string measurement;                    // "cpu", "mem", "net"
  std::map<std::string, std::string> tags;    // "cpu" -> "cpu-total", "interface" -> "eth0"
  std::map<std::string, FieldValue> fields;   // "usage_user" -> 12.5
  absl::Time time;                            // wall clock when added

  // The tag's value; "" when the sample has no such tag.
  absl::string_view Tag(absl::string_view key) const;
  // The field as a float (a count is converted); nullopt when absent.
  std::optional<double> Float(absl::string_view key) const;
  // The field as a count (a float is truncated toward zero; negative or NaN gives 0, 2^64
  // or more the largest count); nullopt when absent.
  std::optional<uint64_t> Count(absl::string_view key) const;
};

// A list of samples in the order they were added, with its own lock that serialises adding,
// reading and emptying. A sample without any field is never stored.
class SampleStore {
 public:
  void Add(Sample sample);
  // A copy of the list, oldest first.
  std::vector<Sample> Samples() const;
  // Moves the samples out, leaving the store empty.
  std::vector<Sample> Take();
  void Clear();
  size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::vector<Sample> samples_;  // guarded by mu_
};

}  // namespace platform::metrics

#endif  // PLATFORM_METRICS_SAMPLE_H_

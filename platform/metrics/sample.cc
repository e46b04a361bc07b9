/*
 * Looks up tags and fields of a sample, converting between the two field types on request, and
 * keeps the shared list of samples. Each store method holds the mutex for its whole access to the
 * list, so callers need no lock of their own.
 */
#include "platform/metrics/sample.h"

#include <utility>

#include "common/truncate.h"

namespace platform::metrics {

// The view points into this sample's map, so it must not outlive the sample or a change to that
// tag.
absl::string_view Sample::Tag(absl::string_view key) const {
  const auto it = tags.find(std::string(key));
  return it != tags.end() ? absl::string_view(it->second) : absl::string_view();
}

std::optional<double> Sample::Float(absl::string_view key) const {
  const auto it = fields.find(std::string(key));
  if (it == fields.end()) return std::nullopt;
  if (const double* real = std::get_if<double>(&it->second)) return *real;
  // Counts above 2^53 may be rounded, as a double has 53 significant bits.
  return static_cast<double>(std::get<uint64_t>(it->second));
}

std::optional<uint64_t> Sample::Count(absl::string_view key) const {
  const auto it = fields.find(std::string(key));
  if (it == fields.end()) return std::nullopt;
  if (const uint64_t* count = std::get_if<uint64_t>(&it->second)) return *count;
  // A plain cast would be undefined for negative, NaN or too large values.
  return common::TruncateToUint64(std::get<double>(it->second));
}

void SampleStore::Add(Sample sample) {
  if (sample.fields.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  samples_.push_back(std::move(sample));
}

std::vector<Sample> SampleStore::Samples() const {
  std::lock_guard<std::mutex> lock(mu_);
  return samples_;
}

std::vector<Sample> SampleStore::Take() {
  std::vector<Sample> taken;
  std::lock_guard<std::mutex> lock(mu_);
  // Swapping keeps the locked section short and leaves an empty list behind; no sample is copied.
  taken.swap(samples_);
  return taken;
}

void SampleStore::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  samples_.clear();
}

size_t SampleStore::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return samples_.size();
}

}  // namespace platform::metrics

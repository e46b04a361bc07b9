#ifndef COMMON_TESTING_LOG_CAPTURE_H_
#define COMMON_TESTING_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "common/logger.h"
#include "common/testing/eventually.h"

namespace common::testing {

// The lines a plain logger wrote.
class LogCapture {
 public:
  common::Logger logger() {
    return common::Logger::Plain([this](absl::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines that contain `part`.
  std::vector<std::string> With(absl::string_view part) const {
    std::vector<std::string> out;
    for (const std::string& l : lines()) {
      if (absl::StrContains(l, part)) out.push_back(l);
    }
    return out;
  }
  // Waits (kPatience at most) for a line that contains `part`.
  bool WaitFor(absl::string_view part) const {
    return Eventually([&] { return !With(part).empty(); });
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace common::testing

#endif  // COMMON_TESTING_LOG_CAPTURE_H_

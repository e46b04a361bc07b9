#ifndef ORVALD_CMD_ORVALD_FLAGS_H_
#define ORVALD_CMD_ORVALD_FLAGS_H_

// The daemon's command line: one option, -conf <path> (also -conf=<path>, --conf <path>,
// --conf=<path>). Parsing stops at the first argument that is not an option, and after "--".

#include <string>
#include "absl/strings/string_view.h"
#include <vector>

namespace orvald {

inline constexpr absl::string_view kDefaultConfPath = "../../configs";

struct Flags {
  std::string conf = std::string(kDefaultConfPath);
};

struct FlagsResult {
  enum class Outcome { kRun, kHelp, kError };
  Outcome outcome = Outcome::kRun;
  Flags flags;
  // For kHelp and kError: what goes to standard error (the reason, then the usage).
  std::string message;
};

// `args` are the arguments after the program name.
FlagsResult ParseFlags(const std::vector<std::string>& args, absl::string_view program);

// "Usage of <program>:" and the option's line.
std::string Usage(absl::string_view program);

}  // namespace orvald

#endif  // ORVALD_CMD_ORVALD_FLAGS_H_

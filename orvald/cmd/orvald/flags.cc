/*
 * Turns the argument list into a result that says whether to run, print help or report an error.
 * Parsing goes left to right and ends at the first failure or help request, and both of those
 * carry the usage text in the message.
 */
#include "orvald/cmd/orvald/flags.h"

#include "absl/strings/str_cat.h"

namespace orvald {

std::string Usage(absl::string_view program) {
  return absl::StrCat("Usage of ", program, ":\n", "  -conf string\n",
                      "    \tconfig path, eg: -conf config.yaml (default \"", kDefaultConfPath,
                      "\")\n");
}

FlagsResult ParseFlags(const std::vector<std::string>& args, absl::string_view program) {
  FlagsResult result;
  auto fail = [&](std::string reason) {
    result.outcome = FlagsResult::Outcome::kError;
    result.message = absl::StrCat(reason, "\n", Usage(program));
    return result;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    absl::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-option ends the options
    int dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--"
    absl::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(absl::StrCat("bad flag syntax: ", arg));
    }
    absl::string_view value;
    bool has_value = false;
    // Only the first "=" splits: "-conf=a=b" gives "a=b". "-conf=" counts as having a value, the
    // empty one, so the next argument is not consumed.
    if (size_t eq = name.find('='); eq != absl::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "conf") {
      if (!has_value) {
        if (i + 1 >= args.size()) return fail("flag needs an argument: -conf");
        // The next argument is taken whatever it looks like: "-conf -h" sets the path to "-h".
        value = args[++i];
      }
      // A repeated option overwrites, so the last one wins.
      result.flags.conf = std::string(value);
      continue;
    }
    if (name == "h" || name == "help") {
      result.outcome = FlagsResult::Outcome::kHelp;
      result.message = Usage(program);
      return result;
    }
    return fail(absl::StrCat("flag provided but not defined: -", name));
  }
  return result;
}

}  // namespace orvald

/*
 * Turns what the user typed into positions in a listing; the items themselves are only read. Pick
 * sends each text through up to three lookups, a later one running only while the earlier ones
 * found nothing, so an ID wins over a path and a path over a name. The first text that fails ends
 * the call, and the indexes gathered before it are dropped. ParseSelection works apart from Pick
 * and yields rows counted from 1, where Pick yields indexes counted from 0.
 */
#include "orvalctl/pick.h"

#include <set>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "common/home.h"
#include "orvalctl/session.h"

namespace orvalctl {
namespace {

bool LooksLikePath(const std::string& text) {
  return absl::StrContains(text, '/') || absl::StartsWith(text, "~") ||
         absl::StartsWith(text, ".");
}

// `text` as an absolute path, "~" and "~/…" standing for the home folder.
std::string Resolve(const std::string& text) {
  // The slash stays in the remainder: with the home folder /h, "~/x" becomes "/h/x" and "~"
  // becomes "/h". A text like "~bob", or a failed home lookup, goes on with its tilde unexpanded.
  if (text == "~" || absl::StartsWith(text, "~/")) {
    const absl::StatusOr<std::string> home = common::HomeDir();
    if (home.ok()) return AbsolutePath(absl::StrCat(*home, text.substr(1)));
  }
  return AbsolutePath(text);
}

}  // namespace

absl::StatusOr<std::vector<int>> Pick(const std::vector<Pickable>& items,
                                      const std::vector<std::string>& texts,
                                      const std::string& what) {
  std::vector<int> picked;
  std::set<int> taken;
  for (const std::string& text : texts) {
    std::vector<int> fits;
    // Stops at the first match, which relies on IDs being unique. The path and name loops below
    // run to the end, so that they notice a second match.
    for (size_t i = 0; i < items.size() && fits.empty(); ++i) {
      if (!items[i].id.empty() && items[i].id == text) fits.push_back(static_cast<int>(i));
    }
    if (fits.empty() && LooksLikePath(text)) {
      const std::string path = Resolve(text);
      for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].path.empty() && items[i].path == path) fits.push_back(static_cast<int>(i));
      }
    }
    if (fits.empty()) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == text) fits.push_back(static_cast<int>(i));
      }
    }
    if (fits.empty()) {
      return absl::NotFoundError(
          absl::StrCat("no ", what, " with the ID, path or name \"", text, "\""));
    }
    if (fits.size() > 1) {
      std::string message = absl::StrCat("\"", text, "\" fits ", fits.size(),
                                         " items; name one by its ID or path:");
      for (int i : fits) absl::StrAppend(&message, "\n  ", items[i].id, "  ", items[i].name);
      return absl::InvalidArgumentError(message);
    }
    // The set drops repeats while the vector keeps the order of first naming, even when one item
    // is named once by ID and once by path.
    if (taken.insert(fits[0]).second) picked.push_back(fits[0]);
  }
  return picked;
}

absl::StatusOr<std::vector<int>> ParseSelection(const std::string& text, int rows) {
  std::set<int> chosen;
  auto bad = [&](absl::string_view why) {
    return absl::InvalidArgumentError(absl::StrCat("cannot read \"", text, "\": ", why));
  };
  // SimpleAtoi alone would take a sign or leading space, hence the digit check; it also refuses
  // trailing letters and numbers too large for an int.
  auto number = [&](absl::string_view digits, int* n) {
    return !digits.empty() && absl::ascii_isdigit(static_cast<unsigned char>(digits[0])) &&
           absl::SimpleAtoi(digits, n);
  };
  for (absl::string_view part : absl::StrSplit(text, absl::ByAnyChar(", "), absl::SkipEmpty())) {
    // Splits at the first dash only: "1-" leaves an empty second end and "1-2-3" leaves "2-3",
    // both of which `number` refuses.
    const std::vector<absl::string_view> ends = absl::StrSplit(part, absl::MaxSplits('-', 1));
    int first = 0;
    int last = 0;
    if (!number(ends[0], &first) || (ends.size() == 2 && !number(ends[1], &last))) {
      return bad("give row numbers such as 1,3-5");
    }
    if (ends.size() == 1) last = first;
    if (first > last) return bad(absl::StrCat(part, " runs backwards"));
    // As first <= last holds here, these two tests bound both ends, and they come before the loop
    // so that a huge range never fills the set.
    if (first < 1 || last > rows) {
      return bad(absl::StrCat("the rows are numbered 1 to ", rows));
    }
    for (int n = first; n <= last; ++n) chosen.insert(n);
  }
  if (chosen.empty()) return bad("no row chosen");
  return std::vector<int>(chosen.begin(), chosen.end());
}

}  // namespace orvalctl

/*
 * Decides from text alone which folders a walk leaves out: the disk is not asked, so spelling
 * matters. A lookup among whole paths and a test for dot folders are joined in Skips, and one
 * shared set of rules is built on first use.
 */
#include "orvald/internal/git/skip_rules.h"

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/strip.h"
#include "common/home.h"

namespace orvald::git {

absl::flat_hash_set<std::string> WellKnowIgnorePathsFor(absl::string_view home) {
  absl::flat_hash_set<std::string> set;
  if (home.empty()) return set;
  for (const char* suffix :
       {"/.nix-defexpr", "/.vscode", "/.vscode-server", "/.cache", "/.config", "/.gradle",
        "/.rustup", "/.cargo", "/.npm", "/.m2", "/.gvm", "/.local", "/.npm-packages", "/go",
        "/.local/share", "/Library", "/Applications", "/Pictures"}) {
    set.insert(absl::StrCat(home, suffix));
  }
  return set;
}

bool isHomeDirectoryDotDirectory(absl::string_view path, absl::string_view home) {
  std::string rest(path);
  if (!home.empty()) rest = absl::StrReplaceAll(rest, {{home, ""}});
  absl::string_view left = rest;
  while (absl::ConsumePrefix(&left, "/")) {
  }
  return !left.empty() && left.front() == '.';
}

bool SkipRules::Skips(const std::string& path) const {
  // The set matches whole paths: with home /h, "/h/go" is skipped here, but "/h/go/src" is not.
  return ignore.contains(path) || isHomeDirectoryDotDirectory(path, home);
}

const SkipRules& SkipRules::Process() {
  // Built once, even with several threads asking, and not freed, so the reference stays valid
  // during shutdown.
  static const SkipRules* const rules = [] {
    const std::string& home = common::HomeAtStart();
    return new SkipRules{home, WellKnowIgnorePathsFor(home)};
  }();
  return *rules;
}

}  // namespace orvald::git

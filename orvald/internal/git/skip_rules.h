#ifndef ORVALD_INTERNAL_GIT_SKIP_RULES_H_
#define ORVALD_INTERNAL_GIT_SKIP_RULES_H_

// The folders of the home folder that walks over the user's files leave alone: repository
// discovery does not enter them, and the project scanner lists them without looking inside.

#include <string>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"

namespace orvald::git {

// The 18 well-known tool and media folders of `home` that are never walked. An empty home
// gives an empty set.
absl::flat_hash_set<std::string> WellKnowIgnorePathsFor(absl::string_view home);

// Whether `path` is a dot folder of `home` or lies below one: every occurrence of the home
// text is removed from the path, then the leading "/" characters; true when what is left
// is not empty and starts with ".". H/.ssh and H/.ssh/keys hold; H, H/code/.hidden and paths
// outside H do not.
bool isHomeDirectoryDotDirectory(absl::string_view path, absl::string_view home);

struct SkipRules {
  std::string home;                         // its dot folders are skipped; may be empty
  absl::flat_hash_set<std::string> ignore;  // well-known tool and media folders

  // Whether `path`, as the walk spells it, is in `ignore` or a dot folder of `home`.
  bool Skips(const std::string& path) const;

  // The daemon's rules: common::HomeAtStart() and its well-known folders (both empty when
  // the home folder could not be found).
  static const SkipRules& Process();
};

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_SKIP_RULES_H_

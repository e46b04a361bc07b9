#ifndef ORVALD_INTERNAL_GIT_LANGUAGES_H_
#define ORVALD_INTERNAL_GIT_LANGUAGES_H_

// Which languages and frameworks a repository is written in, judged by the extensions of the
// files git tracks.

#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"

namespace orvald::git {

// A language or framework name, as written in extToLang().
using LanguageOrFramework = std::string;

// Extension with its leading dot, lower case, to language or framework name.
const absl::flat_hash_map<std::string, LanguageOrFramework>& extToLang();

// The extension of `file`: from the last "." after the last "/" to the end, dot included;
// empty when there is none ("src/main.go" gives ".go"; "Makefile" and "lib.d/file" none).
absl::string_view FileExtension(absl::string_view file);

// (name, true) when the extension of `file`, lowered, is in extToLang(); otherwise
// ("Unknown", false). A file with an extension that is not in the table writes the line
// "Unknown file extension: <file>" to standard error; a file without one is silent.
std::pair<LanguageOrFramework, bool> fileExtensionToLanguageOrFramework(absl::string_view file);

// Up to 12 names of the languages and frameworks of `files` (paths as git tracks them),
// most files first; ties come in name order.
std::vector<LanguageOrFramework> LanguageProficiencies(const std::vector<std::string>& files);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_LANGUAGES_H_

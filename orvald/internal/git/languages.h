#ifndef ORVALD_INTERNAL_GIT_LANGUAGES_H_
#define ORVALD_INTERNAL_GIT_LANGUAGES_H_

// Which languages and frameworks a repository is written in, judged by the extensions of the
// files git tracks.

#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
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

// Splits `text` into lines the way the ls-files reader does: at "\n", dropping one "\r"
// before it, with a last line that lacks "\n" counted too. A line of 64 KiB or more fails
// with "read line: token too long".
absl::StatusOr<std::vector<absl::string_view>> ScanLines(absl::string_view text);

// Up to 12 names of the languages and frameworks of the files tracked in `repo`
// (git -C repo ls-files), most files first; ties come in name order. Failure: git's
// failure, or the line reader's, unchanged.
absl::StatusOr<std::vector<LanguageOrFramework>> LanguageProficiencies(const std::string& repo);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_LANGUAGES_H_

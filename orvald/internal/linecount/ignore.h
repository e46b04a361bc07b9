#ifndef ORVALD_INTERNAL_LINECOUNT_IGNORE_H_
#define ORVALD_INTERNAL_LINECOUNT_IGNORE_H_

// Ignore files (".gitignore", ".ignore") with git's pattern rules: blank lines and lines
// starting with "#" are skipped ("\#" and "\!" escape), trailing unescaped blanks are
// dropped, "!" re-includes, a trailing "/" matches folders only, a "/" at the start or in the
// middle anchors the pattern to the ignore file's folder (otherwise it matches the name at
// any depth), "*" and "?" do not match "/", "[...]" classes, and "**" as a whole segment
// ("**/x", "x/**", "a/**/b") matches across folders.
//
// The patterns of a file apply to the subtree of the folder holding it. Within one file the
// last matching pattern decides; a deeper file's decision overrides a shallower one's.

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace orvald::linecount {

class IgnoreFile {
 public:
  enum class Verdict { kNone, kIgnored, kIncluded };

  // `dir`: the absolute path of the folder holding the file, without a trailing "/".
  IgnoreFile(std::string dir, absl::string_view text);
  ~IgnoreFile();
  IgnoreFile(const IgnoreFile&) = delete;
  IgnoreFile& operator=(const IgnoreFile&) = delete;

  // The verdict of the last pattern that matches `path` (absolute, inside dir).
  Verdict Match(absl::string_view path, bool is_dir) const;

  const std::string& dir() const { return dir_; }

 private:
  struct Pattern;
  std::string dir_;
  std::vector<Pattern> patterns_;
};

// The ignore files that apply in one folder, from the root down; shared by the folders below.
using IgnoreChain = std::vector<std::shared_ptr<const IgnoreFile>>;

// Whether `path` is ignored under `chain`: the deepest file with a verdict decides.
bool IsIgnored(const IgnoreChain& chain, absl::string_view path, bool is_dir);

}  // namespace orvald::linecount

#endif  // ORVALD_INTERNAL_LINECOUNT_IGNORE_H_

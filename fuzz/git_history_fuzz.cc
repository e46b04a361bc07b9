// The output of the one `git log --all` a repository's history is read with: a line a commit,
// NUL between hash, parents, author, author time and committer time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "orvald/internal/git/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  // HEAD is the first commit named, when there is one: the walk then runs over the parents.
  const size_t end = text.find('\0');
  const std::string head(end == absl::string_view::npos ? absl::string_view()
                                                        : text.substr(0, end));
  (void)orvald::git::ParseHistory(std::string(text), head);
  (void)orvald::git::ParseHistory(std::string(text), "");
  return 0;
}

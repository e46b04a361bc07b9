// The ignore-file matcher: the first section of the input is an ignore file in the folder
// "/r", the second one path per line, each matched against it (a line ending in "/" is a
// folder) and against a chain of that file below a second one of its own:
//
//   *.log
//   !keep.log
//   %%
//   a/b.log
//   build/

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "fuzz/fuzz_support.h"
#include "orvald/internal/linecount/ignore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace linecount = orvald::linecount;
  const std::vector<std::string_view> text = fuzz::Sections(data, size, 2);
  const absl::string_view patterns(text[0].data(), text[0].size());
  const absl::string_view paths(text[1].data(), text[1].size());
  const auto root = std::make_shared<const linecount::IgnoreFile>("/r", patterns);
  const auto inner = std::make_shared<const linecount::IgnoreFile>("/r/a", patterns);
  const linecount::IgnoreChain chain = {root, inner};
  for (absl::string_view line : absl::StrSplit(paths, '\n')) {
    const bool is_dir = !line.empty() && line.back() == '/';
    const std::string path = absl::StrCat("/r/", line);
    (void)root->Match(path, is_dir);
    (void)linecount::IsIgnored(chain, path, is_dir);
  }
  return 0;
}

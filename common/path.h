#ifndef COMMON_PATH_H_
#define COMMON_PATH_H_

// Slash-separated path texts, handled lexically: nothing here looks at the file system.

#include <string>

#include "absl/strings/string_view.h"

namespace common {

// `dir` and `name` joined with "/" and cleaned lexically: repeated slashes become one, "."
// elements go, ".." removes the element before it, and no trailing slash stays (except for
// "/" itself). An empty `dir` gives `name` cleaned; a result that cleans away entirely is ".".
//   JoinPath("/a/./b//", "c") == "/a/b/c"     JoinPath("/a/b/..", "c") == "/a/c"
//   JoinPath("rel/x", ".") == "rel/x"         JoinPath("/", ".") == "/"
// Joining a clean folder path and a plain entry name (no "/", not "." or "..") is only a
// concatenation; that case costs one scan of the result.
std::string JoinPath(absl::string_view dir, absl::string_view name);

// The last element of `path`, trailing slashes ignored: "/a/b/" gives "b", a path of slashes
// only gives "/", an empty path ".".
std::string LastElement(absl::string_view path);

}  // namespace common

#endif  // COMMON_PATH_H_

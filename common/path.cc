/*
 * Cleans and joins path texts without touching the file system. JoinPath puts the two parts
 * together and passes the result to Clean, which returns it unchanged if IsClean finds nothing to
 * do and otherwise rebuilds it element by element.
 */
#include "common/path.h"

#include <vector>

#include "absl/strings/str_cat.h"

namespace common {
namespace {

// Whether `path` is already clean: no empty, "." or ".." element and no trailing slash.
bool IsClean(absl::string_view path) {
  if (path.empty()) return false;
  if (path == "/") return true;
  if (path.back() == '/') return false;
  size_t start = path.front() == '/' ? 1 : 0;
  // `<=` makes the loop see the empty element after a final slash; for "a/b", `start` ends at 4,
  // past the size of 3.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == absl::string_view::npos) end = path.size();
    const absl::string_view element = path.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string Clean(absl::string_view path) {
  if (IsClean(path)) return std::string(path);
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<absl::string_view> kept;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == absl::string_view::npos) end = path.size();
    const absl::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // ".." cancels a real element but not an earlier "..": "../a/../../b" keeps "..", drops "a",
      // adds a second ".." and ends as "../../b". At the root it is dropped.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    absl::StrAppend(&out, kept[i]);
  }
  return out.empty() ? std::string(".") : out;
}

}  // namespace

std::string JoinPath(absl::string_view dir, absl::string_view name) {
  // Joining an empty `dir` would put a slash in front and make a relative name absolute.
  if (dir.empty()) return Clean(name);
  if (name.empty()) return Clean(dir);
  return Clean(absl::StrCat(dir, "/", name));
}

// Stopping at one character leaves "/" from "///".
std::string LastElement(absl::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == absl::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace common

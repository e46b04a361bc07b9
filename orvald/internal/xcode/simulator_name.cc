/*
 * Turns a simulator's device.plist into the name shown to the user. The file is read whole, parsed
 * by libplist into a tree that a smart pointer owns, and two text values are copied out before the
 * tree is freed. The runtime identifier is then shortened and put in brackets after the name.
 */
#include <errno.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "common/path.h"
#include "common/read_file.h"
#include "common/status.h"
#include "orvald/internal/xcode/xcode.h"

namespace orvald::xcode {

namespace {

// plist_t is a bare void pointer, which unique_ptr cannot delete by itself. Freeing the root frees
// the nodes below it as well.
struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

absl::Status UnmarshalError(absl::string_view cause) {
  return common::Error(absl::StrCat("unmarshal plist: ", cause));
}

// The text under `key` of the dictionary `dict`. A missing key or a value of another type
// is a malformed device description, not an empty name.
absl::StatusOr<std::string> TextValue(plist_t dict, const char* key) {
  // The node is borrowed from `dict` and must not be freed here.
  plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr) return UnmarshalError(absl::StrCat("no key \"", key, "\""));
  if (plist_get_node_type(node) != PLIST_STRING) {
    return UnmarshalError(absl::StrCat("value of \"", key, "\" is not a string"));
  }
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);  // owned by the node
  if (text == nullptr) return std::string();
  // A copy, so the result outlives the tree.
  return std::string(text, static_cast<size_t>(length));
}

}  // namespace

absl::StatusOr<std::string> fetchSimulatorName(const std::string& device_path) {
  absl::StatusOr<std::string> content =
      common::ReadFile(common::JoinPath(device_path, "device.plist"));
  if (!content.ok()) return common::Annotate("read file content", content.status());
  // libplist takes a 32-bit length; without this check the cast below would cut the size and only
  // part of the file would be parsed.
  if (content->size() > std::numeric_limits<uint32_t>::max()) {
    return UnmarshalError("property list too large");
  }

  // Stays null when parsing fails, so the test on `root` stands in for the call's result code.
  plist_t parsed = nullptr;
  plist_from_memory(content->data(), static_cast<uint32_t>(content->size()), &parsed);
  // Takes ownership before the first return that follows, so every later exit frees the tree.
  const PlistPtr root(parsed);
  if (root == nullptr) return UnmarshalError("not a property list");
  // An array at the root is a valid property list too, but has no keys to look up.
  if (plist_get_node_type(parsed) != PLIST_DICT) return UnmarshalError("not a dictionary");

  absl::StatusOr<std::string> name = TextValue(parsed, "name");
  if (!name.ok()) return name.status();
  absl::StatusOr<std::string> runtime = TextValue(parsed, "runtime");
  if (!runtime.ok()) return runtime.status();
  return absl::StrCat(*name, " (", convertRuntimeString(*runtime), ")");
}

std::string convertRuntimeString(absl::string_view runtime) {
  const size_t dot = runtime.rfind('.');
  // With the dot in last place, as in "Sim-1.", substr starts exactly at the end and gives an
  // empty string.
  std::string last(dot == absl::string_view::npos ? runtime : runtime.substr(dot + 1));
  // Must follow the split: done first, "Sim-17-2" would become "Sim.17.2" and only "2" would be
  // left.
  std::replace(last.begin(), last.end(), '-', '.');
  return last;
}

}  // namespace orvald::xcode

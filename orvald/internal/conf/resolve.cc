/*
 * Overlays one decoded configuration tree on another and fills in the placeholders of text values.
 * Resolve rewrites a copy of the merged tree in place while lookups read the untouched original,
 * so the result does not depend on the order in which nodes are visited, and inserted text is not
 * searched for placeholders again. Replacements are charged to the caller's ExpansionBudget, and a
 * refused charge ends the walk with an error.
 */
#include "orvald/internal/conf/resolve.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace orvald::conf {
namespace {

using Json = nlohmann::json;

// The value at a dotted path, or nullptr when it is absent or null.
const Json* Lookup(const Json& tree, std::string_view key) {
  const Json* node = &tree;
  for (;;) {
    size_t dot = key.find('.');
    std::string_view segment = key.substr(0, dot);
    if (node->is_object()) {
      auto it = node->find(segment);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      size_t index;
      const char* end = segment.data() + segment.size();
      // from_chars takes no sign or space for an unsigned index, and the end check refuses
      // leftovers, so "1" is an index while "1x" and "" are not.
      auto r = std::from_chars(segment.data(), end, index);
      if (r.ec != std::errc() || r.ptr != end || index >= node->size()) return nullptr;
      node = &(*node)[index];
    } else {
      return nullptr;
    }
    if (dot == std::string_view::npos) break;
    key.remove_prefix(dot + 1);
  }
  return node->is_null() ? nullptr : node;
}

std::string PlainText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The units of `value` for ExpansionBudget, counted only as far as `limit`: past it, any
// number above `limit`.
size_t ExpandedSize(const Json& value, size_t limit) {
  // One unit for the value itself: {"a":"xy"} counts 1, plus 1 for the key, plus 1 + 2 for the
  // text, 5 in all.
  size_t size = 1;
  if (value.is_string()) return size + value.get_ref<const std::string&>().size();
  if (value.is_object()) {
    // The loop condition also keeps `limit - size` from wrapping below zero.
    for (auto it = value.begin(); it != value.end() && size <= limit; ++it) {
      size += it.key().size() + ExpandedSize(*it, limit - size);
    }
  } else if (value.is_array()) {
    for (auto it = value.begin(); it != value.end() && size <= limit; ++it) {
      size += ExpandedSize(*it, limit - size);
    }
  }
  return size;
}

// `text` with its placeholders replaced from `tree`; nullopt once the replacements outgrow
// `budget`.
std::optional<Json> Expand(const std::string& text, const Json& tree, ExpansionBudget& budget) {
  std::string out;
  size_t done = 0;  // text[0, done) is in `out`
  for (size_t open = text.find("${"); open != std::string::npos; open = text.find("${", done)) {
    // The first '}' ends a placeholder, so a default cannot contain one. Without a '}' the rest
    // stays literal.
    size_t close = text.find('}', open + 2);
    if (close == std::string::npos) break;
    std::string_view body(text.data() + open + 2, close - open - 2);
    std::string_view key = body;
    std::optional<std::string_view> fallback;
    // The first colon splits: "${at:12:30}" has the key "at" and the default "12:30".
    if (size_t colon = body.find(':'); colon != body.npos) {
      key = body.substr(0, colon);
      fallback = body.substr(colon + 1);
    }
    const Json* value = Lookup(tree, key);
    // With port 8080, "${port}" becomes a number but "p${port}" the text "p8080".
    if (open == 0 && close + 1 == text.size() && value != nullptr && !value->is_string()) {
      // The whole value is one placeholder: keep the type.
      if (!budget.Take(ExpandedSize(*value, budget.left()))) return std::nullopt;
      return *value;
    }
    const size_t before = out.size();
    out.append(text, done, open - done);
    // With neither value nor default a placeholder vanishes: "a${x}b" becomes "ab".
    if (value != nullptr) {
      out += PlainText(*value);
    } else if (fallback.has_value()) {
      out += *fallback;
    }
    if (!budget.Take(out.size() - before)) return std::nullopt;
    done = close + 1;
  }
  if (done == 0) return text;
  out.append(text, done, std::string::npos);
  return out;
}

absl::Status ExpandAll(Json& node, const Json& tree, ExpansionBudget& budget) {
  if (node.is_string()) {
    // `text` lives inside `node`, so `node` may be overwritten only after Expand is finished.
    const std::string& text = node.get_ref<const std::string&>();
    if (text.find("${") == std::string::npos) return absl::OkStatus();
    std::optional<Json> expanded = Expand(text, tree, budget);
    if (!expanded.has_value()) {
      return common::Error(absl::StrCat("expand placeholders: ", ExpansionBudget::kTooLarge));
    }
    node = *std::move(expanded);
  } else if (node.is_structured()) {
    for (Json& child : node) {
      if (absl::Status s = ExpandAll(child, tree, budget); !s.ok()) return s;
    }
  }
  return absl::OkStatus();
}

}  // namespace

// {"a":{"x":1,"y":2}} overlaid with {"a":{"y":3}} gives {"a":{"x":1,"y":3}}. A null in `from`
// replaces too, and Lookup then reports that key as absent.
void Merge(Json& into, const Json& from) {
  for (auto it = from.begin(); it != from.end(); ++it) {
    auto have = into.find(it.key());
    if (have != into.end() && have->is_object() && it->is_object()) {
      Merge(*have, *it);
    } else {
      into[it.key()] = *it;
    }
  }
}

absl::StatusOr<Json> Resolve(const Json& merged, ExpansionBudget& budget) {
  Json resolved = merged;
  if (absl::Status s = ExpandAll(resolved, merged, budget); !s.ok()) return s;
  return resolved;
}

}  // namespace orvald::conf

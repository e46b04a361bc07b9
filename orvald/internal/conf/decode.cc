/*
 * Turns the text of one file into a JSON tree, with one decoder per format behind Decode(), which
 * picks it and puts the file's path before a decoding error. The YAML and XML decoders parse into
 * their library's own nodes and convert those recursively, while JSON is parsed straight into the
 * tree. Code deep in a nested structure throws std::runtime_error to leave it at once, and the
 * format's decoder catches that and returns a status. Only the YAML path draws on the budget,
 * because aliases let a short text grow.
 */
#include "orvald/internal/conf/decode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <pugixml.hpp>
#include <yaml-cpp/yaml.h>

#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace orvald::conf {
namespace {

using Json = nlohmann::json;

// Nesting deeper than this is refused rather than risking the stack (a YAML alias can even
// make a node contain itself).
constexpr int kMaxDepth = 512;

constexpr const char* kTooLarge = ExpansionBudget::kTooLarge;

// ---- YAML ----

bool IsDecimalInteger(std::string_view s) {
  // A lone sign leaves nothing behind and fails the emptiness test below.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// [-+]? ( "." digits | digits ( "." digits? )? ) ( [eE] [-+]? digits )?
bool IsFloat(std::string_view s) {
  // Eats the leading digits of s and returns how many there were, so each later step looks only at
  // what is left.
  auto digits = [&s]() {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    s.remove_prefix(n);
    return n;
  };
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t mantissa = digits();
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    mantissa += digits();
  }
  // Digits on either side of the point will do: "-.5" and "1." pass, "." does not.
  if (mantissa == 0) return false;
  if (!s.empty() && (s[0] == 'e' || s[0] == 'E')) {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    if (digits() == 0) return false;
  }
  // Leftover text means this is no number: 1.2.3 stops at ".3" and 1s at "s".
  return s.empty();
}

// The value of an untagged, unquoted scalar. Infinities and NaN stay text: JSON has no
// spelling for them.
Json PlainScalar(const std::string& s) {
  // Has to come first, since digits[0] below needs a non-empty text.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  std::string_view digits = s;
  if (digits[0] == '+') digits.remove_prefix(1);  // from_chars takes no plus sign
  const char* end = digits.data() + digits.size();
  // Signed is tried first, then unsigned for larger values. 18446744073709551615 still fits the
  // second; 18446744073709551616 fits neither and falls through to the float test, which makes it
  // a double.
  if (IsDecimalInteger(s)) {
    int64_t i;
    if (auto r = std::from_chars(digits.data(), end, i); r.ec == std::errc() && r.ptr == end) {
      return i;
    }
    uint64_t u;
    if (auto r = std::from_chars(digits.data(), end, u); r.ec == std::errc() && r.ptr == end) {
      return u;
    }
  }
  if (IsFloat(s)) {
    double d;
    if (auto r = std::from_chars(digits.data(), end, d); r.ec == std::errc() && r.ptr == end) {
      return d;
    }
  }
  // Also reached by a number outside the range of a double, such as 1e999, which stays text.
  return s;
}

// Throws std::runtime_error for what JSON cannot hold, and when the tree outgrows `budget`
// (an alias is converted again at every use); caught by DecodeYaml.
Json YamlToJson(const YAML::Node& node, int depth, ExpansionBudget& budget) {
  if (depth > kMaxDepth) throw std::runtime_error("nesting too deep");
  const size_t text_size = node.IsScalar() ? node.Scalar().size() : 0;
  // A scalar costs one unit plus its length, so 8080 takes 5; a container takes 1 and its items
  // pay for themselves. The charge comes before the conversion, so growth stops at the limit
  // instead of being measured afterwards.
  if (!budget.Take(1 + text_size)) throw std::runtime_error(kTooLarge);
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return nullptr;
    case YAML::NodeType::Scalar:
      // yaml-cpp gives a plain scalar the tag "?" and a quoted one "!", so '1' and !!str 5 skip
      // the typing.
      return node.Tag() == "?" ? PlainScalar(node.Scalar()) : Json(node.Scalar());
    case YAML::NodeType::Sequence: {
      Json array = Json::array();
      for (const YAML::Node& item : node) array.push_back(YamlToJson(item, depth + 1, budget));
      return array;
    }
    case YAML::NodeType::Map: {
      Json object = Json::object();
      for (const auto& item : node) {
        // JSON keys are text, so a sequence or mapping used as a key is refused. Marks count lines
        // from zero, hence the + 1.
        if (!item.first.IsScalar()) {
          throw std::runtime_error(absl::StrCat("line ", item.first.Mark().line + 1,
                                                ": mapping key is not a scalar"));
        }
        // The key pays for its bytes only; the value's own unit is taken in the call below.
        if (!budget.Take(item.first.Scalar().size())) throw std::runtime_error(kTooLarge);
        // A key stays text even when it looks like a number, and a repeated key keeps its last
        // value.
        object[item.first.Scalar()] = YamlToJson(item.second, depth + 1, budget);
      }
      return object;
    }
  }
  return nullptr;
}

absl::StatusOr<Json> DecodeYaml(const std::string& text, ExpansionBudget& budget) {
  try {
    YAML::Node root = YAML::Load(text);
    if (root.IsNull()) return Json::object();  // an empty document
    if (!root.IsMap()) return common::Error("top level is not a mapping");
    return YamlToJson(root, 0, budget);
  } catch (const YAML::Exception& e) {
    return common::Error(e.what());
  } catch (const std::exception& e) {
    return common::Error(e.what());
  }
}

// ---- JSON ----

absl::StatusOr<Json> DecodeJson(const std::string& text) {
  // The parser keeps its own stack, but copying, merging and resolving the tree recurse.
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) throw std::runtime_error("nesting too deep");
    return true;
  };
  try {
    Json root = Json::parse(text, limit_depth);
    if (!root.is_object()) return common::Error("top level is not an object");
    return root;
  } catch (const std::runtime_error& e) {
    // Catches the depth limit's own error. The library's exceptions do not derive from
    // std::runtime_error and go to the next handler, which strips their tag.
    return common::Error(e.what());
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (size_t tag = what.find("] "); !what.empty() && what[0] == '[' && tag != what.npos) {
      what.remove_prefix(tag + 2);
    }
    return common::Error(std::string(what));
  }
}

// ---- XML ----

// A leaf element becomes its text, any other element an object of its child elements.
Json XmlToJson(const pugi::xml_node& element, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("nesting too deep");
  bool leaf = true;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_element) {
      leaf = false;
      break;
    }
  }
  // The root stays an object even without child elements, so the top level is never text. Further
  // down, an element with no content becomes "".
  if (leaf && depth > 0) {
    std::string text;
    // A CDATA section splits the text into several nodes, which are joined in document order.
    for (const pugi::xml_node& child : element.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        text += child.value();
      }
    }
    return text;
  }
  Json object = Json::object();
  for (const pugi::xml_node& child : element.children()) {
    // Text standing beside child elements is dropped here.
    if (child.type() != pugi::node_element) continue;
    Json value = XmlToJson(child, depth + 1);
    // Repeats grow in place: three peer elements a, b and c give "a", then ["a", "b"], then ["a",
    // "b", "c"]. An element that occurs once is not wrapped in an array.
    auto it = object.find(child.name());
    if (it == object.end()) {
      object[child.name()] = std::move(value);
    } else if (it->is_array()) {  // values are text or objects, so an array means repeats
      it->push_back(std::move(value));
    } else {
      *it = Json::array({std::move(*it), std::move(value)});
    }
  }
  return object;
}

absl::StatusOr<Json> DecodeXml(const std::string& text) {
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
  if (!result) {
    return common::Error(absl::StrCat(result.description(), " at offset ", result.offset));
  }
  try {
    return XmlToJson(doc.document_element(), 0);
  } catch (const std::exception& e) {
    return common::Error(e.what());
  }
}

}  // namespace

absl::StatusOr<Json> Decode(const File& file, const std::string& format, const std::string& text,
                            ExpansionBudget& budget) {
  absl::StatusOr<Json> tree;
  if (format == "yaml") {
    tree = DecodeYaml(text, budget);
  } else if (format == "json") {
    tree = DecodeJson(text);
  } else if (format == "xml") {
    tree = DecodeXml(text);
  } else {
    // Returned without the "parse config file" prefix that decoding errors get below. The match is
    // exact, so a format of "YAML" ends here too.
    return common::Error(absl::StrCat("unsupported key: ", file.name, " format: ", format));
  }
  if (!tree.ok()) {
    return common::Annotate(absl::StrCat("parse config file ", file.path), tree.status());
  }
  return tree;
}

}  // namespace orvald::conf

/*
 * Turns the JSON bodies of the two services into an Info. Both decoders take the same path: Parse
 * yields an object or null, Member finds values in it, Check tests their types, and only then does
 * Text copy strings out. Missing values travel as nullptr through all three helpers. The pointers
 * lead into the parsed document, which therefore has to stay alive and unchanged until the Info is
 * built.
 */
#include "orvald/internal/biz/ip/decode.h"

#include <cstddef>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/status.h"
#include "nlohmann/json.hpp"

namespace orvald::ip::internal {
namespace {

using json = nlohmann::json;

// kInteger is narrower than kNumber: 1.5 passes as a number but not as an integer, while 3 passes
// as both.
enum class Kind { kString, kNumber, kInteger, kObject, kArray };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kString: return "a string";
    case Kind::kNumber: return "a number";
    case Kind::kInteger: return "an integer";
    case Kind::kObject: return "an object";
    case Kind::kArray: return "an array";
  }
  return "?";
}

// What a value is, in the words of the errors.
const char* TypeName(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return "a string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::boolean: return "a boolean";
    // JSON text parses to no type besides those above and null.
    default: return "null";
  }
}

bool IsKind(const json& value, Kind kind) {
  switch (kind) {
    case Kind::kString: return value.is_string();
    case Kind::kNumber: return value.is_number();
    // True for signed and unsigned storage alike, so both -3600 and 3600 pass; 1.0 is stored as a
    // float and does not.
    case Kind::kInteger: return value.is_number_integer();
    case Kind::kObject: return value.is_object();
    case Kind::kArray: return value.is_array();
  }
  return false;
}

// OK when `value`, found at `path`, is of `kind`, missing (nullptr) or null.
absl::Status Check(const json* value, absl::string_view path, Kind kind) {
  // The pointer test comes first, as the other two dereference it.
  if (value == nullptr || value->is_null() || IsKind(*value, kind)) return absl::OkStatus();
  return common::Error(
      absl::StrCat("\"", path, "\" is ", TypeName(*value), ", not ", KindName(kind)));
}

absl::StatusOr<json> Parse(absl::string_view body) {
  try {
    json doc = json::parse(body.data(), body.data() + body.size());
    // Null is let through: Member then finds nothing in it, and the result is an Info with empty
    // strings.
    if (!doc.is_null() && !doc.is_object()) {
      return common::Error(absl::StrCat("the document is ", TypeName(doc), ", not an object"));
    }
    return doc;
  } catch (const json::exception& e) {
    // what() starts with the library's own tag, "[json.exception.parse_error.101] ".
    absl::string_view what = e.what();
    // Cuts after the first "] " only, so a later one inside the message stays. A message without
    // the tag is kept whole.
    if (const size_t tag_end = what.find("] "); tag_end != absl::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    return common::Error(what);
  }
}

// The member `name` of `object`; nullptr when `object` is missing or not an object.
const json* Member(const json* object, const char* name) {
  // Accepting nullptr lets lookups be chained: without "data", both "data.ip" and "data.location"
  // come out as nullptr.
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

// A checked string, or "" for a missing or null one.
std::string Text(const json* value) {
  // get throws on any type but a string, so a value has to pass Check as kString before it comes
  // here.
  return value == nullptr || value->is_null() ? "" : value->get<std::string>();
}

}  // namespace

absl::StatusOr<Info> DecodePublicInfo(absl::string_view body) {
  const absl::StatusOr<json> doc = Parse(body);
  if (!doc.ok()) return doc.status();
  const json* data = Member(&*doc, "data");
  const json* ip = Member(data, "ip");
  const json* location = Member(data, "location");
  // From here the first failure sticks, since each later check runs only while status is OK. If
  // "data" is a string, ip and location are already nullptr and the error names "data" itself.
  absl::Status status = Check(Member(&*doc, "ret"), "ret", Kind::kString);
  if (status.ok()) status = Check(data, "data", Kind::kObject);
  if (status.ok()) status = Check(ip, "data.ip", Kind::kString);
  if (status.ok()) status = Check(location, "data.location", Kind::kArray);
  std::vector<std::string> parts;
  // Testing status first keeps size() from being asked of a location that failed its check, and
  // stops at the first bad entry. A null location has size 0.
  for (size_t i = 0; status.ok() && location != nullptr && i < location->size(); ++i) {
    const json& part = (*location)[i];
    status = Check(&part, absl::StrCat("data.location[", i, "]"), Kind::kString);
    // A null entry still takes one of the three places: ["a",null,"c","d"] gives "a,,c", which is
    // tidied to "a,c".
    if (status.ok() && i < 3) parts.push_back(Text(&part));
  }
  if (!status.ok()) return status;
  return Info{Text(ip), trimCommaAndWhitespace(absl::StrJoin(parts, ","))};
}

absl::StatusOr<Info> DecodeProxyInfo(absl::string_view body) {
  struct Field {
    const char* name;
    Kind kind;
  };
  // The record's members and their types.
  static constexpr Field kFields[] = {
      {"organization", Kind::kString},
      {"longitude", Kind::kNumber},
      {"city", Kind::kString},
      {"timezone", Kind::kString},
      {"isp", Kind::kString},
      {"offset", Kind::kInteger},
      {"region", Kind::kString},
      {"asn", Kind::kInteger},
      {"asn_organization", Kind::kString},
      {"country", Kind::kString},
      {"ip", Kind::kString},
      {"latitude", Kind::kNumber},
      {"postal_code", Kind::kString},
      {"continent_code", Kind::kString},
      {"country_code", Kind::kString},
      {"region_code", Kind::kString},
  };
  const absl::StatusOr<json> doc = Parse(body);
  if (!doc.ok()) return doc.status();
  // With several wrong members, the error names the one that comes first in kFields, whatever
  // their order in the body.
  for (const Field& field : kFields) {
    absl::Status status = Check(Member(&*doc, field.name), field.name, field.kind);
    if (!status.ok()) return status;
  }
  const auto text = [&doc](const char* name) { return Text(Member(&*doc, name)); };
  // Empty parts leave their separators for the tidying: "A", "" and "C" join to "A, , C" and
  // become "A,  C" with two blanks; three empty parts become "".
  return Info{text("ip"), trimCommaAndWhitespace(absl::StrCat(text("country"), ", ",
                                                              text("region"), ", ",
                                                              text("city")))};
}

}  // namespace orvald::ip::internal

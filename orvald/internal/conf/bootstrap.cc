/*
 * Carries the tree into protobuf by writing it out as JSON text and letting protobuf's own JSON
 * parser fill the message. Nulls are dropped from a copy first, so the caller's tree stays as it
 * was. The presence checks run last, on the parsed message, and report the first missing section.
 */
#include "orvald/internal/conf/bootstrap.h"

#include <string>

#include <google/protobuf/util/json_util.h>

#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace orvald::conf {
namespace {

// Removes every null member, at any depth.
void DropNulls(nlohmann::json& node) {
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end();) {
      if (it->is_null()) {
        // erase() returns the next iterator, so only the other branch advances.
        it = node.erase(it);
      } else {
        DropNulls(*it);
        ++it;
      }
    }
  } else if (node.is_array()) {
    for (nlohmann::json& item : node) DropNulls(item);
  }
}

}  // namespace

absl::StatusOr<Bootstrap> DecodeBootstrap(const nlohmann::json& tree) {
  nlohmann::json clean = tree.is_null() ? nlohmann::json::object() : tree;
  DropNulls(clean);
  // Text that is not UTF-8 is replaced rather than thrown over.
  std::string text = clean.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  Bootstrap bootstrap;
  auto status = google::protobuf::util::JsonStringToMessage(text, &bootstrap, options);
  if (!status.ok()) {
    return common::Error(absl::StrCat("decode config: ", status.message().ToString()));
  }

  // An absent server reads as the default instance, so a null tree ends here too; "grpc: {}"
  // counts as present.
  if (!bootstrap.server().has_grpc()) {
    return common::Error("missing configuration section: server.grpc");
  }
  if (!bootstrap.data().has_database()) {
    return common::Error("missing configuration section: data.database");
  }
  return bootstrap;
}

}  // namespace orvald::conf

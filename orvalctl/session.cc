/*
 * Small helpers for the commands: reporting errors, turning protobuf messages into JSON, reading
 * times, asking for confirmation and tidying paths. The only state is json_errors, which
 * SetJsonErrors has to turn on before a Fail that should also print JSON. People read standard
 * error and scripts read standard output, so prompts and plain error lines stay off the latter.
 */
#include "orvalctl/session.h"

#include <filesystem>
#include <iostream>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "common/home.h"
#include "fmt/core.h"
#include "google/protobuf/util/json_util.h"

namespace orvalctl {

namespace {

bool json_errors = false;

}  // namespace

void SetJsonErrors(bool on) { json_errors = on; }

int Fail(const absl::Status& status) {
  fmt::print(stderr, "orvalctl: {}\n", std::string(status.message()));
  if (json_errors) {
    fmt::print("{}\n", ErrorJson(status).dump(2));
    std::fflush(stdout);
  }
  return kExitFailed;
}

int Fail(absl::string_view message) { return Fail(absl::UnknownError(message)); }

std::string ToJson(const google::protobuf::Message& message) {
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = true;
  // Without this, proto3 fields holding zero or "" would be left out, and a script would have to
  // know the defaults.
  options.always_print_primitive_fields = true;
  options.preserve_proto_field_names = true;
  std::string out;
  // Printing a message of our own schema does not fail.
  const auto printed = google::protobuf::util::MessageToJsonString(message, &out, options);
  static_cast<void>(printed);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

nlohmann::json ToJsonValue(const google::protobuf::Message& message) {
  // Goes through the text so that ToJson's options hold here as well; 64-bit integers therefore
  // arrive as JSON strings.
  return nlohmann::json::parse(ToJson(message));
}

nlohmann::json ErrorJson(const absl::Status& error) {
  return {{"error",
           {{"code", absl::StatusCodeToString(error.code())},
            {"message", std::string(error.message())}}}};
}

std::optional<absl::Time> ParseTimestamp(const std::string& rfc3339) {
  absl::Time t;
  std::string err;
  if (rfc3339.empty() || !absl::ParseTime(absl::RFC3339_full, rfc3339, &t, &err)) {
    return std::nullopt;
  }
  return t;
}

bool Confirm(absl::string_view question) {
  fmt::print(stderr, "{} [y/N] ", std::string(question));
  std::fflush(stderr);
  std::string answer;
  // A last line without a newline still counts as an answer. At end of input the newline moves the
  // cursor off the prompt.
  if (!std::getline(std::cin, answer)) {
    fmt::print(stderr, "\n");
    return false;
  }
  const std::string a = absl::AsciiStrToLower(absl::StripAsciiWhitespace(answer));
  return a == "y" || a == "yes";
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  // Works on the text alone, without following links: "/a/b/../c/" becomes "/a/c/", and the loop
  // then drops the slash. A lone "/" is kept.
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string Tilde(const std::string& path) {
  const absl::StatusOr<std::string> home = common::HomeDir();
  if (!home.ok() || *home == "/") return path;
  absl::string_view h = *home;
  while (h.size() > 1 && h.back() == '/') h.remove_suffix(1);
  if (path == h) return "~";
  // The character after the home folder must be a slash: with "/home/al" as home, "/home/al/x"
  // becomes "~/x" but "/home/alice" stays as it is.
  if (absl::StartsWith(path, h) && path.size() > h.size() && path[h.size()] == '/') {
    return absl::StrCat("~", path.substr(h.size()));
  }
  return path;
}

}  // namespace orvalctl

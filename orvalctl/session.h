#ifndef ORVALCTL_SESSION_H_
#define ORVALCTL_SESSION_H_

// What every command gets: the channel to the daemon, what the output goes to and whether the
// user asked for JSON; and the few things they all do the same way (exit statuses, errors,
// JSON, confirmation, paths).

#include <memory>
#include <optional>
#include <string>
#include "absl/strings/string_view.h"

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "google/protobuf/message.h"
#include "grpcpp/grpcpp.h"
#include "nlohmann/json.hpp"
#include "orvalctl/terminal.h"

namespace orvalctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;       // a call failed, or the user said no
inline constexpr int kExitUsage = 2;        // the command line is wrong
inline constexpr int kExitInterrupted = 130;  // Ctrl-C ended the command (128 + SIGINT)

struct Session {
  std::string addr;  // the daemon's, as given
  std::shared_ptr<grpc::Channel> channel;
  Terminal term;
  bool json = false;
};

// Writes "orvalctl: MESSAGE" on standard error and returns kExitFailed. When JSON errors are
// on (the user gave --json), the error also goes to standard output as ErrorJson, so that a
// script reads every command's failure in the same form; a command writes nothing else on
// standard output after it.
int Fail(const absl::Status& status);
int Fail(absl::string_view message);  // as an UNKNOWN error
void SetJsonErrors(bool on);

// A message as JSON with every field, zero values included, under its schema name, indented
// for reading; what --json prints.
std::string ToJson(const google::protobuf::Message& message);
nlohmann::json ToJsonValue(const google::protobuf::Message& message);
// An error in JSON: {"error": {"code": "UNAVAILABLE", "message": "<the whole text>"}}.
nlohmann::json ErrorJson(const absl::Status& error);

// Prints `question` and " [y/N] " on standard error and reads one line from standard input:
// true for "y" or "yes" in any case. End of input is a no.
bool Confirm(absl::string_view question);

// An RFC 3339 time as the daemon writes it; nullopt for an empty or unreadable text.
std::optional<absl::Time> ParseTimestamp(const std::string& rfc3339);

// `path` made absolute against the working folder and normalised, without a trailing "/"
// (the daemon takes absolute paths only).
std::string AbsolutePath(const std::string& path);

// The home folder written as "~" at the start of `path`.
std::string Tilde(const std::string& path);

}  // namespace orvalctl

#endif  // ORVALCTL_SESSION_H_

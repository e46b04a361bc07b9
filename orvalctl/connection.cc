/*
 * Finds the daemon's address, opens a channel to it and turns gRPC failures into Abseil statuses.
 * The address that ResolveAddress settles on goes to Connect, which returns a channel after one
 * health check has answered SERVING. CallContext puts a deadline on a call, and CallError labels a
 * failed one with its method. No state is kept between calls.
 */
#include "orvalctl/connection.h"

#include <stdlib.h>

#include <chrono>

#include "absl/strings/str_cat.h"
#include "common/socket_path.h"
#include "grpc/health/v1/health.grpc.pb.h"

namespace orvalctl {
namespace {

// The daemon answers the health check from memory; a longer wait means nobody is there.
constexpr absl::Duration kHealthTimeout = absl::Seconds(5);

}  // namespace

std::string ResolveAddress(const std::string& flag) {
  if (!flag.empty()) return flag;
  const char* env = getenv(kAddressVariable);
  if (env != nullptr && env[0] != '\0') return env;
  return absl::StrCat("unix:", common::DefaultSocketPath());
}

absl::StatusOr<std::shared_ptr<grpc::Channel>> Connect(const std::string& addr) {
  std::shared_ptr<grpc::Channel> channel =
      grpc::CreateChannel(addr, grpc::InsecureChannelCredentials());
  grpc::health::v1::HealthCheckResponse response;
  // CreateChannel connects lazily, so this call is the first to show whether anyone listens. The
  // temporary context lives until the end of the statement, which covers the blocking call.
  const grpc::Status s = grpc::health::v1::Health::NewStub(channel)->Check(
      CallContext(kHealthTimeout).get(), {}, &response);
  if (!s.ok()) {
    // gRPC's message names every address it tried; its last part is the reason.
    std::string cause = s.error_message();
    // Text like "a: b: refused" becomes "refused"; a message without ": " stays whole.
    if (const size_t colon = cause.rfind(": "); colon != std::string::npos) {
      cause = cause.substr(colon + 2);
    }
    if (s.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED) cause = "no answer";
    // An empty message, or one ending in ": ", would leave empty parentheses, so the code's name
    // fills in.
    if (cause.empty()) cause = absl::StatusCodeToString(FromGrpc(s).code());
    return absl::FailedPreconditionError(absl::StrCat(
        "cannot reach orvald at ", addr, " (", cause,
        "); start it with \"orvald\" (\"make run\" in its source tree) or name another "
        "address with --addr or ",
        kAddressVariable));
  }
  // An OK status means just that the call went through; the answer itself can still be another
  // state.
  if (response.status() != grpc::health::v1::HealthCheckResponse::SERVING) {
    return absl::FailedPreconditionError(
        absl::StrCat("orvald at ", addr, " is not serving (",
                     grpc::health::v1::HealthCheckResponse::ServingStatus_Name(response.status()),
                     ")"));
  }
  return channel;
}

// A ClientContext serves a single call and must outlive it, so take a fresh one per call.
std::unique_ptr<grpc::ClientContext> CallContext(absl::Duration timeout) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() +
                    std::chrono::milliseconds(absl::ToInt64Milliseconds(timeout)));
  return ctx;
}

absl::Status FromGrpc(const grpc::Status& status) {
  // gRPC's codes and Abseil's are the same numbers.
  return absl::Status(static_cast<absl::StatusCode>(status.error_code()), status.error_message());
}

absl::Status CallError(absl::string_view method, const grpc::Status& status) {
  // An OK status stays OK and loses the text, since absl::Status drops the message of an OK code.
  const absl::Status s = FromGrpc(status);
  return absl::Status(s.code(), absl::StrCat(method, ": ", s.message(), " (",
                                             absl::StatusCodeToString(s.code()), ")"));
}

}  // namespace orvalctl

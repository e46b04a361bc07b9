#include "orvalctl/connection.h"

#include <stdlib.h>

#include <chrono>

#include "absl/strings/str_cat.h"
#include "grpc/health/v1/health.grpc.pb.h"

namespace orvalctl {
namespace {

// The daemon answers the health check from memory; a longer wait means nobody is there.
constexpr absl::Duration kHealthTimeout = absl::Seconds(5);

absl::string_view CodeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK: return "OK";
    case grpc::StatusCode::CANCELLED: return "CANCELLED";
    case grpc::StatusCode::UNKNOWN: return "UNKNOWN";
    case grpc::StatusCode::INVALID_ARGUMENT: return "INVALID_ARGUMENT";
    case grpc::StatusCode::DEADLINE_EXCEEDED: return "DEADLINE_EXCEEDED";
    case grpc::StatusCode::NOT_FOUND: return "NOT_FOUND";
    case grpc::StatusCode::ALREADY_EXISTS: return "ALREADY_EXISTS";
    case grpc::StatusCode::PERMISSION_DENIED: return "PERMISSION_DENIED";
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return "RESOURCE_EXHAUSTED";
    case grpc::StatusCode::FAILED_PRECONDITION: return "FAILED_PRECONDITION";
    case grpc::StatusCode::ABORTED: return "ABORTED";
    case grpc::StatusCode::OUT_OF_RANGE: return "OUT_OF_RANGE";
    case grpc::StatusCode::UNIMPLEMENTED: return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL: return "INTERNAL";
    case grpc::StatusCode::UNAVAILABLE: return "UNAVAILABLE";
    case grpc::StatusCode::DATA_LOSS: return "DATA_LOSS";
    case grpc::StatusCode::UNAUTHENTICATED: return "UNAUTHENTICATED";
    default: return "UNKNOWN";
  }
}

}  // namespace

std::string ResolveAddress(const std::string& flag) {
  if (!flag.empty()) return flag;
  const char* env = getenv(kAddressVariable);
  if (env != nullptr && env[0] != '\0') return env;
  return kDefaultAddress;
}

absl::StatusOr<std::shared_ptr<grpc::Channel>> Connect(const std::string& addr) {
  std::shared_ptr<grpc::Channel> channel =
      grpc::CreateChannel(addr, grpc::InsecureChannelCredentials());
  grpc::health::v1::HealthCheckResponse response;
  const grpc::Status s = grpc::health::v1::Health::NewStub(channel)->Check(
      CallContext(kHealthTimeout).get(), {}, &response);
  if (!s.ok()) {
    // gRPC's message names every address it tried; its last part is the reason.
    std::string cause = s.error_message();
    if (const size_t colon = cause.rfind(": "); colon != std::string::npos) {
      cause = cause.substr(colon + 2);
    }
    if (s.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED) cause = "no answer";
    if (cause.empty()) cause = std::string(CodeName(s.error_code()));
    return absl::FailedPreconditionError(absl::StrCat(
        "cannot reach orvald at ", addr, " (", cause,
        "); start it with \"orvald\" (\"make run\" in its source tree) or name another "
        "address with --addr or ",
        kAddressVariable));
  }
  if (response.status() != grpc::health::v1::HealthCheckResponse::SERVING) {
    return absl::FailedPreconditionError(
        absl::StrCat("orvald at ", addr, " is not serving (",
                     grpc::health::v1::HealthCheckResponse::ServingStatus_Name(response.status()),
                     ")"));
  }
  return channel;
}

std::unique_ptr<grpc::ClientContext> CallContext(absl::Duration timeout) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() +
                    std::chrono::milliseconds(absl::ToInt64Milliseconds(timeout)));
  return ctx;
}

absl::Status CallError(absl::string_view method, const grpc::Status& status) {
  return absl::Status(static_cast<absl::StatusCode>(status.error_code()),
                      absl::StrCat(method, ": ", status.error_message(), " (",
                                   CodeName(status.error_code()), ")"));
}

}  // namespace orvalctl

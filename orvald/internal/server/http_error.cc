/*
 * Maps a gRPC code to an HTTP status with a switch and writes the code and its text as a JSON
 * body; the two functions share no state, so a caller may pair the body with a status of its own.
 */
#include "orvald/internal/server/http_error.h"

#include "nlohmann/json.hpp"

namespace orvald::server {

int HttpStatusOf(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK:
      return 200;
    case grpc::StatusCode::CANCELLED:
      return 499;
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::FAILED_PRECONDITION:
    case grpc::StatusCode::OUT_OF_RANGE:
      return 400;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return 504;
    case grpc::StatusCode::NOT_FOUND:
      return 404;
    case grpc::StatusCode::ALREADY_EXISTS:
    case grpc::StatusCode::ABORTED:
      return 409;
    case grpc::StatusCode::PERMISSION_DENIED:
      return 403;
    case grpc::StatusCode::UNAUTHENTICATED:
      return 401;
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return 429;
    case grpc::StatusCode::UNIMPLEMENTED:
      return 501;
    case grpc::StatusCode::UNAVAILABLE:
      return 503;
    // Also takes values outside the enum, so every input gets a status.
    default:
      return 500;
  }
}

// The -1 gives compact output on one line, and keys come out sorted: NOT_FOUND with "x" gives
// {"code":5,"message":"x"}.
std::string ErrorBody(grpc::StatusCode code, const std::string& message) {
  // Invalid UTF-8 in a message (a path of the user's, say) is replaced, never an exception.
  return nlohmann::json{{"code", static_cast<int>(code)}, {"message", message}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvald::server

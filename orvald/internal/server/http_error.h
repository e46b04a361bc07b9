#ifndef ORVALD_INTERNAL_SERVER_HTTP_ERROR_H_
#define ORVALD_INTERNAL_SERVER_HTTP_ERROR_H_

// How a failed call reads over HTTP: the status a gateway gives each gRPC code, and the body
// {"code": <the gRPC code's number>, "message": "<text>"}.

#include <string>

#include "grpcpp/grpcpp.h"

namespace orvald::server {

// OK 200, CANCELLED 499, INVALID_ARGUMENT, FAILED_PRECONDITION and OUT_OF_RANGE 400,
// DEADLINE_EXCEEDED 504, NOT_FOUND 404, ALREADY_EXISTS and ABORTED 409, PERMISSION_DENIED 403,
// UNAUTHENTICATED 401, RESOURCE_EXHAUSTED 429, UNIMPLEMENTED 501, UNAVAILABLE 503; UNKNOWN,
// INTERNAL, DATA_LOSS and anything else 500.
int HttpStatusOf(grpc::StatusCode code);

std::string ErrorBody(grpc::StatusCode code, const std::string& message);

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_HTTP_ERROR_H_

#ifndef ORVALCTL_CONNECTION_H_
#define ORVALCTL_CONNECTION_H_

// The way to the daemon: an address from the command line, the environment or the default,
// a channel to it, and the health check that every command starts with, so that a daemon
// that is not there is one clear line rather than the first call's transport error.

#include <memory>
#include <string>
#include "absl/strings/string_view.h"

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "grpcpp/grpcpp.h"

namespace orvalctl {

inline constexpr char kAddressVariable[] = "ORVALD_ADDR";

// `flag` when it is not empty, else the environment variable when it is set and not empty,
// else the daemon's own Unix socket, "unix:" + common::DefaultSocketPath(), where the shipped
// configuration listens.
std::string ResolveAddress(const std::string& flag);

// A channel to `addr` whose health check answered SERVING. Otherwise FAILED_PRECONDITION
// with one line for the user: "cannot reach orvald at ADDR (CAUSE); start it with
// \"orvald\" (\"make run\" in its source tree) or name another address with --addr or
// ORVALD_ADDR", or "orvald at ADDR is not serving (STATUS)".
absl::StatusOr<std::shared_ptr<grpc::Channel>> Connect(const std::string& addr);

// A context for one call that gives up after `timeout`.
std::unique_ptr<grpc::ClientContext> CallContext(absl::Duration timeout = absl::Seconds(30));

// A call's status as an absl::Status with the same code and message.
absl::Status FromGrpc(const grpc::Status& status);

// A failed call as "METHOD: MESSAGE (CODE)", keeping its code.
absl::Status CallError(absl::string_view method, const grpc::Status& status);

}  // namespace orvalctl

#endif  // ORVALCTL_CONNECTION_H_

#ifndef ORVALD_INTERNAL_SERVER_HANDLER_H_
#define ORVALD_INTERNAL_SERVER_HANDLER_H_

// Handler is the base of every handler object of the gRPC services. The server hands each
// handler object its per-call policy when it registers it; every unary method body runs
// through Unary(), which gives the work a Context with the configured deadline (cancelled
// too when the client goes away), turns an escaping exception into INTERNAL
// "unknown request error" (logged with the request and the stack, the daemon keeps running)
// and maps the returned status onto the wire:
//
//   kDeadlineExceeded -> DEADLINE_EXCEEDED, kCancelled -> CANCELLED,
//   any other error   -> UNKNOWN with the error's full text.
//
// Before anything of a call is looked at, the policy's admission decides whether its peer may
// call at all (the server admits only the daemon's own user and root; see admission.h).
//
// Streaming methods do not use Unary(): they get neither the deadline nor the recovery, and
// ask Admit() themselves.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include "absl/strings/string_view.h"
#include <type_traits>

#include "absl/functional/function_ref.h"
#include "absl/status/status.h"
#include "absl/time/time.h"
#include "common/context.h"
#include "common/logger.h"
#include "google/protobuf/message.h"
#include "grpcpp/grpcpp.h"

namespace orvald::server {

// What the server puts on every unary call.
struct UnaryPolicy {
  // The deadline of each call, counted from its start; nullopt: none.
  std::optional<absl::Duration> timeout = absl::Seconds(1);
  // Where the recovery step logs a handler's failure.
  common::Logger logger = common::Logger::Default();
  // Whether the call's peer may call at all (see admission.h), asked before anything else of
  // the call is looked at; unset: every peer may.
  std::function<grpc::Status(grpc::ServerContext*)> admit = nullptr;
  // The gRPC calls admitted so far, unary and streaming, over every handler that shares the
  // policy (a method run with no call context, as the HTTP routes do, is not counted).
  std::shared_ptr<std::atomic<uint64_t>> calls_served = std::make_shared<std::atomic<uint64_t>>(0);
};

// The wire status for a handler's result (see the mapping above).
grpc::Status ToGrpcStatus(const absl::Status& status);

// Runs one unary call under `policy`: a peer the policy does not admit gets its refusal, then
// a request already found wanting gets `refused`, and only then does `work` run. `request` is
// only read for the failure log.
grpc::Status RunUnary(const UnaryPolicy& policy, grpc::ServerContext* call,
                      const google::protobuf::Message& request,
                      absl::FunctionRef<absl::Status(const common::ContextPtr&)> work,
                      const grpc::Status& refused = grpc::Status::OK);

class Handler {
 public:
  virtual ~Handler() = default;

  // The service to register.
  virtual grpc::Service* grpc_service() = 0;

  // Set by the server before it serves; until then the default policy applies.
  void set_unary_policy(std::shared_ptr<const UnaryPolicy> policy) {
    policy_ = std::move(policy);
  }

  // The gRPC calls admitted so far by every handler that shares this one's policy: on a
  // running server, the daemon's.
  uint64_t calls_served() const { return policy_->calls_served->load(std::memory_order_relaxed); }

 protected:
  // Fills `*response` through `work(ctx, response)`; a request the handler found wanting
  // answers `refused` instead, once the peer is admitted (see RunUnary).
  template <typename Request, typename Response>
  grpc::Status Unary(grpc::ServerContext* call, const Request* request, Response* response,
                     std::type_identity_t<absl::FunctionRef<absl::Status(const common::ContextPtr&, Response*)>>
                         work,
                     const grpc::Status& refused = grpc::Status::OK) const {
    return RunUnary(
        *policy_, call, *request,
        [&](const common::ContextPtr& ctx) { return work(ctx, response); }, refused);
  }

  // For a streaming method, which does not go through Unary: OK when the peer may call.
  grpc::Status Admit(grpc::ServerContext* call) const {
    grpc::Status admitted =
        policy_->admit && call != nullptr ? policy_->admit(call) : grpc::Status::OK;
    if (admitted.ok() && call != nullptr) {
      policy_->calls_served->fetch_add(1, std::memory_order_relaxed);
    }
    return admitted;
  }

 private:
  std::shared_ptr<const UnaryPolicy> policy_ = std::make_shared<UnaryPolicy>();
};

// The handler object of the gRPC service `S`: derives from S's generated base and replaces
// every one of its methods.
template <typename S>
class ServiceHandler : public S, public Handler {
 public:
  grpc::Service* grpc_service() override { return this; }
};

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_HANDLER_H_

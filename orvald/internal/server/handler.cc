/*
 * Runs the body of a unary call under the shared policy and turns its outcome into a gRPC status.
 * Admission comes first, then the count, then a refusal decided earlier, then the work, so a peer
 * that is not admitted is not counted and learns nothing about its request. A null call skips
 * admission, counting and the cancel probe but keeps the timeout and the exception barrier.
 */
#include "orvald/internal/server/handler.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"

namespace orvald::server {
namespace {

constexpr size_t kMaxStackBytes = 64 << 10;

// The call stack of the catching frame, at most kMaxStackBytes of it.
std::string StackText() {
  void* frames[128];
  int n = backtrace(frames, 128);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n && out.size() < kMaxStackBytes; ++i) {
    // backtrace_symbols returns null when it cannot allocate; each frame is then shown as "?".
    absl::StrAppend(&out, names != nullptr ? names[i] : "?", "\n");
  }
  std::free(names);
  // The loop checks the size before appending, so the last line can run past the limit and is cut
  // here.
  if (out.size() > kMaxStackBytes) out.resize(kMaxStackBytes);
  return out;
}

}  // namespace

grpc::Status ToGrpcStatus(const absl::Status& status) {
  switch (status.code()) {
    case absl::StatusCode::kOk:
      return grpc::Status::OK;
    case absl::StatusCode::kDeadlineExceeded:
      return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, std::string(status.message()));
    case absl::StatusCode::kCancelled:
      return grpc::Status(grpc::StatusCode::CANCELLED, std::string(status.message()));
    default:
      return grpc::Status(grpc::StatusCode::UNKNOWN, std::string(status.message()));
  }
}

grpc::Status RunUnary(const UnaryPolicy& policy, grpc::ServerContext* call,
                      const google::protobuf::Message& request,
                      absl::FunctionRef<absl::Status(const common::ContextPtr&)> work,
                      const grpc::Status& refused) {
  if (call != nullptr && policy.admit) {
    if (grpc::Status admitted = policy.admit(call); !admitted.ok()) return admitted;
  }
  if (call != nullptr) policy.calls_served->fetch_add(1, std::memory_order_relaxed);
  if (!refused.ok()) return refused;
  common::ContextPtr ctx = common::Context::Background();
  if (call != nullptr) {
    // The probe keeps the bare call pointer, so the context must not be used once the call is
    // over.
    ctx = common::Context::WithCancelProbe(ctx, [call] { return call->IsCancelled(); });
  }
  // Wraps the context above, so ctx carries the cancel probe as well as the deadline.
  if (policy.timeout) ctx = common::Context::WithTimeout(ctx, *policy.timeout);

  std::string failure;
  try {
    return ToGrpcStatus(work(ctx));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  policy.logger.Error(
      absl::StrCat(failure, ": ", request.ShortDebugString(), "\n", StackText()));
  return grpc::Status(grpc::StatusCode::INTERNAL, "unknown request error");
}

}  // namespace orvald::server

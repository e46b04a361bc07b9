/*
 * Calls RunUnary and ToGrpcStatus directly, with no server or network, to pin down what a caller
 * gets back from a unary call. Each RunUnary test builds its own UnaryPolicy, passes a lambda as
 * the work, and compares the returned status with what the lambda or the logger recorded. Together
 * they cover the code mapping, exceptions, deadlines and the order of the checks before the work.
 */
#include "orvald/internal/server/handler.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "google/protobuf/wrappers.pb.h"
#include "common/status.h"
#include "gtest/gtest.h"

namespace orvald::server {
namespace {

using ::testing::HasSubstr;

// Of the errors tried here, deadline and cancellation keep their codes and the others become
// UNKNOWN, while the text passes through unchanged: NotFoundError("x") comes out as UNKNOWN with
// "x".
TEST(HandlerTest, StatusMapping) {
  struct Case {
    absl::Status in;
    grpc::StatusCode code;
  };
  const Case cases[] = {
      {absl::OkStatus(), grpc::StatusCode::OK},
      {absl::DeadlineExceededError("scan: context deadline exceeded"),
       grpc::StatusCode::DEADLINE_EXCEEDED},
      {absl::CancelledError("context canceled"), grpc::StatusCode::CANCELLED},
      {absl::UnknownError("get home directory: $HOME is not defined"),
       grpc::StatusCode::UNKNOWN},
      {absl::NotFoundError("x"), grpc::StatusCode::UNKNOWN},
      {absl::InternalError("y"), grpc::StatusCode::UNKNOWN},
  };
  for (const Case& c : cases) {
    grpc::Status s = ToGrpcStatus(c.in);
    EXPECT_EQ(s.error_code(), c.code) << c.in;
    EXPECT_EQ(s.error_message(), std::string(c.in.message()));
  }
}

TEST(HandlerTest, RecoveryLogsTheRequestAndAnswersInternal) {
  std::vector<std::string> lines;
  UnaryPolicy policy;
  // The callback gets a view, so each line is copied into a string that outlasts the call.
  policy.logger = common::Logger::Plain([&](absl::string_view l) { lines.emplace_back(l); });
  google::protobuf::StringValue request;
  request.set_value("/some/path");
  // The return type is spelled out because a body that only throws would be deduced as returning
  // void.
  grpc::Status s = RunUnary(policy, nullptr, request, [](const common::ContextPtr&) -> absl::Status {
    throw std::runtime_error("index out of range");
  });
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // The client gets this fixed text; the exception's own words and the request appear in the log
  // line checked below.
  EXPECT_EQ(s.error_message(), "unknown request error");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("ERROR msg=index out of range: value: \"/some/path\""));
  EXPECT_LE(lines[0].size(), size_t{70 << 10});
}

TEST(HandlerTest, DeadlineComesFromThePolicy) {
  google::protobuf::StringValue request;
  struct Case {
    std::optional<absl::Duration> timeout;
    bool has_deadline;
  };
  for (const Case& c : {Case{absl::Seconds(1), true}, Case{std::nullopt, false}}) {
    UnaryPolicy policy;
    policy.timeout = c.timeout;
    std::optional<absl::Time> seen;
    RunUnary(policy, nullptr, request, [&](const common::ContextPtr& ctx) {
      seen = ctx->deadline();
      return absl::OkStatus();
    });
    EXPECT_EQ(seen.has_value(), c.has_deadline);
  }
  UnaryPolicy short_policy;
  short_policy.timeout = absl::Milliseconds(1);
  grpc::Status s = RunUnary(short_policy, nullptr, request, [](const common::ContextPtr& ctx) {
    // Blocks until the 1 ms deadline ends the context, so Err() has the deadline error to return.
    // Annotate puts "query: " before its text and keeps the code, which is why the status is still
    // DEADLINE_EXCEEDED.
    ctx->Wait();
    return common::Annotate("query", ctx->Err());
  });
  EXPECT_EQ(s.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  EXPECT_EQ(s.error_message(), "query: context deadline exceeded");
}

// Who the caller is comes first: a peer that may not call learns nothing of its request, not
// even that it was wanting; an admitted one gets the request's refusal before any work.
TEST(HandlerTest, AdmissionComesBeforeTheRequestsRefusalAndTheWork) {
  google::protobuf::StringValue request;
  const grpc::Status denied(grpc::StatusCode::PERMISSION_DENIED, "caller uid 7 is not ours");
  const grpc::Status wanting(grpc::StatusCode::INVALID_ARGUMENT, "path must be absolute: \"\"");
  struct Case {
    bool admitted;
    // Handed to RunUnary as its last argument; OK means there is nothing wrong with the request.
    grpc::Status refused;
    grpc::StatusCode want;
    bool works;
  };
  const Case cases[] = {
      {false, grpc::Status::OK, grpc::StatusCode::PERMISSION_DENIED, false},
      {false, wanting, grpc::StatusCode::PERMISSION_DENIED, false},
      {true, wanting, grpc::StatusCode::INVALID_ARGUMENT, false},
      {true, grpc::Status::OK, grpc::StatusCode::OK, true},
  };
  for (const Case& c : cases) {
    UnaryPolicy policy;
    policy.admit = [&c, &denied](grpc::ServerContext*) {
      return c.admitted ? grpc::Status::OK : denied;
    };
    grpc::ServerContext call;
    bool worked = false;
    const grpc::Status s = RunUnary(
        policy, &call, request,
        [&worked](const common::ContextPtr&) {
          worked = true;
          return absl::OkStatus();
        },
        c.refused);
    EXPECT_EQ(s.error_code(), c.want);
    // The code alone would not show whether the work ran before the refusal; this flag does.
    EXPECT_EQ(worked, c.works);
  }
}

}  // namespace
}  // namespace orvald::server

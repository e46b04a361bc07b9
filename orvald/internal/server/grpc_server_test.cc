/*
 * Checks the gRPC server's configuration handling and its listening behaviour without sending a
 * call over the network. The timeout test builds a server but never starts it, then runs a probe
 * handler's work directly to see the deadline it is given. The other tests start servers on ports
 * the system picks, then compare the bound address, the log lines and the failure texts.
 */
#include "orvald/internal/server/grpc_server.h"

#include "absl/time/clock.h"
#include "gmock/gmock.h"
#include "google/protobuf/wrappers.pb.h"
#include "grpcpp/impl/service_type.h"
#include "gtest/gtest.h"

namespace orvald::server {
namespace {

using ::testing::MatchesRegex;

// A handler object with no methods of its own; CallDeadline shows the deadline its calls get.
class ProbeHandler : public Handler {
 public:
  grpc::Service* grpc_service() override { return &service_; }

  // The null call stands for a run outside gRPC, so no client is needed; the deadline is copied
  // out because the context is handed only to the work.
  std::optional<absl::Time> CallDeadline() {
    google::protobuf::StringValue request, response;
    std::optional<absl::Time> deadline;
    Unary(nullptr, &request, &response,
          [&](const common::ContextPtr& ctx, google::protobuf::StringValue*) {
            deadline = ctx->deadline();
            return absl::OkStatus();
          });
    return deadline;
  }

 private:
  grpc::Service service_;
};

// Leaves the timeout key absent, so a caller that wants one must add it.
conf::Server::GRPC Grpc(const std::string& network, const std::string& addr) {
  conf::Server::GRPC c;
  c.set_network(network);
  c.set_addr(addr);
  return c;
}

TEST(GrpcServerTest, CallTimeoutFromConfiguration) {
  struct Case {
    std::optional<double> seconds;  // nullopt: the key is absent
    std::optional<absl::Duration> want;
  };
  const Case cases[] = {
      {std::nullopt, absl::Seconds(1)},
      {0, std::nullopt},
      {0.2, absl::Milliseconds(200)},
      {30, absl::Seconds(30)},
  };
  for (const Case& c : cases) {
    conf::Server::GRPC config = Grpc("", "");
    // Calling mutable_timeout() makes the key present even for 0, which separates "no deadline"
    // from the absent key's default of 1 s. For 0.2 the parts are 0 s and 200000000 ns.
    if (c.seconds) {
      config.mutable_timeout()->set_seconds(static_cast<int64_t>(*c.seconds));
      config.mutable_timeout()->set_nanos(
          static_cast<int32_t>((*c.seconds - static_cast<int64_t>(*c.seconds)) * 1e9));
    }
    ProbeHandler handler;
    // The server is destroyed at the end of this statement, but the handler shares ownership of
    // the policy New gave it.
    ASSERT_TRUE(GrpcServer::New(config, common::Logger::Default(), {&handler}).ok());
    // The call's deadline is the configured timeout from some instant during the call.
    const absl::Time before = absl::Now();
    std::optional<absl::Time> deadline = handler.CallDeadline();
    const absl::Time after = absl::Now();
    ASSERT_EQ(deadline.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_GE(*deadline, before + *c.want);
      EXPECT_LE(*deadline, after + *c.want);
    }
  }
}

TEST(GrpcServerTest, ListensWhereConfigured) {
  struct Case {
    std::string network, addr, bound;
  };
  // An empty host under tcp4 becomes 0.0.0.0. The patterns reject port 0, so the address must show
  // the port actually bound.
  const Case cases[] = {
      {"", "", "127\\.0\\.0\\.1:[1-9][0-9]*"},
      {"tcp", "127.0.0.1:0", "127\\.0\\.0\\.1:[1-9][0-9]*"},
      {"tcp4", ":0", "0\\.0\\.0\\.0:[1-9][0-9]*"},
  };
  for (const Case& c : cases) {
    // Declared before the server, so it outlives the logger copy that writes into it.
    std::vector<std::string> lines;
    auto logger = common::Logger::Plain([&](absl::string_view l) { lines.emplace_back(l); });
    ProbeHandler handler;
    auto server = GrpcServer::New(Grpc(c.network, c.addr), logger, {&handler});
    ASSERT_TRUE(server.ok()) << server.status();
    ASSERT_TRUE((*server)->Start().ok());
    EXPECT_THAT((*server)->address(), MatchesRegex(c.bound));
    (*server)->Stop(absl::Now() + absl::Seconds(1));
    EXPECT_THAT(lines, ::testing::ElementsAre(
                           "INFO msg=[gRPC] server listening on: " + (*server)->address(),
                           "INFO msg=[gRPC] server stopping"));
  }
  ProbeHandler handler;
  // The network is rejected in New, before any socket is opened.
  EXPECT_EQ(GrpcServer::New(Grpc("udp", ":0"), common::Logger::Default(), {&handler})
                .status()
                .message(),
            "listen udp: unknown network udp");
}

TEST(GrpcServerTest, AnAddressInUseIsRefused) {
  ProbeHandler handler;
  auto first = GrpcServer::New(Grpc("tcp", "127.0.0.1:0"), common::Logger::Default(), {&handler});
  ASSERT_TRUE(first.ok()) << first.status();
  ASSERT_TRUE((*first)->Start().ok());
  // New opens no socket, so it succeeds on a taken address; the conflict appears only in Start,
  // while the first server still listens.
  auto second =
      GrpcServer::New(Grpc("tcp", (*first)->address()), common::Logger::Default(), {&handler});
  ASSERT_TRUE(second.ok()) << second.status();
  EXPECT_EQ((*second)->Start().message(),
            "listen tcp " + (*first)->address() + ": bind: address already in use");
  (*first)->Stop(absl::Now() + absl::Seconds(1));
}

}  // namespace
}  // namespace orvald::server

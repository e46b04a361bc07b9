// Starts the real daemon on a temporary configuration and talks to it over gRPC on loopback.

#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "grpc/health/v1/health.grpc.pb.h"
#include "grpc/reflection/v1alpha/reflection.grpc.pb.h"
#include "grpcpp/generic/generic_stub.h"
#include "grpcpp/grpcpp.h"
#include "gtest/gtest.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::MatchesRegex;

// Channel() goes before listening_line(), because it asks for the address and the accessor only
// returns what is stored. The reflection, health and unknown-method calls share that channel, and
// the signal comes last since they need a running daemon.
TEST(DaemonTest, ServesTheSixServicesThenStopsOnSigterm) {
  Daemon daemon(Config("127.0.0.1:0"));
  auto channel = daemon.Channel();
  ASSERT_NE(daemon.listening_line(), "") << daemon.process().Stderr();
  char host[256] = {};
  // The length leaves out the last byte, which stays zero from the initializer and ends the string
  // even if the host name is cut short.
  gethostname(host, sizeof(host) - 1);
  EXPECT_THAT(daemon.listening_line(),
              MatchesRegex(absl::StrCat(
                  "INFO ts=[0-9T:+-]+(Z|[+-][0-9:]+)? caller=server/grpc_server.cc:[0-9]+ "
                  "service.id=",
                  host,
                  " service.name= service.version=0.3.3-2-g667791e trace.id= span.id= "
                  "msg=\\[gRPC\\] server listening on: 127.0.0.1:[0-9]+")));

  // Reflection lists the six services, health and reflection.
  {
    auto stub = grpc::reflection::v1alpha::ServerReflection::NewStub(channel);
    auto ctx = CallContext();
    auto stream = stub->ServerReflectionInfo(ctx.get());
    grpc::reflection::v1alpha::ServerReflectionRequest req;
    req.set_list_services("");
    // One stream carries both questions, with a Read after each Write to pair the answer with its
    // request. WritesDone then tells the server that no more will come, so that Finish can return
    // the final status.
    ASSERT_TRUE(stream->Write(req));
    grpc::reflection::v1alpha::ServerReflectionResponse resp;
    ASSERT_TRUE(stream->Read(&resp));
    std::vector<std::string> names;
    for (const auto& s : resp.list_services_response().service()) names.push_back(s.name());
    EXPECT_THAT(names, IsSupersetOf({"orvald.v1.Scan", "orvald.v1.Clean", "orvald.v1.Monitor",
                                     "orvald.v1.ContributionService",
                                     "orvald.v1.ProjectStatusService",
                                     "orvald.v1.ProjectDetailService", "grpc.health.v1.Health"}));
    // The schema itself is served: the file of a symbol comes back.
    req.set_file_containing_symbol("orvald.v1.FileWithMostChanges");
    ASSERT_TRUE(stream->Write(req));
    ASSERT_TRUE(stream->Read(&resp));
    EXPECT_GT(resp.file_descriptor_response().file_descriptor_proto_size(), 0);
    stream->WritesDone();
    EXPECT_TRUE(stream->Finish().ok());
  }

  // Health: serving.
  {
    auto stub = grpc::health::v1::Health::NewStub(channel);
    grpc::health::v1::HealthCheckRequest req;
    grpc::health::v1::HealthCheckResponse resp;
    auto ctx = CallContext();
    ASSERT_TRUE(stub->Check(ctx.get(), req, &resp).ok());
    EXPECT_EQ(resp.status(), grpc::health::v1::HealthCheckResponse::SERVING);
  }

  // A method name that no service has.
  {
    // The generated stubs offer no call for a method outside the schema; the generic stub takes
    // the path as a string and sends raw bytes.
    grpc::GenericStub generic(channel);
    auto ctx = CallContext();
    grpc::Slice empty("");
    grpc::ByteBuffer request(&empty, 1), response;
    grpc::Status status;
    // The callback runs on a thread of gRPC's, so mu guards status and done. The context, request
    // and response are locals that must outlive the call, and the wait below sees to that.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    generic.UnaryCall(ctx.get(), "/orvald.v1.Scan/NoSuchMethod", grpc::StubOptions(), &request,
                      &response, [&](grpc::Status s) {
                        std::lock_guard<std::mutex> lock(mu);
                        status = s;
                        done = true;
                        // Notifying with the lock held keeps the test from waking, leaving the
                        // block and destroying cv while this call still uses it.
                        cv.notify_one();
                      });
    std::unique_lock<std::mutex> lock(mu);
    // The predicate covers a callback that ran before the wait began, whose notification would
    // otherwise be missed.
    cv.wait(lock, [&] { return done; });
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  }

  daemon.process().Signal(SIGTERM);
  EXPECT_EQ(daemon.process().Wait(), 0) << daemon.process().Stderr();
  EXPECT_THAT(daemon.process().Stdout(), HasSubstr("msg=[gRPC] server stopping"));
}

// The pattern asks for a port that does not start with 0, so an address that merely repeats port 0
// fails. Each signal gets a daemon of its own, since the first one ends it.
TEST(DaemonTest, EmptyAddressListensOnLoopbackAndEveryStopSignalEndsCleanly) {
  for (int sig : {SIGINT, SIGQUIT}) {
    Daemon daemon("server:\n  grpc: {}\ndata:\n  database:\n    driver: sqlite3\n");
    EXPECT_THAT(daemon.Address(), MatchesRegex("127.0.0.1:[1-9][0-9]*"))
        << daemon.process().Stderr();
    daemon.process().Signal(sig);
    EXPECT_EQ(daemon.process().Wait(), 0) << sig;
  }
}

TEST(DaemonTest, StartupFailuresExitWithStatusTwo) {
  // A port already taken.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the kernel choose a free one, and getsockname below reads back which it
  // was. The socket stays open until all cases have run, so the port remains taken.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof(sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  const std::string taken = absl::StrCat("127.0.0.1:", ntohs(sa.sin_port));

  // One failing start: the configuration text, extra arguments, and a part of what standard error
  // must say.
  struct Case {
    std::string name;
    std::string config;
    std::vector<std::string> args;
    std::string stderr_has;
  };
  const Case cases[] = {
      {"port in use", Config(taken), {}, "listen tcp " + taken + ": bind: address already in use"},
      {"missing section", "server:\n  grpc: {}\n", {}, "data.database"},
      {"bad duration", "server:\n  grpc:\n    timeout: 1m\ndata:\n  database: {}\n", {},
       "decode config"},
      {"undefined option", Config("127.0.0.1:0"), {"-nope"},
       "flag provided but not defined: -nope\nUsage of"},
      {"missing conf path", Config("127.0.0.1:0"), {"-conf", "/nonexistent/configs"},
       "/nonexistent/configs"},
  };
  for (const Case& c : cases) {
    Daemon daemon(c.config, c.args);
    // No signal is sent, so the daemon has to end by itself; one that kept running would give -1
    // after Wait's 30 s.
    EXPECT_EQ(daemon.process().Wait(), 2) << c.name;
    EXPECT_THAT(daemon.process().Stderr(), HasSubstr(c.stderr_has)) << c.name;
  }
  close(fd);
}

TEST(DaemonTest, DefaultConfigPathIsTwoFoldersUp) {
  // Run from <tmp>/a/b without -conf: ../../configs is <tmp>/configs.
  TempDir dir;
  dir.Write("configs/config.yaml", Config("127.0.0.1:0"));
  dir.Write("a/b/.keep", "");
  // ChildProcess is used directly here, without the Daemon class that provides a working folder,
  // so the test puts the country database there itself.
  std::filesystem::copy_file(CountryDbFile(), dir.path() + "/a/b/GeoLite2-Country.mmdb");
  const std::vector<std::string> env = {"HOME=" + dir.path() + "/home"};
  ChildProcess daemon({ORVALD_BIN}, dir.path() + "/a/b", env);
  EXPECT_NE(daemon.WaitForLine(kListening, absl::Seconds(30)), "") << daemon.Stderr();
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(), 0);

  // One folder higher, the same relative path leads to configs beside <tmp> instead of inside it.
  ChildProcess lost({ORVALD_BIN}, dir.path() + "/a", env);  // ../../configs does not exist
  EXPECT_EQ(lost.Wait(), 2);
  EXPECT_THAT(lost.Stderr(), HasSubstr("../../configs"));
}

}  // namespace
}  // namespace e2e

// A daemon is ready when it says so: once it tells the service manager READY=1, and already
// once its gRPC face logs that it listens, the calls whose figures need samples (CPU use,
// memory, network speed) answer on the very first try, on both faces. One daemon per address:
// a second one on the address of a first stops at start.

#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "common/testing/notify_listener.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "httplib.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

namespace v1 = orvald::v1;
using common::testing::NotifyListener;
using ::testing::HasSubstr;

constexpr char kHttpListening[] = "[HTTP] server listening on: ";

std::string WithHttp(const std::string& config) {
  return absl::StrReplaceAll(config, {{"server:\n", "server:\n  http:\n    addr: 127.0.0.1:0\n"}});
}

// The three calls over gRPC, each on its own thread, all at once; the failures as text.
std::vector<std::string> CallGrpc(const std::shared_ptr<grpc::Channel>& channel) {
  auto stub = v1::Monitor::NewStub(channel);
  grpc::Status cpu, memory, speed;
  {
    std::jthread a([&] {
      v1::GetCPUUsageResponse r;
      cpu = stub->GetCPUUsage(CallContext().get(), {}, &r);
    });
    std::jthread b([&] {
      v1::GetMemoryUsageResponse r;
      memory = stub->GetMemoryUsage(CallContext().get(), {}, &r);
    });
    std::jthread c([&] {
      v1::GetNetworkSpeedResponse r;
      speed = stub->GetNetworkSpeed(CallContext().get(), {}, &r);
    });
  }
  std::vector<std::string> failed;
  for (const auto& [name, s] : {std::pair{"GetCPUUsage", &cpu}, std::pair{"GetMemoryUsage", &memory},
                                std::pair{"GetNetworkSpeed", &speed}}) {
    if (!s->ok()) failed.push_back(absl::StrCat("gRPC ", name, ": ", s->error_message()));
  }
  return failed;
}

// The same three over HTTP.
std::vector<std::string> CallHttp(const std::string& address) {
  const std::vector<std::string> routes = {"cpu-usage", "memory-usage", "network-speed"};
  std::vector<std::string> answers(routes.size());
  {
    std::vector<std::jthread> calls;
    for (size_t i = 0; i < routes.size(); ++i) {
      calls.emplace_back([&, i] {
        httplib::Client client(absl::StrCat("http://", address));
        client.set_read_timeout(10, 0);
        auto res = client.Get(absl::StrCat("/v1/monitor/", routes[i]));
        if (!res) {
          answers[i] = absl::StrCat("HTTP ", routes[i], ": ", httplib::to_string(res.error()));
        } else if (res->status != 200) {
          answers[i] = absl::StrCat("HTTP ", routes[i], ": ", res->status, " ", res->body);
        }
      });
    }
  }
  std::vector<std::string> failed;
  for (const std::string& a : answers) {
    if (!a.empty()) failed.push_back(a);
  }
  return failed;
}

TEST(ReadyTest, TheFirstCallsAnswerOnBothFacesStartAfterStart) {
  for (int start = 0; start < 5; ++start) {
    SCOPED_TRACE(absl::StrCat("start ", start));
    TempDir dir;
    NotifyListener manager(dir.path() + "/notify");
    Daemon daemon(WithHttp(Config("127.0.0.1:0")), {}, {"NOTIFY_SOCKET=" + manager.name()});

    // The gRPC face is the first to listen: its calls answer from that moment.
    const std::string address = daemon.Address();
    ASSERT_NE(address, "") << daemon.process().Stderr();
    EXPECT_THAT(CallGrpc(daemon.Channel()), ::testing::IsEmpty());

    // READY=1 once both listen; then both faces at once.
    ASSERT_EQ(manager.Receive(absl::Seconds(30)), "READY=1") << daemon.process().Stderr();
    const std::string line = daemon.process().WaitForLine(kHttpListening, absl::Seconds(1));
    ASSERT_NE(line, "") << "READY=1 came before the HTTP face listened";
    const std::string http = line.substr(line.find(kHttpListening) + sizeof(kHttpListening) - 1);
    std::vector<std::string> failed;
    {
      std::jthread grpc([&] { failed = CallGrpc(daemon.Channel()); });
      for (std::string& f : CallHttp(http)) ADD_FAILURE() << f;
    }
    EXPECT_THAT(failed, ::testing::IsEmpty());

    ExpectCleanStop(daemon);
    EXPECT_EQ(manager.Receive(), "STOPPING=1");
  }
}

TEST(ReadyTest, ASecondDaemonOnTheAddressOfAFirstStopsAtStart) {
  Daemon first(Config("127.0.0.1:0"));
  const std::string address = first.Address();
  ASSERT_NE(address, "") << first.process().Stderr();

  Daemon second(Config(address));
  EXPECT_EQ(second.process().Wait(), 2);
  EXPECT_THAT(second.process().Stderr(),
              HasSubstr(absl::StrCat("listen tcp ", address, ": bind: address already in use")));
  // The first goes on answering, alone.
  EXPECT_TRUE(CheckHealth(first.Channel()).ok());
  ExpectCleanStop(first);
}

}  // namespace
}  // namespace e2e

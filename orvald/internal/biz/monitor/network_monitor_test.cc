#include "orvald/internal/biz/monitor/network_monitor.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/monitor/testing.h"

namespace orvald::monitor {
namespace {

using testing::Interface;

class NetworkMonitorTest : public ::testing::Test {
 protected:
  NetworkMonitorTest() {
    testing::WriteNetDev(tree_, {});
    auto m = NewNetworkMonitor(log_.logger(), {tree_.Path("proc"), tree_.Path("sys")});
    EXPECT_TRUE(m.ok()) << m.status();
    monitor_ = *std::move(m);
  }
  void GatherWith(const std::vector<Interface>& ifaces) {
    testing::WriteNetDev(tree_, ifaces);
    monitor_->Gather();
  }

  common::testing::TempTree tree_;
  testing::LogCapture log_;
  std::unique_ptr<NetworkMonitor> monitor_;
};

TEST_F(NetworkMonitorTest, SumsTheNewestSampleOfEveryInterface) {
  GatherWith({{"eth0", 100, 10}, {"wlan0", 50, 5}, {"lo", 7000, 7000, "0x9"},
              {"eth1", 9000, 9000, "0x1002"}});
  NetworkTraffic t = monitor_->GetNetworkTrafficInBytesInLastInterval();
  EXPECT_TRUE(t.found);
  EXPECT_EQ(t.bytes_recv, 150u);  // loopback and the interface that is down left out
  EXPECT_EQ(t.bytes_sent, 15u);
  EXPECT_TRUE(t.time.has_value());

  // Two gathers since the last read: eth0's newer sample counts, and wlan0, gone from the
  // newer gather, still counts with its older one. An interface named "all" never counts.
  GatherWith({{"eth0", 200, 20}, {"wlan0", 60, 6}});
  GatherWith({{"eth0", 300, 30}, {"all", 5000, 5000}});
  t = monitor_->GetNetworkTrafficInBytesInLastInterval();
  EXPECT_EQ(t.bytes_recv, 360u);
  EXPECT_EQ(t.bytes_sent, 36u);

  // Every read empties the store.
  t = monitor_->GetNetworkTrafficInBytesInLastInterval();
  EXPECT_FALSE(t.found);
  EXPECT_EQ(t.bytes_recv, 0u);
  EXPECT_FALSE(t.time.has_value());
}

TEST_F(NetworkMonitorTest, TheTaskLogsFailedGathersAndItsStop) {
  auto started = BootstrapNetworkMonitor(log_.logger(), {absl::Milliseconds(2)},
                                         {tree_.Path("proc"), tree_.Path("sys")});
  ASSERT_TRUE(started.ok()) << started.status();
  tree_.Text("proc/net/dev", "Inter-| Receive\n face |bytes\n  eth0: 12 oops\n");
  EXPECT_TRUE(log_.WaitFor("ERROR metric-network-gathering=gathering network metrics: "));
  started->cleanup();
  EXPECT_THAT(log_.With("stop gathering"),
              ::testing::ElementsAre("INFO metric-network-gathering=stop gathering network metrics"));
}

}  // namespace
}  // namespace orvald::monitor

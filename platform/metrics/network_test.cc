/*
 * Builds small proc and sys trees and checks which interfaces NetworkCollector turns into samples
 * and how it words its failures. The fixture supplies the flags of a fixed set of interfaces, and
 * each test that needs a net/dev table writes its own, so the table decides which of those flags
 * files are read. Most error cases name the exact file and line, which ties them to the two-line
 * header used here.
 */
#include "platform/metrics/network.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace platform::metrics {
namespace {

using common::testing::TempTree;

constexpr char kHeader[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

class NetworkTest : public ::testing::Test {
 protected:
  // Runs before each test. The flags cover each outcome of the filter: up, down, loopback and
  // unreadable. Flags of an interface that the table does not list have no effect.
  void SetUp() override {
    tree_.Text("sys/class/net/lo/flags", "0x9\n");         // up, loopback
    tree_.Text("sys/class/net/eth0/flags", "0x1003\n");    // up, broadcast, multicast
    tree_.Text("sys/class/net/eth1/flags", "0x1002\n");    // down
    tree_.Text("sys/class/net/docker0/flags", "0x1003");  // no newline
    tree_.Dir("sys/class/net/wlan0");                      // went away: no flags file
  }

  std::string Proc() const { return tree_.Path("proc"); }
  std::string Sys() const { return tree_.Path("sys"); }
  std::string DevPath() const { return tree_.Path("proc/net/dev"); }

  TempTree tree_;
  SampleStore store_;
};

// Five interfaces go in and two come out: lo is loopback, eth1 is down and wlan0 has no flags
// file. The kept ones are eth0, with its first counter joined to the colon, and docker0, with
// flags that lack a line feed and a receive count at the top of the 64-bit range.
TEST_F(NetworkTest, OnlyUpInterfacesThatAreNotLoopback) {
  tree_.Text("proc/net/dev",
             absl::StrCat(
                 kHeader,
                 "    lo: 2776770   11307    0    0    0     0          0         0  2776770"
                 "   11307    0    0    0     0       0          0\n",
                 // An old kernel: the first counter right after the colon.
                 "  eth0:1215645    2751    3    4    5     6          7         8  1782404"
                 "    4324   11   12   13   427      15         16\n",
                 "  eth1: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n",
                 " wlan0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n",
                 "docker0: 18446744073709551615 1 0 0 0 0 0 0 9 2 0 0 0 0 0 0\n"));
  NetworkCollector network(Proc(), Sys());
  ASSERT_TRUE(network.Init().ok());
  const absl::Time before = absl::Now();
  ASSERT_TRUE(network.Gather(store_).ok());
  const absl::Time after = absl::Now();

  const std::vector<Sample> samples = store_.Take();
  // Must be an assertion that stops the test, since the lines below index both samples.
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].measurement, "net");
  EXPECT_EQ(samples[0].tags, (std::map<std::string, std::string>{{"interface", "eth0"}}));
  // The uint64_t braces are needed to select the count alternative of FieldValue; a plain int
  // literal would not. The table gives eth0 different values in neighbouring columns, so picking a
  // wrong column changes the result.
  const std::map<std::string, FieldValue> eth0 = {
      {"bytes_recv", uint64_t{1215645}}, {"packets_recv", uint64_t{2751}},
      {"err_in", uint64_t{3}},           {"drop_in", uint64_t{4}},
      {"bytes_sent", uint64_t{1782404}}, {"packets_sent", uint64_t{4324}},
      {"err_out", uint64_t{11}},         {"drop_out", uint64_t{12}},
  };
  EXPECT_EQ(samples[0].fields, eth0);
  EXPECT_EQ(samples[1].Tag("interface"), "docker0");
  // The exact maximum shows that the counter never passes through a double, which would round it
  // to 2^64.
  EXPECT_EQ(samples[1].Count("bytes_recv"), UINT64_MAX);
  EXPECT_EQ(samples[1].Count("bytes_sent"), 9u);
  for (const Sample& s : samples) {
    EXPECT_GE(s.time, before);
    EXPECT_LE(s.time, after);
  }
}

// An idle table is a success, not an error; the empty piece after the last line feed must not be
// taken for a malformed interface.
TEST_F(NetworkTest, HeaderOnlyGivesNoSample) {
  tree_.Text("proc/net/dev", kHeader);
  NetworkCollector network(Proc(), Sys());
  ASSERT_TRUE(network.Gather(store_).ok());
  EXPECT_EQ(store_.Size(), 0u);
}

TEST_F(NetworkTest, MalformedLineFailsWithLineAndReason) {
  struct Case {
    std::string line;
    std::string reason;
  };
  // Each line has a single defect, so the reason is unambiguous. The name is checked before the
  // counters, and the number of counters before their values. The last value is 2^64, one past the
  // largest count.
  const Case cases[] = {
      {"eth0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "no \":\" after the interface name"},
      {": 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "bad interface name \"\""},
      {"../x: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "bad interface name \"../x\""},
      {"eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "eth0: 15 counters, 16 expected"},
      {"eth0:", "eth0: 0 counters, 16 expected"},
      {"eth0: 1 2 3 4 5 6 7 8 x 10 11 12 13 14 15 16",
       "eth0: counter \"x\" is not a 64-bit count"},
      {"eth0: 18446744073709551616 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
       "eth0: counter \"18446744073709551616\" is not a 64-bit count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    tree_.Text("proc/net/dev", absl::StrCat(kHeader, c.line, "\n"));
    NetworkCollector network(Proc(), Sys());
    // The collector is built without calling Init, which Gather does not depend on.
    EXPECT_EQ(network.Gather(store_).message(), absl::StrCat(DevPath(), ":3: ", c.reason));
  }
  // Parsing stops before any sample is added, so the store is still empty after all the cases.
  EXPECT_EQ(store_.Size(), 0u);
}

TEST_F(NetworkTest, FlagsThatAreNotHexFail) {
  tree_.Text("proc/net/dev",
             absl::StrCat(kHeader, "eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"));
  // Replaces the valid flags from SetUp. The message quotes the text without its line feed, hence
  // "up" alone.
  tree_.Text("sys/class/net/eth0/flags", "up\n");
  NetworkCollector network(Proc(), Sys());
  EXPECT_EQ(network.Gather(store_).message(),
            absl::StrCat(Sys(), "/class/net/eth0/flags: \"up\" is not a hex number"));
}

// No net/dev is written. Init and Gather read the same path and pass the read's error on
// unchanged, so one expected text serves both.
TEST_F(NetworkTest, UnreadableFileFailsWithTheReadError) {
  NetworkCollector network(Proc(), Sys());
  const std::string want = absl::StrCat("open ", DevPath(), ": no such file or directory");
  EXPECT_EQ(network.Init().message(), want);
  EXPECT_EQ(network.Gather(store_).message(), want);
}

}  // namespace
}  // namespace platform::metrics

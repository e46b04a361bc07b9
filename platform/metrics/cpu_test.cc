#include "platform/metrics/cpu.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/time/clock.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace platform::metrics {
namespace {

using common::testing::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A /proc/stat line: the first field, then its columns in the kernel's order (user nice
// system idle iowait irq softirq steal guest guest_nice).
struct Line {
  std::string name;
  // May hold fewer than ten values: four make the line of an old kernel.
  std::vector<uint64_t> columns;
};

// Same order as the columns of Line, so entry i of a case's expected shares belongs to column i;
// reordering one means reordering the other.
constexpr const char* kUsageFields[] = {
    "usage_user",    "usage_nice",      "usage_system", "usage_idle",  "usage_iowait",
    "usage_irq",     "usage_softirq",   "usage_steal",  "usage_guest", "usage_guest_nice"};

class CpuTest : public ::testing::Test {
 protected:
  // Writes <proc>/stat with `lines` among the other lines a kernel writes, which the
  // collector must pass over.
  void WriteStat(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) {
      // The aggregate line gets two blanks, as the kernel writes it: splitting at each blank
      // without skipping empty fields would yield an empty first column.
      absl::StrAppend(&text, line.name, line.name == "cpu" ? "  " : " ",
                      absl::StrJoin(line.columns, " "), "\n");
    }
    absl::StrAppend(&text,
                    "intr 1462898 22 0 0\nctxt 5632112\nbtime 1700000000\nprocesses 8061\n"
                    "procs_running 2\nprocs_blocked 0\nsoftirq 9 1 2 3 4 5 6 7 8 9 10\n");
    tree_.Text("proc/stat", text);
  }

  // Only builds the path; a test may ask for it before any stat file exists.
  std::string Proc() const { return tree_.Path("proc"); }

  // The entries of the samples, in order.
  static std::vector<std::string> Entries(const std::vector<Sample>& samples) {
    std::vector<std::string> entries;
    for (const Sample& s : samples) entries.emplace_back(s.Tag("cpu"));
    return entries;
  }

  TempTree tree_;
  SampleStore store_;
};

TEST_F(CpuTest, FirstGatherAddsNothing) {
  // Nonzero on purpose: a collector that measured from zero instead of skipping the first gather
  // would see totals of 100 and 50 and add two samples.
  WriteStat({{"cpu", {10, 0, 10, 80}}, {"cpu0", {5, 0, 5, 40}}});
  CpuCollector cpu(Proc());
  ASSERT_TRUE(cpu.Init().ok());
  ASSERT_TRUE(cpu.Gather(store_).ok());
  EXPECT_EQ(store_.Size(), 0u);
}

TEST_F(CpuTest, GatherSinceBootMeasuresFromZeroThenGatherGoesOnFromIt) {
  WriteStat({{"cpu", {10, 0, 10, 80}}, {"cpu0", {0, 0, 0, 0}}});
  CpuCollector cpu(Proc());
  ASSERT_TRUE(cpu.GatherSinceBoot(store_).ok());
  std::vector<Sample> samples = store_.Take();
  ASSERT_EQ(samples.size(), 1u);  // cpu0 has no time since boot: no sample
  EXPECT_EQ(samples[0].Tag("cpu"), "cpu-total");
  EXPECT_DOUBLE_EQ(*samples[0].Float("usage_user"), 10);
  EXPECT_DOUBLE_EQ(*samples[0].Float("usage_system"), 10);

  WriteStat({{"cpu", {60, 0, 10, 130}}, {"cpu0", {50, 0, 0, 50}}});
  ASSERT_TRUE(cpu.Gather(store_).ok());
  samples = store_.Take();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_DOUBLE_EQ(*samples[0].Float("usage_user"), 50);
  EXPECT_DOUBLE_EQ(*samples[1].Float("usage_user"), 50);
}

// One entry's shares between two gathers. The tick length cancels in every share, so the
// expected values follow from the tick counts alone.
TEST_F(CpuTest, UsageSharesFromTickDifferences) {
  struct Case {
    const char* name;
    std::vector<uint64_t> before, after;
    std::vector<double> usage;  // in the order of kUsageFields
  };
  // In the guest case Δuser is 60 and Δidle 40, so the total is 100; the 20 guest ticks leave 40
  // for usage_user. The 2^64 case needs exact integer differences: doubles of that size lie 2048
  // apart, so converting the counters before subtracting would turn the differences of 100 and 400
  // into 0.
  const Case cases[] = {
      {"every column moves",
       {100, 200, 300, 400, 500, 600, 700, 800, 10, 20},
       // Δ: user 40 (guest 10 inside), nice 20 (guest_nice 5 inside), system 30, idle 60,
       // iowait 10, irq 10, softirq 20, steal 10: total 200.
       {140, 220, 330, 460, 510, 610, 720, 810, 20, 25},
       {15, 7.5, 15, 30, 5, 5, 10, 5, 5, 2.5}},
      {"all busy time is nice",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 75, 0, 25, 0, 0, 0, 0, 0, 0},
       {0, 75, 0, 25, 0, 0, 0, 0, 0, 0}},
      {"guest is taken out of user",
       {1000, 0, 0, 1000, 0, 0, 0, 0, 500, 0},
       {1060, 0, 0, 1040, 0, 0, 0, 0, 520, 0},
       {40, 0, 0, 40, 0, 0, 0, 0, 20, 0}},
      {"guest_nice is taken out of nice",
       {0, 30, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 80, 0, 50, 0, 0, 0, 0, 0, 50},
       {0, 0, 0, 50, 0, 0, 0, 0, 0, 50}},
      {"old kernel with four columns",
       {10, 20, 30, 40},
       {20, 20, 40, 120},
       {10, 0, 10, 80, 0, 0, 0, 0, 0, 0}},
      {"counters near 2^64",
       {18446744073709551000u, 0, 0, 18446744073709551000u},
       {18446744073709551100u, 0, 0, 18446744073709551400u},
       {20, 0, 0, 80, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new collector per case, or the first gather would measure against the counters of the case
    // before.
    CpuCollector cpu(Proc());
    WriteStat({{"cpu", c.before}});
    ASSERT_TRUE(cpu.Gather(store_).ok());
    WriteStat({{"cpu", c.after}});
    ASSERT_TRUE(cpu.Gather(store_).ok());
    // Taking also empties the store, which the next case's count of one sample depends on.
    const std::vector<Sample> samples = store_.Take();
    ASSERT_EQ(samples.size(), 1u);
    // Holds for the four-column case too: missing columns still produce their fields, with a share
    // of 0.
    EXPECT_EQ(samples[0].fields.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
      SCOPED_TRACE(kUsageFields[i]);
      // Fields can hold other types than double, so whole shares such as 0 or 75 must be checked
      // not to arrive as integers.
      ASSERT_TRUE(std::holds_alternative<double>(samples[0].fields.at(kUsageFields[i])));
      EXPECT_DOUBLE_EQ(*samples[0].Float(kUsageFields[i]), c.usage[i]);
    }
  }
}

TEST_F(CpuTest, EntriesInFileOrderWithOneTimeStamp) {
  CpuCollector cpu(Proc());
  WriteStat({{"cpu", {0, 0, 0, 0}}, {"cpu0", {0, 0, 0, 0}}, {"cpu1", {7, 0, 0, 7}},
             {"cpu2", {0, 0, 0, 0}}});
  ASSERT_TRUE(cpu.Gather(store_).ok());
  // cpu1 does not move: Δtotal 0 gives it no sample.
  WriteStat({{"cpu", {10, 0, 0, 30}}, {"cpu0", {10, 0, 0, 10}}, {"cpu1", {7, 0, 0, 7}},
             {"cpu2", {0, 0, 0, 20}}});
  // These two readings bracket the second gather, so its time stamp must fall between them.
  const absl::Time before = absl::Now();
  ASSERT_TRUE(cpu.Gather(store_).ok());
  const absl::Time after = absl::Now();

  const std::vector<Sample> samples = store_.Take();
  EXPECT_THAT(Entries(samples), ElementsAre("cpu-total", "cpu0", "cpu2"));
  for (const Sample& s : samples) {
    EXPECT_EQ(s.measurement, "cpu");
    EXPECT_EQ(s.tags.size(), 1u);
    EXPECT_EQ(s.time, samples[0].time);
  }
  EXPECT_GE(samples[0].time, before);
  EXPECT_LE(samples[0].time, after);
  // The shares are 10 of 40 ticks, 10 of 20 and 20 of 20; each entry is measured against its own
  // total, not the machine's.
  EXPECT_DOUBLE_EQ(*samples[0].Float("usage_user"), 25);
  EXPECT_DOUBLE_EQ(*samples[1].Float("usage_user"), 50);
  EXPECT_DOUBLE_EQ(*samples[2].Float("usage_idle"), 100);
}

TEST_F(CpuTest, CountersGoingBackFailAndBecomeTheNextBase) {
  CpuCollector cpu(Proc());
  WriteStat({{"cpu", {100, 0, 0, 100}}, {"cpu0", {50, 0, 0, 50}}, {"cpu1", {50, 0, 0, 50}}});
  ASSERT_TRUE(cpu.Gather(store_).ok());

  // cpu0 went back (a reset); cpu-total before it still counts, cpu1 after it adds nothing.
  WriteStat({{"cpu", {110, 0, 0, 110}}, {"cpu0", {5, 0, 0, 5}}, {"cpu1", {60, 0, 0, 60}}});
  // cpu0 falls by 45 ticks in both columns, a Δtotal of -90.
  const absl::Status failed = cpu.Gather(store_);
  EXPECT_EQ(failed.code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(failed.message(), "current total CPU time is less than previous total CPU time");
  // Emptying the store here also keeps this sample out of the check after the next gather.
  EXPECT_THAT(Entries(store_.Take()), ElementsAre("cpu-total"));

  // Measured from the failed gather's counters, cpu1 included.
  WriteStat({{"cpu", {120, 0, 0, 130}}, {"cpu0", {8, 0, 0, 6}}, {"cpu1", {60, 0, 0, 70}}});
  // Against the first gather's counters cpu0 would still be 86 ticks behind and fail again.
  ASSERT_TRUE(cpu.Gather(store_).ok());
  const std::vector<Sample> samples = store_.Take();
  ASSERT_THAT(Entries(samples), ElementsAre("cpu-total", "cpu0", "cpu1"));
  // User shares are 10 of 30 ticks for cpu-total and 3 of 4 for cpu0. cpu1 moved by 10 idle ticks
  // only; had it kept its base of 50 and 50, its user share would be a third instead of 0.
  EXPECT_DOUBLE_EQ(*samples[0].Float("usage_user"), 100.0 / 3);
  EXPECT_DOUBLE_EQ(*samples[1].Float("usage_user"), 75);
  EXPECT_DOUBLE_EQ(*samples[2].Float("usage_user"), 0);
  EXPECT_DOUBLE_EQ(*samples[2].Float("usage_idle"), 100);
}

// No stat file is written, so both calls meet the same failing read.
TEST_F(CpuTest, UnreadableFileFailsWithTheReadError) {
  CpuCollector cpu(Proc());
  const std::string want = absl::StrCat("open ", Proc(), "/stat: no such file or directory");
  EXPECT_EQ(cpu.Init().message(), want);
  EXPECT_EQ(cpu.Gather(store_).message(), want);
}

TEST_F(CpuTest, MalformedLineFailsWithLineAndReason) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // The last value is 2^64, one more than a 64-bit count can hold. The cpu0 case has a good line
  // before the bad one, which shows that lines are counted from 1 and that one bad CPU line fails
  // the whole gather.
  const Case cases[] = {
      {"cpu 1 2 3\n", ":1: 3 columns, at least 4 expected"},
      {"cpu\n", ":1: 0 columns, at least 4 expected"},
      {"cpu 1 2 3 4\ncpu0 1 2 x 4\n", ":2: column \"x\" is not a tick count"},
      {"cpu 1 2 3 -4\n", ":1: column \"-4\" is not a tick count"},
      {"cpu 1 2 3 18446744073709551616\n",
       ":1: column \"18446744073709551616\" is not a tick count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tree_.Text("proc/stat", c.text);
    CpuCollector cpu(Proc());
    EXPECT_TRUE(cpu.Init().ok());  // readable is all Init asks
    EXPECT_EQ(cpu.Gather(store_).message(), absl::StrCat(Proc(), "/stat", c.reason));
  }
  EXPECT_THAT(store_.Samples(), IsEmpty());
}

TEST_F(CpuTest, MalformedGatherKeepsThePreviousCounters) {
  CpuCollector cpu(Proc());
  WriteStat({{"cpu", {0, 0, 0, 0}}});
  ASSERT_TRUE(cpu.Gather(store_).ok());
  tree_.Text("proc/stat", "cpu 1 2\n");
  // Parsing fails before the stored counters are replaced, so the zeros of the first gather stay
  // the base.
  EXPECT_FALSE(cpu.Gather(store_).ok());
  WriteStat({{"cpu", {10, 0, 0, 30}}});
  ASSERT_TRUE(cpu.Gather(store_).ok());
  const std::vector<Sample> samples = store_.Take();
  // Had the failed gather dropped the base, this one would count as a first gather and add no
  // sample.
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_DOUBLE_EQ(*samples[0].Float("usage_user"), 25);
}

}  // namespace
}  // namespace platform::metrics

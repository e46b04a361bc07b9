/*
 * Runs MemoryCollector against meminfo texts written into a temporary tree and checks either the
 * sample that lands in the store or the error message that comes back. Each test builds its own
 * collector on the tree's proc folder, gathers, then empties or sizes the store. Expected sizes
 * and shares are worked out by hand from the text, so a change to a field's formula must be
 * matched here.
 */
#include "platform/metrics/memory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/time/clock.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace platform::metrics {
namespace {

using common::testing::TempTree;

// Typed uint64_t so that products such as 1024 * kMiB are counts, not ints, when they become a
// FieldValue.
constexpr uint64_t kMiB = 1024 * 1024;

// Sizes in multiples of 64 kB, whole pages for every page size Linux uses, so that the
// expected values do not depend on the machine. MemFree carries 2 kB more than whole pages,
// which are dropped.
constexpr char kMeminfo[] =
    "MemTotal:        1048576 kB\n"
    "MemFree:          262146 kB\n"
    "MemAvailable:     600000 kB\n"
    "Buffers:           10000 kB\n"
    "Active:           196608 kB\n"
    "Inactive:         131072 kB\n"
    "Unevictable:        4096 kB\n"
    "HugePages_Total:       0\n"
    "Hugepagesize:       2048 kB\n";

// A new fixture object is built for each test, so the tree and the store start out empty every
// time.
class MemoryTest : public ::testing::Test {
 protected:
  std::string Proc() const { return tree_.Path("proc"); }
  std::string Path() const { return tree_.Path("proc/meminfo"); }

  TempTree tree_;
  SampleStore store_;
};

TEST_F(MemoryTest, OneSampleFromFreeAndInactivePages) {
  tree_.Text("proc/meminfo", kMeminfo);
  MemoryCollector memory(Proc());
  const absl::Time before = absl::Now();
  ASSERT_TRUE(memory.Gather(store_).ok());

  const std::vector<Sample> samples = store_.Take();
  ASSERT_EQ(samples.size(), 1u);
  const Sample& s = samples[0];
  EXPECT_EQ(s.measurement, "mem");
  EXPECT_TRUE(s.tags.empty());
  EXPECT_GE(s.time, before);
  EXPECT_LE(s.time, absl::Now());
  // Variants are equal only when they hold the same alternative, so this also checks that sizes
  // are stored as counts and shares as floats. An extra or missing field fails the comparison too.
  const std::map<std::string, FieldValue> want = {
      {"total", 1024 * kMiB},
      {"free", 256 * kMiB},
      {"inactive", 128 * kMiB},
      {"active", 192 * kMiB},
      {"wired", 4 * kMiB},
      {"available", 384 * kMiB},
      {"used", 640 * kMiB},
      {"used_percent", 62.5},
      {"available_percent", 37.5},
  };
  EXPECT_EQ(s.fields, want);
}

TEST_F(MemoryTest, WithoutUnevictableWiredIsZero) {
  tree_.Text("proc/meminfo", absl::StrReplaceAll(kMeminfo, {{"Unevictable", "Mlocked"}}));
  MemoryCollector memory(Proc());
  ASSERT_TRUE(memory.Gather(store_).ok());
  // Count gives nullopt for an absent field, which does not equal 0, so the field has to be there
  // and hold zero.
  EXPECT_EQ(store_.Take().at(0).Count("wired"), 0u);
}

// Counters read one after the other may pass the total for a moment.
TEST_F(MemoryTest, UsedBottomsOutAtZero) {
  // Free and inactive add up to 768 + 512 = 1280 kB of a 1024 kB total. Used would be -256 kB and
  // is held at 0, while available is not capped and so reaches 1280 / 1024 = 125 percent.
  tree_.Text("proc/meminfo",
             "MemTotal: 1024 kB\nMemFree: 768 kB\nInactive: 512 kB\nActive: 0 kB\n");
  MemoryCollector memory(Proc());
  ASSERT_TRUE(memory.Gather(store_).ok());
  const Sample s = store_.Take().at(0);
  EXPECT_EQ(s.Count("used"), 0u);
  EXPECT_EQ(s.Float("used_percent"), 0.0);
  EXPECT_EQ(s.Count("available"), 1280u * 1024);
  EXPECT_EQ(s.Float("available_percent"), 125.0);
}

TEST_F(MemoryTest, FailuresNameTheFileAndAddNothing) {
  struct Case {
    std::string text;
    std::string error;  // after "<proc>/meminfo"
  };
  // The renamed lines stay similar to the real ones, so a match on a mere prefix or part of a name
  // would be caught. Replacement is case-sensitive: "Active:" does not touch the "active:" inside
  // "Inactive:".
  const Case cases[] = {
      {absl::StrReplaceAll(kMeminfo, {{"MemTotal:", "MemTotals:"}}), ": no MemTotal line"},
      {absl::StrReplaceAll(kMeminfo, {{"MemFree:", "#MemFree:"}}), ": no MemFree line"},
      {absl::StrReplaceAll(kMeminfo, {{"Inactive:", "Inactive(file):"}}), ": no Inactive line"},
      {absl::StrReplaceAll(kMeminfo, {{"Active:", "Active(anon):"}}), ": no Active line"},
      {"", ": no MemTotal line"},
      {absl::StrReplaceAll(kMeminfo, {{"1048576 kB", "0 kB"}}), ": MemTotal is 0"},
      {"MemTotal: 12x kB\n", ":1: MemTotal value \"12x kB\" is not a size in kB"},
      {"MemTotal: 1024 kB\nMemFree:\n", ":2: MemFree value \"\" is not a size in kB"},
      // 2^54 kB is 2^64 bytes, one past the largest count.
      {"MemTotal: 18014398509481984 kB\n",
       ":1: MemTotal value \"18014398509481984 kB\" is not a size in kB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tree_.Text("proc/meminfo", c.text);
    MemoryCollector memory(Proc());
    // A successful gather has an empty message, so it would fail this comparison as well.
    EXPECT_EQ(memory.Gather(store_).message(), Path() + c.error);
  }
  // The store is shared by all the cases, so one check at the end covers each of them.
  EXPECT_EQ(store_.Size(), 0u);
}

TEST_F(MemoryTest, UnreadableFileFailsWithTheReadError) {
  MemoryCollector memory(Proc());
  EXPECT_EQ(memory.Gather(store_).message(),
            absl::StrCat("open ", Path(), ": no such file or directory"));
}

}  // namespace
}  // namespace platform::metrics

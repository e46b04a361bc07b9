/*
 * Checks the conversions between float and count fields, the empty result for absent tags, and the
 * store's rules for adding, copying, taking and clearing. The last test runs writers and a reader
 * together to show that no sample is lost, repeated or reordered within a writer.
 */
#include "platform/metrics/sample.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace platform::metrics {
namespace {

// The one field is what makes the sample storable, since Add drops samples without fields.
Sample WithField(const std::string& name, FieldValue value) {
  Sample sample;
  sample.measurement = "test";
  sample.fields[name] = value;
  return sample;
}

TEST(SampleTest, FieldsConvertBetweenFloatAndCount) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* name;
    FieldValue value;
    double as_float;
    uint64_t as_count;
  };
  // The largest count, 2^64 - 1, has no exact double and rounds up to 2^64, hence the expected
  // 18446744073709551616.0. A float such as 1e30 is held at the largest count when read back as
  // one.
  const Case cases[] = {
      {"float", 12.75, 12.75, 12},
      {"count", uint64_t{42}, 42.0, 42},
      {"float just below 1", 0.999, 0.999, 0},
      {"negative float", -3.5, -3.5, 0},
      {"float beyond 2^64", 1e30, 1e30, kMax},
      {"largest count", kMax, 18446744073709551616.0, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sample sample = WithField("f", c.value);
    EXPECT_EQ(sample.Float("f"), c.as_float);
    EXPECT_EQ(sample.Count("f"), c.as_count);
  }
  // Kept out of the table because NaN is not equal to itself, so EXPECT_EQ on the float would
  // fail.
  const Sample nan = WithField("f", std::nan(""));
  EXPECT_TRUE(std::isnan(*nan.Float("f")));
  EXPECT_EQ(nan.Count("f"), 0u);
  EXPECT_EQ(nan.Float("absent"), std::nullopt);
  EXPECT_EQ(nan.Count("absent"), std::nullopt);
}

TEST(SampleTest, AbsentTagIsEmpty) {
  Sample sample;
  sample.tags["cpu"] = "cpu0";
  EXPECT_EQ(sample.Tag("cpu"), "cpu0");
  EXPECT_EQ(sample.Tag("interface"), "");
}

// A measurement and a tag are not enough to be stored; only a field counts.
TEST(SampleStoreTest, SampleWithoutFieldsIsDropped) {
  SampleStore store;
  Sample empty;
  empty.measurement = "cpu";
  empty.tags["cpu"] = "cpu0";
  store.Add(empty);
  EXPECT_EQ(store.Size(), 0u);
  store.Add(WithField("a", 1.0));
  EXPECT_EQ(store.Size(), 1u);
}

TEST(SampleStoreTest, SamplesCopiesTakeEmptiesClearDrops) {
  SampleStore store;
  store.Add(WithField("a", 1.0));
  store.Add(WithField("b", uint64_t{2}));

  // Samples returns a copy, so the size is still 2 afterwards, whereas Take below leaves 0.
  const std::vector<Sample> copy = store.Samples();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].Float("a"), 1.0);  // oldest first
  EXPECT_EQ(copy[1].Count("b"), 2u);
  EXPECT_EQ(store.Size(), 2u);

  const std::vector<Sample> taken = store.Take();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].Float("a"), 1.0);
  EXPECT_EQ(store.Size(), 0u);
  EXPECT_TRUE(store.Take().empty());

  store.Add(WithField("c", 3.0));
  store.Clear();
  EXPECT_EQ(store.Size(), 0u);
  EXPECT_TRUE(store.Samples().empty());
}

// Writers add while a reader takes: every sample comes out exactly once, and each writer's
// samples in the order it added them.
TEST(SampleStoreTest, ConcurrentAddAndTakeLoseNothing) {
  constexpr int kWriters = 4;
  constexpr uint64_t kPerWriter = 2000;
  // The store, the list and the counter are declared outside the inner block, so they outlive the
  // threads that refer to them.
  SampleStore store;
  std::vector<Sample> seen;
  std::atomic<int> writers_left{kWriters};
  {
    // The jthreads join when this vector is destroyed at the end of the block. After that the main
    // thread can use seen without a lock.
    std::vector<std::jthread> threads;
    for (int w = 0; w < kWriters; ++w) {
      // The writer number is captured by value, because the loop variable changes while the
      // threads run.
      threads.emplace_back([&store, &writers_left, w] {
        for (uint64_t i = 0; i < kPerWriter; ++i) {
          Sample sample = WithField("seq", i);
          sample.tags["writer"] = std::to_string(w);
          store.Add(std::move(sample));
        }
        // Comes after the writer's last Add, so a count of 0 means that every sample has been
        // stored.
        writers_left.fetch_sub(1);
      });
    }
    threads.emplace_back([&] {
      while (writers_left.load() > 0) {
        // While the threads run, only the reader touches seen. Size and Samples are called just to
        // contend for the lock.
        for (Sample& s : store.Take()) seen.push_back(std::move(s));
        (void)store.Size();
        (void)store.Samples();
      }
    });
  }
  // The reader can see 0 and stop while samples added since its last Take are still in the store;
  // this collects them.
  for (Sample& s : store.Take()) seen.push_back(std::move(s));

  ASSERT_EQ(seen.size(), kWriters * kPerWriter);
  // The next sequence number expected from each writer. With the total fixed at 4 * 2000 = 8000, a
  // gap, a repeat or a swap within one writer breaks the match.
  std::vector<uint64_t> next(kWriters, 0);
  for (const Sample& s : seen) {
    const int w = std::stoi(std::string(s.Tag("writer")));
    ASSERT_EQ(s.Count("seq"), next[w]) << "writer " << w;
    ++next[w];
  }
}

}  // namespace
}  // namespace platform::metrics

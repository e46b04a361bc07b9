/*
 * Tests the cache's two ways of losing entries, age and capacity, along with explicit removal and
 * use from several threads. The single-threaded tests pass in a fake clock and move it with
 * Advance(), so expiry is checked to the exact instant without sleeping. Peek() is used to look at
 * what is stored without changing which entry goes next, while Get() is used where the change of
 * order or the removal of an expired entry matters.
 */
#include "common/expiring_lru_cache.h"

#include <string>
#include <thread>
#include <vector>

#include "common/testing/fake_clock.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace common {
namespace {

using ::testing::Eq;
using ::testing::Optional;

using testing::FakeClock;

TEST(ExpiringLruCacheTest, ExpiryCountsFromStoreAndReadsDoNotExtendIt) {
  FakeClock clock;
  ExpiringLruCache<std::string, int> cache(4, absl::Minutes(10), clock.Fn());
  cache.Add("a", 1);

  clock.Advance(absl::Minutes(6));
  EXPECT_THAT(cache.Get("a"), Optional(Eq(1)));
  EXPECT_THAT(cache.Peek("a"), Optional(Eq(1)));

  // Had the reads refreshed it, "a" would live until minute 16.
  clock.Advance(absl::Minutes(4));
  // The clock now stands at exactly 10 minutes, and an entry counts as expired once the time
  // equals its expiry.
  EXPECT_EQ(cache.Peek("a"), std::nullopt);
  EXPECT_EQ(cache.Len(), 1u);  // Peek leaves the expired entry in place
  EXPECT_EQ(cache.Get("a"), std::nullopt);
  EXPECT_EQ(cache.Len(), 0u);  // Get drops it
}

TEST(ExpiringLruCacheTest, JustBeforeTheTtlTheEntryIsStillThere) {
  FakeClock clock;
  ExpiringLruCache<int, int> cache(1, absl::Seconds(30), clock.Fn());
  cache.Add(7, 70);
  // One nanosecond short of the limit, the other side of the boundary.
  clock.Advance(absl::Seconds(30) - absl::Nanoseconds(1));
  EXPECT_THAT(cache.Get(7), Optional(Eq(70)));
}

TEST(ExpiringLruCacheTest, ReplacingAValueResetsItsExpiry) {
  FakeClock clock;
  ExpiringLruCache<std::string, std::string> cache(4, absl::Minutes(10), clock.Fn());
  cache.Add("k", "old");
  clock.Advance(absl::Minutes(8));
  cache.Add("k", "new");
  clock.Advance(absl::Minutes(8));  // 16 minutes after the first store, 8 after the second

  EXPECT_THAT(cache.Get("k"), Optional(Eq("new")));
  EXPECT_EQ(cache.Len(), 1u);

  // Minute 18 is the second store's minute 8 plus the 10-minute lifetime, so the entry expires
  // right here.
  clock.Advance(absl::Minutes(2));
  EXPECT_EQ(cache.Get("k"), std::nullopt);
}

TEST(ExpiringLruCacheTest, OverCapacityTheLeastRecentlyUsedGoes) {
  FakeClock clock;
  ExpiringLruCache<std::string, int> cache(3, absl::Hours(1), clock.Fn());
  cache.Add("a", 1);
  cache.Add("b", 2);
  cache.Add("c", 3);
  ASSERT_TRUE(cache.Get("a").has_value());  // order of use now: b, c, a
  cache.Add("b", 20);                       // a replacement is a use: c, a, b

  // A fourth entry exceeds the capacity of 3, so "c", now the least recently used, is dropped and
  // the order becomes a, b, d.
  cache.Add("d", 4);
  EXPECT_EQ(cache.Peek("c"), std::nullopt);
  EXPECT_EQ(cache.Len(), 3u);

  // The Peek() above changed nothing, so "a" is next to go, which leaves b, d, e.
  cache.Add("e", 5);
  EXPECT_EQ(cache.Peek("a"), std::nullopt);
  EXPECT_THAT(cache.Peek("b"), Optional(Eq(20)));
  EXPECT_THAT(cache.Peek("d"), Optional(Eq(4)));
  EXPECT_THAT(cache.Peek("e"), Optional(Eq(5)));
}

TEST(ExpiringLruCacheTest, PeekDoesNotMakeAnEntryRecent) {
  FakeClock clock;
  ExpiringLruCache<std::string, int> cache(2, absl::Hours(1), clock.Fn());
  cache.Add("old", 1);
  cache.Add("new", 2);
  ASSERT_TRUE(cache.Peek("old").has_value());

  // "old" is still the least recently used despite the Peek(), so it makes room for "third".
  cache.Add("third", 3);
  EXPECT_EQ(cache.Peek("old"), std::nullopt);
  EXPECT_THAT(cache.Peek("new"), Optional(Eq(2)));
}

TEST(ExpiringLruCacheTest, RemoveAndPurge) {
  FakeClock clock;
  ExpiringLruCache<std::string, int> cache(4, absl::Minutes(1), clock.Fn());
  cache.Add("a", 1);
  cache.Add("b", 2);
  EXPECT_TRUE(cache.Remove("a"));
  EXPECT_FALSE(cache.Remove("a"));
  EXPECT_EQ(cache.Get("a"), std::nullopt);
  EXPECT_EQ(cache.Len(), 1u);

  cache.Purge();
  EXPECT_EQ(cache.Len(), 0u);
  EXPECT_EQ(cache.Get("b"), std::nullopt);
  cache.Add("b", 3);  // usable after a purge
  EXPECT_THAT(cache.Get("b"), Optional(Eq(3)));
}

// Run under ThreadSanitizer this catches unguarded state; everywhere it checks that the
// list and index stay consistent (size bound, values match their keys).
TEST(ExpiringLruCacheTest, ConcurrentUse) {
  // This one runs on the default real clock; the one-hour lifetime keeps expiry out of the
  // picture.
  ExpiringLruCache<int, int> cache(16, absl::Hours(1));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        // Keys range over 0 to 39 against a capacity of 16, so the threads keep evicting each
        // other's entries. With i = 6 and t = 1 the key is 43 % 40 = 3.
        const int key = (i * 7 + t) % 40;
        cache.Add(key, key * 10);
        // A miss is fine, since another thread may have evicted the key. A hit must be ten times
        // its key, whichever thread stored it.
        if (auto v = cache.Get((key + 3) % 40)) {
          EXPECT_EQ(*v, ((key + 3) % 40) * 10);
        }
        if (auto v = cache.Peek(key)) {
          EXPECT_EQ(*v, key * 10);
        }
        if (i % 100 == 0) cache.Remove(key);
        EXPECT_LE(cache.Len(), 16u);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.Len(), 16u);
}

}  // namespace
}  // namespace common

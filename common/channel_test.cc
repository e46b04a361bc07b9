/*
 * Exercises the bounded channel from one thread first, where order and draining can be asserted
 * exactly, then with a second thread blocked in a send or receive, and last with several producers
 * and consumers at once. The blocking tests start a thread, pause, act on the channel from the
 * main thread and join before checking the final outcome. A lost wake-up would therefore show as a
 * hang in join rather than as a failed expectation.
 */
#include "common/channel.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace common {
namespace {

using ::testing::Optional;

// Gives a thread that should be blocked the chance to run on if it wrongly is not. The tests
// never depend on this being long enough: a correct channel passes with any pause.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(ChannelTest, FifoAndDrainAfterClose) {
  Channel<std::string> ch(3);
  EXPECT_TRUE(ch.Send("a"));
  EXPECT_TRUE(ch.Send("b"));
  EXPECT_TRUE(ch.Send("c"));
  EXPECT_THAT(ch.Receive(), Optional(std::string("a")));
  // Fits only because "a" was taken out: with three values still queued, this single thread would
  // wait forever.
  EXPECT_TRUE(ch.Send("d"));
  ch.Close();
  ch.Close();  // idempotent
  EXPECT_TRUE(ch.closed());

  // The queue is full again (b, c, d), yet this returns at once, because being closed also ends
  // the wait for room.
  EXPECT_FALSE(ch.Send("e"));
  EXPECT_THAT(ch.Receive(), Optional(std::string("b")));
  EXPECT_THAT(ch.TryReceive(), Optional(std::string("c")));
  EXPECT_THAT(ch.Receive(), Optional(std::string("d")));
  EXPECT_EQ(ch.Receive(), std::nullopt);
  EXPECT_EQ(ch.TryReceive(), std::nullopt);
}

TEST(ChannelTest, TryVariantsNeverWait) {
  // A move-only element type makes the test fail to compile if the channel ever copies a value.
  Channel<std::unique_ptr<int>> ch(1);
  EXPECT_EQ(ch.TryReceive(), std::nullopt);

  auto first = std::make_unique<int>(1);
  EXPECT_TRUE(ch.TrySend(first));
  EXPECT_EQ(first, nullptr);  // moved in

  auto second = std::make_unique<int>(2);
  EXPECT_FALSE(ch.TrySend(second));  // full
  ASSERT_NE(second, nullptr);        // left alone
  EXPECT_EQ(*second, 2);

  auto got = ch.TryReceive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, 1);

  ch.Close();
  EXPECT_FALSE(ch.TrySend(second));  // closed, though there is room
  EXPECT_NE(second, nullptr);
}

TEST(ChannelTest, SendOnAFullChannelWaitsForAReceive) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(1));
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.Send(2));
    sent = true;
  });
  Pause();
  EXPECT_FALSE(sent.load());

  // Frees the only slot, which lets the sender queue its 2; the 1 must come out first.
  EXPECT_THAT(ch.Receive(), Optional(1));
  sender.join();
  EXPECT_TRUE(sent.load());
  EXPECT_THAT(ch.Receive(), Optional(2));
}

TEST(ChannelTest, CloseWakesABlockedReceiver) {
  Channel<int> ch(1);
  std::latch started(1);
  // Starts with a value, so the empty result at the end can only have come from Receive.
  std::optional<int> got = 42;
  std::thread receiver([&] {
    started.count_down();
    got = ch.Receive();
  });
  // The latch proves that the thread runs, not that it already waits; if Close wins the race,
  // Receive finds the channel closed and empty and the result is the same.
  started.wait();
  Pause();
  ch.Close();
  receiver.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(ChannelTest, CloseWakesABlockedSender) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(1));
  std::latch started(1);
  std::atomic<int> result{-1};
  std::thread sender([&] {
    started.count_down();
    result = ch.Send(2) ? 1 : 0;
  });
  started.wait();
  Pause();
  ch.Close();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  // The value sent before the close is still there; the refused one is not.
  EXPECT_THAT(ch.Receive(), Optional(1));
  EXPECT_EQ(ch.Receive(), std::nullopt);
}

TEST(ChannelTest, StopRequestEndsAWait) {
  Channel<int> ch(1);
  std::optional<int> got = 42;
  std::jthread receiver([&](std::stop_token stop) { got = ch.Receive(stop); });
  Pause();
  receiver.request_stop();
  receiver.join();
  EXPECT_EQ(got, std::nullopt);

  ASSERT_TRUE(ch.Send(1));
  std::atomic<int> result{-1};
  std::jthread sender([&](std::stop_token stop) { result = ch.Send(2, stop) ? 1 : 0; });
  Pause();
  sender.request_stop();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  // A stop request ends that one wait and leaves the channel open, with the refused 2 never
  // queued.
  EXPECT_FALSE(ch.closed());
  EXPECT_THAT(ch.TryReceive(), Optional(1));
  EXPECT_EQ(ch.TryReceive(), std::nullopt);
}

TEST(ChannelTest, ManyProducersManyConsumersLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 3;
  constexpr int kPerProducer = 5000;
  Channel<int> ch(8);

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&ch] {
      for (int i = 1; i <= kPerProducer; ++i) ASSERT_TRUE(ch.Send(i));
    });
  }
  std::atomic<long long> sum{0};
  std::atomic<int> count{0};
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([&] {
      while (auto v = ch.Receive()) {
        sum += *v;
        ++count;
      }
    });
  }
  // Closing before the producers finish would make their sends fail, and joining the consumers
  // before closing would hang, since their loops end only on a closed, drained channel.
  for (auto& t : producers) t.join();
  ch.Close();
  for (auto& t : consumers) t.join();

  EXPECT_EQ(count.load(), kProducers * kPerProducer);
  // Expected here: 20000 values summing to 4 * 5000 * 5001 / 2 = 50010000. The sum catches a lost
  // value masked by a different one delivered twice, which the count alone would miss.
  EXPECT_EQ(sum.load(), static_cast<long long>(kProducers) * kPerProducer * (kPerProducer + 1) / 2);
}

}  // namespace
}  // namespace common

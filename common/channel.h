#ifndef COMMON_CHANNEL_H_
#define COMMON_CHANNEL_H_

// A bounded first-in first-out queue that can be closed, joining the stages of a pipeline.
// Senders wait while it is full, so a slow stage holds back the ones before it; receivers wait
// while it is empty. Closing it says "nothing more will come": waiting senders give up, and
// receivers still get every value sent before the close, then learn that the channel is done.
//
// Any number of threads may send and receive at once. Closing is the producers' job; a value
// whose Send returned false was dropped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace common {

template <typename T>
class Channel {
 public:
  // `capacity` should be at least 1 (0 is taken as 1).
  explicit Channel(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Appends `value`, waiting while the channel is full. False, with the value dropped, if the
  // channel is closed or gets closed while waiting.
  bool Send(T value) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [this] { return closed_ || queue_.size() < capacity_; });
    return PushLocked(lock, std::move(value));
  }

  // Like Send, and also gives up (false, value dropped) once `stop` is requested while waiting.
  bool Send(T value, std::stop_token stop) {
    std::stop_callback wake(stop, [this] { WakeAll(); });  // before locking: it may run now
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] {
      return closed_ || queue_.size() < capacity_ || stop.stop_requested();
    });
    return PushLocked(lock, std::move(value));
  }

  // Appends `value` if there is room now and the channel is open; then `value` is moved from.
  // Otherwise returns false and leaves `value` as it was.
  bool TrySend(T& value) {
    std::unique_lock lock(mu_);
    if (closed_ || queue_.size() >= capacity_) return false;
    return PushLocked(lock, std::move(value));
  }

  // The oldest value, waiting while the channel is empty and open. Nothing once the channel is
  // closed and every value sent before has been received.
  std::optional<T> Receive() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    return PopLocked(lock);
  }

  // Like Receive, and also gives up (nothing) once `stop` is requested while waiting. A value
  // that is ready is still taken.
  std::optional<T> Receive(std::stop_token stop) {
    std::stop_callback wake(stop, [this] { WakeAll(); });  // before locking: it may run now
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || !queue_.empty() || stop.stop_requested(); });
    return PopLocked(lock);
  }

  // The oldest value if one is ready now.
  std::optional<T> TryReceive() {
    std::unique_lock lock(mu_);
    return PopLocked(lock);
  }

  // Refuses further sends and wakes every waiting sender and receiver. Closing twice is
  // harmless.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  // Called with `lock` held on mu_; releases it before waking a receiver.
  bool PushLocked(std::unique_lock<std::mutex>& lock, T&& value) {
    if (closed_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  // Called with `lock` held on mu_; releases it before waking a sender.
  std::optional<T> PopLocked(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return value;
  }

  void WakeAll() {
    std::lock_guard lock(mu_);
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  // Plain condition variables: condition_variable_any takes a lock of its own on every
  // notify, which a pipeline passing one small job at a time pays for dearly.
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> queue_;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace common

#endif  // COMMON_CHANNEL_H_

#ifndef COMMON_EXPIRING_LRU_CACHE_H_
#define COMMON_EXPIRING_LRU_CACHE_H_

// A least-recently-used cache of fixed capacity whose entries also expire a fixed time after
// they were stored. Expiry counts from the Add that stored the value: reading an entry makes it
// recently used but never gives it more time, so a value is at most `ttl` old when it is
// returned. Any number of threads may use one cache at once.
//
// K needs std::hash and ==, and is copied into the cache; V is copied out on every hit.

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace common {

template <typename K, typename V>
class ExpiringLruCache {
 public:
  using Clock = std::function<absl::Time()>;

  // `capacity` should be at least 1 (0 is taken as 1). `clock` gives the current time (tests
  // pass a fake one); it is called without the cache's lock held.
  ExpiringLruCache(size_t capacity, absl::Duration ttl,
                   Clock clock = [] { return absl::Now(); })
      : capacity_(capacity < 1 ? 1 : capacity), ttl_(ttl), clock_(std::move(clock)) {}

  ExpiringLruCache(const ExpiringLruCache&) = delete;
  ExpiringLruCache& operator=(const ExpiringLruCache&) = delete;

  // Stores `value` under `key`, replacing any entry there, to expire `ttl` from now. The entry
  // becomes the most recently used; if that puts the cache over capacity, the least recently
  // used entry is dropped.
  void Add(const K& key, V value) {
    const absl::Time expires = clock_() + ttl_;
    std::lock_guard lock(mu_);
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->value = std::move(value);
      it->second->expires = expires;
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    order_.push_front(Entry{key, std::move(value), expires});
    index_.emplace(key, order_.begin());
    if (order_.size() > capacity_) {
      index_.erase(order_.back().key);
      order_.pop_back();
    }
  }

  // The value under `key` if there is one that has not expired; a hit becomes the most
  // recently used entry. An expired entry found here is removed.
  std::optional<V> Get(const K& key) {
    const absl::Time now = clock_();
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    if (Expired(*it->second, now)) {
      order_.erase(it->second);
      index_.erase(it);
      return std::nullopt;
    }
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  // Like Get, but leaves the order of use as it is. An expired entry yields nothing and stays
  // stored until a Get, Remove, Purge or eviction drops it.
  std::optional<V> Peek(const K& key) const {
    const absl::Time now = clock_();
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end() || Expired(*it->second, now)) return std::nullopt;
    return it->second->value;
  }

  // Drops the entry under `key`; false if there was none (an expired entry counts as one).
  bool Remove(const K& key) {
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }

  // The number of entries stored, including expired ones not dropped yet (expired entries
  // are dropped lazily, by Get and by eviction, not by a timer).
  size_t Len() const {
    std::lock_guard lock(mu_);
    return order_.size();
  }

  // Drops every entry.
  void Purge() {
    std::lock_guard lock(mu_);
    index_.clear();
    order_.clear();
  }

 private:
  struct Entry {
    K key;
    V value;
    absl::Time expires;
  };
  using Order = std::list<Entry>;

  // An entry is expired from the instant `ttl` has passed.
  static bool Expired(const Entry& e, absl::Time now) { return now >= e.expires; }

  const size_t capacity_;
  const absl::Duration ttl_;
  const Clock clock_;

  // std::mutex rather than absl::Mutex: the system's Abseil library is not built for
  // ThreadSanitizer, which then cannot see the order absl::Mutex imposes and reports every
  // guarded access as a race. It understands pthread mutexes.
  mutable std::mutex mu_;
  Order order_;  // most recently used first; guarded by mu_
  std::unordered_map<K, typename Order::iterator> index_;  // guarded by mu_
};

}  // namespace common

#endif  // COMMON_EXPIRING_LRU_CACHE_H_

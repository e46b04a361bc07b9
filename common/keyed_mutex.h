#ifndef COMMON_KEYED_MUTEX_H_
#define COMMON_KEYED_MUTEX_H_

// One mutex per key, made on first use and dropped when no one holds or waits for it, so
// that work on different keys runs side by side while work on the same key runs once at a
// time. The way two callers that miss a cache together share one computation:
//
//   common::KeyedMutex::Lock lock = mutexes.Acquire(key);
//   if (auto hit = cache.Get(key)) return *hit;   // looked at again under the lock
//   V v = Compute(key);
//   cache.Add(key, v);
//
// Thread-safe. A Lock must not outlive its KeyedMutex.

#include <condition_variable>
#include <mutex>
#include <string>

#include "absl/container/node_hash_map.h"

namespace common {

class KeyedMutex {
 public:
  // Holds one key's mutex until it goes.
  class [[nodiscard]] Lock {
   public:
    Lock(Lock&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) {
      other.owner_ = nullptr;
    }
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ != nullptr) owner_->Release(key_);
    }

   private:
    friend class KeyedMutex;
    Lock(KeyedMutex* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    KeyedMutex* owner_;
    std::string key_;
  };

  KeyedMutex() = default;
  KeyedMutex(const KeyedMutex&) = delete;
  KeyedMutex& operator=(const KeyedMutex&) = delete;

  // Waits until no one else holds `key`, then holds it.
  Lock Acquire(const std::string& key) {
    std::unique_lock guard(mu_);
    Entry& e = entries_[key];
    ++e.users;
    released_.wait(guard, [&] { return !e.held; });
    e.held = true;
    return Lock(this, key);
  }

 private:
  struct Entry {
    int users = 0;  // holding or waiting
    bool held = false;
  };

  void Release(const std::string& key) {
    {
      std::lock_guard guard(mu_);
      auto it = entries_.find(key);
      it->second.held = false;
      if (--it->second.users == 0) entries_.erase(it);
    }
    released_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable released_;
  // Nodes stay put while other keys come and go: a waiter keeps a reference to its entry.
  absl::node_hash_map<std::string, Entry> entries_;
};

}  // namespace common

#endif  // COMMON_KEYED_MUTEX_H_

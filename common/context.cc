/*
 * Keeps contexts in a tree where a child owns its parent and the parent holds only weak pointers
 * back. Whether a context is done is worked out on demand: Err() looks at its own cancel flag,
 * then asks the parent, then checks its deadline and its probe. Cancel() sets one flag and Wake()
 * passes the news down the tree, while WaitFor() sleeps on its own condition variable and asks
 * Err() again after each wake.
 */
#include "common/context.h"

#include <algorithm>
#include <chrono>

#include "absl/time/clock.h"

namespace common {
namespace {

// Contexts with a probe are re-checked at least this often while someone waits on them.
constexpr absl::Duration kProbeInterval = absl::Milliseconds(20);

}  // namespace

Context::Context(std::shared_ptr<Context> parent, std::optional<absl::Time> deadline,
                 CancelProbe probe)
    : parent_(std::move(parent)), deadline_(deadline), probe_(std::move(probe)) {}

std::shared_ptr<Context> Context::Make(const std::shared_ptr<Context>& parent,
                                       std::optional<absl::Time> deadline, CancelProbe probe) {
  // The earlier deadline wins: a parent ending at second 30 and a request for second 60 give 30,
  // and a child that asks for none takes the parent's.
  if (parent && parent->deadline_) {
    deadline = deadline ? std::min(*deadline, *parent->deadline_) : parent->deadline_;
  }
  std::shared_ptr<Context> child(new Context(parent, deadline, std::move(probe)));
  if (parent) {
    std::lock_guard<std::mutex> lock(parent->mu_);
    // Pruning on every new child keeps a long-lived parent from collecting dead entries for each
    // short call made under it.
    std::erase_if(parent->children_, [](const std::weak_ptr<Context>& c) { return c.expired(); });
    parent->children_.push_back(child);
  }
  return child;
}

std::shared_ptr<Context> Context::Background() { return Make(nullptr, std::nullopt, nullptr); }

std::shared_ptr<Context> Context::WithCancel(const std::shared_ptr<Context>& parent) {
  return Make(parent, std::nullopt, nullptr);
}

std::shared_ptr<Context> Context::WithDeadline(const std::shared_ptr<Context>& parent,
                                               absl::Time deadline) {
  return Make(parent, deadline, nullptr);
}

std::shared_ptr<Context> Context::WithTimeout(const std::shared_ptr<Context>& parent,
                                              absl::Duration timeout) {
  return Make(parent, absl::Now() + timeout, nullptr);
}

std::shared_ptr<Context> Context::WithCancelProbe(const std::shared_ptr<Context>& parent,
                                                  CancelProbe probe) {
  return Make(parent, std::nullopt, std::move(probe));
}

void Context::Cancel() {
  if (!Err().ok()) return;  // already done: the first cause stays
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) return;
    cancelled_ = true;
  }
  Wake();
}

// Wakes the waiters of this context and of every descendant: they re-check Done(), which
// looks up the parent chain.
void Context::Wake() {
  // The strong pointers keep each child alive until its Wake() returns, and the recursion starts
  // only after mu_ is released, so Wake() never holds two contexts' mutexes at once.
  std::vector<std::shared_ptr<Context>> children;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++wakes_;
    for (const auto& weak : children_) {
      if (auto child = weak.lock()) children.push_back(std::move(child));
    }
  }
  cv_.notify_all();
  for (const auto& child : children) child->Wake();
}

absl::Status Context::Err() const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) return absl::CancelledError("context canceled");
  }
  // The parent comes before this context's own deadline, so a cancelled parent is reported as the
  // cause even if that deadline has passed too.
  if (parent_) {
    absl::Status parent = parent_->Err();
    if (!parent.ok()) return parent;
  }
  if (deadline_ && absl::Now() >= *deadline_) {
    return absl::DeadlineExceededError("context deadline exceeded");
  }
  if (probe_ && probe_()) return absl::CancelledError("context canceled");
  return absl::OkStatus();
}

bool Context::Done() const { return !Err().ok(); }

// An ancestor's probe can end this context as well, so the whole chain counts. Parents and probes
// are const, which lets WaitFor() ask once.
bool Context::HasProbe() const {
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    if (c->probe_) return true;
  }
  return false;
}

bool Context::WaitFor(absl::Duration timeout) const {
  const absl::Time until = timeout == absl::InfiniteDuration() ? absl::InfiniteFuture()
                                                                : absl::Now() + timeout;
  const bool probing = HasProbe();
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    // Done() looks up the parent chain, so it runs unlocked; a Wake() in between shows as a
    // changed counter and the check runs again instead of sleeping through it.
    const uint64_t seen = wakes_;
    lock.unlock();
    const bool done = Done();
    lock.lock();
    if (done) return true;
    if (wakes_ != seen) continue;
    const absl::Time now = absl::Now();
    // Tested after Done(), so a zero timeout still reports a context that is already done.
    if (now >= until) return false;
    absl::Time wake = until;
    // Looking at this deadline alone is enough, because Make() never lets it be later than an
    // ancestor's.
    if (deadline_) wake = std::min(wake, *deadline_);
    // A probe turns true without any Wake(), so the sleep is cut to 20 ms and the probe is polled.
    if (probing) wake = std::min(wake, now + kProbeInterval);
    if (wake == absl::InfiniteFuture()) {
      cv_.wait(lock);
    } else {
      cv_.wait_until(lock, absl::ToChronoTime(wake));
    }
  }
}

}  // namespace common

// A re-entrant lock for objects that are locked once per operation, nearly
// always by one thread at a time: the thread that holds it takes it again by
// counting, and a first taking is one atomic exchange when nobody else holds
// it. A thread that finds it held sleeps until the holder lets go. Meets the
// Lockable requirements (std::lock_guard, std::scoped_lock).
#pragma once

#include <atomic>
#include <thread>

namespace zam {

class ReentrantLock {
 public:
  ReentrantLock() = default;
  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread ever stores its own id, so seeing it means holding
    // the lock already.
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    Acquire();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  bool try_lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    int free = kFree;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire)) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }

  // REQUIRES: held by the calling thread.
  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
  }

 private:
  // kHeld: held, nobody waits; kWaited: held, and someone may be asleep.
  enum : int { kFree = 0, kHeld = 1, kWaited = 2 };

  void Acquire() {
    int seen = kFree;
    if (state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) return;
    if (seen != kWaited) seen = state_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      state_.wait(kWaited, std::memory_order_relaxed);
      seen = state_.exchange(kWaited, std::memory_order_acquire);
    }
  }

  std::atomic<int> state_{kFree};
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;  // written only by the holder
};

}  // namespace zam

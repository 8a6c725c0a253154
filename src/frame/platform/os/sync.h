// Threads and locks of the platform layer: a critical section, a re-entrant
// lock for classes that lock themselves (CMultiThreaded), a counting
// semaphore with a timed Down, and thread start/join. All are safe to use from
// any thread; none is copyable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Plain (non-re-entrant) critical section.
class CJThreadCritSec {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  // BasicLockable, so std::lock_guard works too.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Re-entrant lock embedded in classes that guard themselves.
class CMultiThreaded {
 public:
  CMultiThreaded() = default;
  CMultiThreaded(const CMultiThreaded&) {}             // a copy gets its own lock
  CMultiThreaded& operator=(const CMultiThreaded&) { return *this; }
  void LockMT() const { mutex_.lock(); }
  void UnlockMT() const { mutex_.unlock(); }

 private:
  mutable std::recursive_mutex mutex_;
};

// Scoped holder for CMultiThreaded.
class CMTLock {
 public:
  explicit CMTLock(const CMultiThreaded& mt) : mt_(mt) { mt_.LockMT(); }
  ~CMTLock() { mt_.UnlockMT(); }
  CMTLock(const CMTLock&) = delete;
  CMTLock& operator=(const CMTLock&) = delete;

 private:
  const CMultiThreaded& mt_;
};

// Counting semaphore. Down(timeout) waits at most timeout milliseconds (a
// negative timeout waits without limit) and returns 1 when the count was
// taken, 0 when the time ran out.
class CJThreadSem {
 public:
  explicit CJThreadSem(int initial = 0) : count_(initial) {}
  int Down(long timeoutMs = -1) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (timeoutMs < 0) {
      cv_.wait(lk, [&] { return count_ > 0; });
    } else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                             [&] { return count_ > 0; })) {
      return 0;
    }
    --count_;
    return 1;
  }
  void Up() {
    {
      std::lock_guard<std::mutex> lk(mutex_);
      ++count_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
};

// Thread handle of the platform layer.
using JThreadHandle = std::unique_ptr<std::thread>;
using JThreadProc = std::function<unsigned long()>;

// Starts fn on a new thread; returns a null handle when it cannot start.
JThreadHandle JThreadCreate(JThreadProc fn);
// Waits for the thread to end and releases the handle.
void JThreadJoin(JThreadHandle& handle);

// Sleeps the calling thread.
void xSleep(unsigned long milliseconds);

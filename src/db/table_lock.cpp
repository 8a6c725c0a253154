// CZAMTableLock: a std::shared_mutex and, per thread, how often the thread
// holds each such lock. The mutex is taken on the first hold of a thread and
// released on its last.
//
// With spread readers, a reader announces itself in its thread's slot and
// then looks at the writer flag; a writer takes the mutex, raises the flag
// and then waits for every slot to be empty. Both steps are sequentially
// consistent, so either the reader sees the flag (and steps back, waiting for
// the writer on the mutex) or the writer sees the reader (and waits for it).
#include "db/table_lock.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Hold {
  const CZAMTableLock* lock;
  int shared;
  int exclusive;
  bool ownsExclusive;  // how the thread holds the mutex itself
};

// A thread holds few table locks at once (the database lock and one store
// lock): a short list searched from its end.
// The thread's holds: the first few in a plain array (read on every cached
// get, so it must cost no thread-local set-up), the rest, which no path
// reaches today, in a vector.
constexpr int kInlineHolds = 16;
thread_local Hold t_inline[kInlineHolds];
thread_local int t_inlineCount = 0;
thread_local int t_moreCount = 0;
thread_local std::vector<Hold> t_more;

Hold* Find(const CZAMTableLock* lock) {
  for (int i = t_inlineCount - 1; i >= 0; --i) {
    if (t_inline[i].lock == lock) return &t_inline[i];
  }
  if (t_moreCount == 0) return nullptr;
  for (auto it = t_more.rbegin(); it != t_more.rend(); ++it) {
    if (it->lock == lock) return &*it;
  }
  return nullptr;
}

void Remember(const Hold& hold) {
  if (t_inlineCount < kInlineHolds) {
    t_inline[t_inlineCount++] = hold;
  } else {
    t_more.push_back(hold);
    ++t_moreCount;
  }
}

void Forget(Hold* hold) {
  if (hold >= t_inline && hold < t_inline + kInlineHolds) {
    *hold = t_inline[--t_inlineCount];
    if (t_moreCount > 0) {
      t_inline[t_inlineCount++] = t_more.back();
      t_more.pop_back();
      --t_moreCount;
    }
    return;
  }
  *hold = t_more.back();
  t_more.pop_back();
  --t_moreCount;
}

constexpr int kSlots = 16;

int ThreadSlot() {
  static std::atomic<unsigned> next{0};
  thread_local int slot = -1;
  if (slot < 0) slot = static_cast<int>(next.fetch_add(1) % kSlots);
  return slot;
}

}  // namespace

struct CZAMTableLock::Spread {
  // 128 bytes: the adjacent-line prefetcher moves lines in pairs.
  struct alignas(128) Slot {
    std::atomic<long> readers{0};
  };
  Slot slots[kSlots];
  alignas(128) std::atomic<bool> writer{false};

  bool AnyReader() const {
    for (const Slot& s : slots) {
      if (s.readers.load(std::memory_order_seq_cst) != 0) return true;
    }
    return false;
  }
};

CZAMTableLock::CZAMTableLock(Readers readers) {
  if (readers == kSpreadReaders) spread_ = std::make_unique<Spread>();
}

CZAMTableLock::~CZAMTableLock() = default;

void CZAMTableLock::AcquireExclusive() const {
  mutex_.lock();
  if (!spread_) return;
  spread_->writer.store(true, std::memory_order_seq_cst);
  // Readers hold the lock only for a copy: wait briefly, then sleep a little.
  for (int round = 0; spread_->AnyReader(); ++round) {
    if (round < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

bool CZAMTableLock::TryAcquireExclusive() const {
  if (!mutex_.try_lock()) return false;
  if (!spread_) return true;
  spread_->writer.store(true, std::memory_order_seq_cst);
  if (!spread_->AnyReader()) return true;
  spread_->writer.store(false, std::memory_order_seq_cst);
  mutex_.unlock();
  return false;
}

void CZAMTableLock::ReleaseExclusive() const {
  if (spread_) spread_->writer.store(false, std::memory_order_seq_cst);
  mutex_.unlock();
}

void CZAMTableLock::AcquireShared() const {
  if (!spread_) {
    mutex_.lock_shared();
    return;
  }
  Spread::Slot& slot = spread_->slots[ThreadSlot()];
  for (;;) {
    slot.readers.fetch_add(1, std::memory_order_seq_cst);
    if (!spread_->writer.load(std::memory_order_seq_cst)) return;
    // A writer holds the lock or waits for it: step back and wait for it to
    // finish on the mutex.
    slot.readers.fetch_sub(1, std::memory_order_seq_cst);
    mutex_.lock_shared();
    mutex_.unlock_shared();
  }
}

void CZAMTableLock::ReleaseShared() const {
  if (!spread_) {
    mutex_.unlock_shared();
    return;
  }
  spread_->slots[ThreadSlot()].readers.fetch_sub(1, std::memory_order_release);
}

void CZAMTableLock::LockMT() const {
  if (Hold* hold = Find(this)) {
    // Re-entered. A thread that holds the lock only shared would wait for
    // itself here; that is a fault of the caller, stopped loudly rather
    // than left to hang.
    if (!hold->ownsExclusive) std::abort();
    ++hold->exclusive;
    return;
  }
  AcquireExclusive();
  Remember(Hold{this, 0, 1, true});
}

bool CZAMTableLock::TryLockMT() const {
  if (Find(this) != nullptr) {
    LockMT();
    return true;
  }
  if (!TryAcquireExclusive()) return false;
  Remember(Hold{this, 0, 1, true});
  return true;
}

void CZAMTableLock::UnlockMT() const {
  Hold* hold = Find(this);
  if (hold == nullptr || hold->exclusive == 0) std::abort();  // not held
  if (--hold->exclusive > 0) return;
  if (hold->shared > 0) return;  // still held through a nested shared hold
  ReleaseExclusive();
  Forget(hold);
}

void CZAMTableLock::LockShared() const {
  if (Hold* hold = Find(this)) {
    ++hold->shared;
    return;
  }
  AcquireShared();
  Remember(Hold{this, 1, 0, false});
}

void CZAMTableLock::UnlockShared() const {
  Hold* hold = Find(this);
  if (hold == nullptr || hold->shared == 0) std::abort();  // not held
  if (--hold->shared > 0 || hold->exclusive > 0) return;
  if (hold->ownsExclusive) {
    ReleaseExclusive();
  } else {
    ReleaseShared();
  }
  Forget(hold);
}

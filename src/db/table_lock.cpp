// CZAMTableLock: a std::shared_mutex and, per thread, how often the thread
// holds each such lock. The mutex is taken on the first hold of a thread and
// released on its last.
#include "db/table_lock.h"

#include <cstdlib>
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
thread_local std::vector<Hold> t_holds;

Hold* Find(const CZAMTableLock* lock) {
  for (auto it = t_holds.rbegin(); it != t_holds.rend(); ++it) {
    if (it->lock == lock) return &*it;
  }
  return nullptr;
}

void Forget(Hold* hold) {
  *hold = t_holds.back();
  t_holds.pop_back();
}

}  // namespace

void CZAMTableLock::LockMT() const {
  if (Hold* hold = Find(this)) {
    // Re-entered. A thread that holds the lock only shared would wait for
    // itself here; that is a fault of the caller, stopped loudly rather
    // than left to hang.
    if (!hold->ownsExclusive) std::abort();
    ++hold->exclusive;
    return;
  }
  m_.lock();
  t_holds.push_back(Hold{this, 0, 1, true});
}

bool CZAMTableLock::TryLockMT() const {
  if (Find(this) != nullptr) {
    LockMT();
    return true;
  }
  if (!m_.try_lock()) return false;
  t_holds.push_back(Hold{this, 0, 1, true});
  return true;
}

void CZAMTableLock::UnlockMT() const {
  Hold* hold = Find(this);
  if (hold == nullptr || hold->exclusive == 0) std::abort();  // not held
  if (--hold->exclusive > 0) return;
  if (hold->shared > 0) return;  // still held through a nested shared hold
  m_.unlock();
  Forget(hold);
}

void CZAMTableLock::LockShared() const {
  if (Hold* hold = Find(this)) {
    ++hold->shared;
    return;
  }
  m_.lock_shared();
  t_holds.push_back(Hold{this, 1, 0, false});
}

void CZAMTableLock::UnlockShared() const {
  Hold* hold = Find(this);
  if (hold == nullptr || hold->shared == 0) std::abort();  // not held
  if (--hold->shared > 0 || hold->exclusive > 0) return;
  if (hold->ownsExclusive) {
    m_.unlock();
  } else {
    m_.unlock_shared();
  }
  Forget(hold);
}

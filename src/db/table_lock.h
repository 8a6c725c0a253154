// The lock of the device table and of each binding table: re-entrant, and
// shared by readers. A thread may take it again, either way, while it holds
// it: a nested request only counts. Taking it exclusively while holding it
// only shared would wait for the thread itself; no path does that (the
// shared holders only read stored bindings into the caller's binding).
#pragma once

#include <shared_mutex>

class CZAMTableLock {
 public:
  CZAMTableLock() = default;
  CZAMTableLock(const CZAMTableLock&) = delete;
  CZAMTableLock& operator=(const CZAMTableLock&) = delete;

  // Exclusive.
  void LockMT() const;
  void UnlockMT() const;
  // Exclusive without waiting: false when another thread holds the lock.
  bool TryLockMT() const;
  // Shared (a nested shared request under an exclusive hold stays exclusive).
  void LockShared() const;
  void UnlockShared() const;

 private:
  mutable std::shared_mutex m_;
};

// Scoped holders.
class CZAMTableExclusive {
 public:
  explicit CZAMTableExclusive(const CZAMTableLock& lock) : lock_(lock) { lock_.LockMT(); }
  ~CZAMTableExclusive() { lock_.UnlockMT(); }
  CZAMTableExclusive(const CZAMTableExclusive&) = delete;
  CZAMTableExclusive& operator=(const CZAMTableExclusive&) = delete;

 private:
  const CZAMTableLock& lock_;
};

class CZAMTableShared {
 public:
  explicit CZAMTableShared(const CZAMTableLock& lock) : lock_(lock) { lock_.LockShared(); }
  ~CZAMTableShared() { lock_.UnlockShared(); }
  CZAMTableShared(const CZAMTableShared&) = delete;
  CZAMTableShared& operator=(const CZAMTableShared&) = delete;

 private:
  const CZAMTableLock& lock_;
};

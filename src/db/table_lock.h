// The lock of the device table and of each binding table: re-entrant, and
// shared by readers. A thread may take it again, either way, while it holds
// it: a nested request only counts. Taking it exclusively while holding it
// only shared would wait for the thread itself; no path does that (the
// shared holders only read stored bindings into the caller's binding).
//
// A lock that many threads read through at once (the database lock, taken by
// every cached get) is made with kSpreadReaders: its readers count themselves
// in one of several slots, each on its own cache line, instead of all writing
// the one word of a shared mutex, so readers on different threads do not
// slow each other down. A writer then waits until every slot is empty. The
// slots cost a few kilobytes, so the per-device store locks keep the plain
// form.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>

class CZAMTableLock {
 public:
  enum Readers { kPlain, kSpreadReaders };
  explicit CZAMTableLock(Readers readers = kPlain);
  ~CZAMTableLock();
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
  struct Spread;
  // The mutex itself, once a thread's first hold has been counted.
  void AcquireExclusive() const;
  bool TryAcquireExclusive() const;
  void ReleaseExclusive() const;
  void AcquireShared() const;
  void ReleaseShared() const;

  mutable std::shared_mutex mutex_;
  std::unique_ptr<Spread> spread_;  // kSpreadReaders only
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

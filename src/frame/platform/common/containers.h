// Containers of the platform layer: an ordered list of element pointers and
// hash tables from byte keys to element pointers, each with an optional
// re-entrant lock, with iterators; and string-to-string tables built on them.
//
// Ownership. A container stores whatever its virtual CopyData returns for the
// pointer it is given and hands stored pointers to the virtual FreeData when
// they leave (Remove, RemoveAll, Replace, destruction of the container). The
// defaults store the caller's pointer itself and free nothing; the system's
// lists and tables override both so that they own deep copies. A CopyData
// that returns null refuses the insertion.
// REQUIRES: a class that overrides FreeData calls RemoveAll() in its own
// destructor (a base destructor can no longer reach the override).
//
// Results. Operations that can fail return a CBaseResult: CBASE_OK (0) on
// success, a non-zero CBASE_ERR_... otherwise.
//
// Threads. CBaseList_MT and CBaseHashTable_MT lock themselves (CMultiThreaded,
// re-entrant) for every operation; a caller that needs several operations
// or a walk to be atomic holds LockMT/UnlockMT around them. CBaseHashTable is
// not locked. Iterators of the _MT containers take the container's lock for
// each step only. Pointers handed out (Get, nextElement) stay valid until that
// element is removed.
//
// Iterators survive changes of their container between steps: an element
// removed meanwhile is not returned, one added meanwhile is returned if the
// walk has not passed it (table iterators: added elements come last).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/platform/os/sync.h"
#include "zam/ccstring.h"
#include "zam/state.h"

using CBaseResult = int;
enum : CBaseResult {
  CBASE_OK = 0,
  CBASE_ERR_INDEX = 1,      // no element at that position
  CBASE_ERR_COPY = 2,       // CopyData refused (returned null)
  CBASE_ERR_DUPLICATE = 3,  // Add of a key that is in the table already
  CBASE_ERR_NOT_FOUND = 4,  // no element with that key
  CBASE_ERR_ARGUMENT = 5,   // a null or empty key
};

// The validity state of containers and iterators: 0 is valid.
class CBaseState : public CState {
 public:
  using CState::CState;
  virtual ~CBaseState() = default;
  virtual bool isValidObject() const { return isValidState(); }
};

// --- list --------------------------------------------------------------------

class CBaseList_MT : public CMultiThreaded, public CBaseState {
 public:
  // kind: a number the derived class may use to tell lists apart (kept,
  // not interpreted).
  explicit CBaseList_MT(int kind = 0) : kind_(kind) {}
  ~CBaseList_MT() override;
  CBaseList_MT(const CBaseList_MT&) = delete;
  CBaseList_MT& operator=(const CBaseList_MT&) = delete;

  int GetKind() const { return kind_; }

  // Inserts CopyData(p) before position index, 0..Length(); an index outside
  // that range is refused with CBASE_ERR_INDEX (nothing is copied).
  CBaseResult Add(int index, void* p);
  CBaseResult AddHead(void* p) { return Add(0, p); }
  CBaseResult AddTail(void* p);
  // The stored element at index, or null.
  void* Get(int index) const;
  // Removes the element at index (passing it to FreeData).
  CBaseResult Remove(int index);
  CBaseResult RemoveHead() { return Remove(0); }
  CBaseResult RemoveTail();
  void RemoveAll();
  int Length() const;
  int Size() const { return Length(); }
  // Appends CopyData of every element of other, in order (other is locked
  // for the whole copy). Stops at the first refusal and returns it.
  CBaseResult Copy(const CBaseList_MT& other);

 protected:
  virtual void* CopyData(void* p) { return p; }
  virtual void FreeData(void* /*p*/) {}

 private:
  friend class CBaseListIterator_MT;
  std::vector<void*> items_;
  int kind_;
};

// Walks a list from the head; nextElement returns the stored elements in
// order, then null.
class CBaseListIterator_MT : public CBaseState {
 public:
  explicit CBaseListIterator_MT(CBaseList_MT* list = nullptr) : list_(list) {}
  ~CBaseListIterator_MT() override = default;
  void* nextElement();
  void restart() { pos_ = 0; }
  CBaseList_MT* GetList() const { return list_; }
  void SetList(CBaseList_MT* list) { list_ = list; pos_ = 0; }

 private:
  CBaseList_MT* list_;
  size_t pos_ = 0;
};

// --- hash tables ---------------------------------------------------------------

// One entry of a table: its key bytes and the stored element. Handed out by
// the iterators; read the key with CBaseHashTable::GetKey.
class CBaseHashKey {
 public:
  const void* KeyData() const { return key_.data(); }
  int KeyLength() const { return static_cast<int>(key_.size()); }
  void* Data() const { return data_; }

 private:
  friend class CBaseHashTable;
  std::string key_;
  void* data_ = nullptr;
  uint64_t seq_ = 0;  // insertion order, for walks that survive changes
};

// Byte key (with its length) -> element pointer. Keys are compared byte by
// byte; string keys are passed with their terminating zero counted.
//
// Add with a key that is present already is refused (CBASE_ERR_DUPLICATE):
// the table keeps the first element and CopyData is not called. Replace
// stores the new element in place of the old (FreeData on the old) or adds
// it when the key is new.
class CBaseHashTable : public CBaseState {
 public:
  // buckets: the initial number of buckets; loadFactor: the largest ratio of
  // elements to buckets before the table grows.
  explicit CBaseHashTable(int buckets = 17, float loadFactor = 0.75f);
  ~CBaseHashTable() override;
  CBaseHashTable(const CBaseHashTable&) = delete;
  CBaseHashTable& operator=(const CBaseHashTable&) = delete;

  CBaseResult Add(const void* key, int length, void* p);
  CBaseResult Replace(const void* key, int length, void* p);
  CBaseResult Remove(const void* key, int length);
  // The stored element, or null.
  void* Get(const void* key, int length) const;
  void RemoveAll();
  // Gives back memory: the bucket array is cut to what the elements need
  // (never below the initial bucket count). CBASE_OK.
  CBaseResult Shrink();
  int Size() const;
  int BucketCount() const;

  // The key bytes of an entry and their length; null (length 0) for a null
  // entry.
  static const void* GetKey(const CBaseHashKey* entry, int* length);

 protected:
  virtual void* CopyData(void* p) { return p; }
  virtual void FreeData(void* /*p*/) {}

  // Unlocked walk support for the iterators: the first entry added after
  // sequence number `after`, or null.
  const CBaseHashKey* EntryAfter(uint64_t after) const;
  const CBaseHashKey* FindEntry(std::string_view key) const;
  static uint64_t SequenceOf(const CBaseHashKey* e) { return e->seq_; }
  // Taken by every operation and iterator step; the plain table has no lock.
  virtual void LockTable() const {}
  virtual void UnlockTable() const {}
  struct Guard {
    explicit Guard(const CBaseHashTable& table) : t(table) { t.LockTable(); }
    ~Guard() { t.UnlockTable(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    const CBaseHashTable& t;
  };

 private:
  friend class CBaseHashTableIterator;
  friend class CBaseHashTableSortedIterator_MT;
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::unique_ptr<CBaseHashKey>, KeyHash, std::equal_to<>> byKey_;
  std::map<uint64_t, CBaseHashKey*> bySeq_;
  uint64_t nextSeq_ = 1;
  size_t initialBuckets_;
};

// The same table guarded by its own re-entrant lock: every operation of the
// table takes it.
class CBaseHashTable_MT : public CBaseHashTable, public CMultiThreaded {
 public:
  explicit CBaseHashTable_MT(int buckets = 17, float loadFactor = 0.75f)
      : CBaseHashTable(buckets, loadFactor) {}

 protected:
  void LockTable() const override { LockMT(); }
  void UnlockTable() const override { UnlockMT(); }
};

// Walks a table's entries in the order they were added. nextElement gives
// each entry once, then null. The _MT form takes the table's lock per step
// (the plain form works on either kind; the lock it takes is the table's own,
// so both are safe over a CBaseHashTable_MT).
class CBaseHashTableIterator : public CBaseState {
 public:
  explicit CBaseHashTableIterator(const CBaseHashTable* table = nullptr) : table_(table) {}
  ~CBaseHashTableIterator() override = default;
  const CBaseHashKey* nextElement();
  void restart() { last_ = 0; }
  const CBaseHashTable* GetTable() const { return table_; }
  static const void* GetKey(const CBaseHashKey* entry, int* length) {
    return CBaseHashTable::GetKey(entry, length);
  }

 private:
  const CBaseHashTable* table_;
  uint64_t last_ = 0;
};

class CBaseHashTableIterator_MT : public CBaseHashTableIterator {
 public:
  using CBaseHashTableIterator::CBaseHashTableIterator;
};

// Walks a table in key order: by the comparison function when given, else by
// the key bytes (shorter first on a common prefix). The order is fixed when
// the walk starts (construction or restart); entries removed meanwhile are
// skipped, entries added meanwhile are not visited.
class CBaseHashTableSortedIterator_MT : public CBaseState {
 public:
  // <0, 0, >0 like memcmp.
  using Compare = int (*)(const void* a, int lengthA, const void* b, int lengthB);
  explicit CBaseHashTableSortedIterator_MT(const CBaseHashTable* table, Compare compare = nullptr);
  ~CBaseHashTableSortedIterator_MT() override = default;
  const CBaseHashKey* nextElement();
  void restart();
  static const void* GetKey(const CBaseHashKey* entry, int* length) {
    return CBaseHashTable::GetKey(entry, length);
  }

 private:
  const CBaseHashTable* table_;
  Compare compare_;
  std::vector<std::string> keys_;
  size_t pos_ = 0;
};

// --- string tables -------------------------------------------------------------

// Text -> text, locked. The key is stored with its terminating zero counted.
// Add refuses a key that is present (CBASE_ERR_DUPLICATE); Replace overwrites.
class CCStringHashTable : public CBaseHashTable_MT {
 public:
  explicit CCStringHashTable(int buckets = 17, float loadFactor = 0.75f)
      : CBaseHashTable_MT(buckets, loadFactor) {}
  ~CCStringHashTable() override { CBaseHashTable_MT::RemoveAll(); }

  CBaseResult Add(const char* key, const char* value);
  CBaseResult Replace(const char* key, const char* value);
  CBaseResult Remove(const char* key);
  // Copies the value into out; 1 when the key is present, else 0 (out unchanged).
  int Get(const char* key, CCString& out) const;
  bool Contains(const char* key) const;
  // The text held by an iterator entry of this table ("" for null).
  static const char* EntryValue(const CBaseHashKey* entry);
  // The key of an iterator entry as text ("" for null).
  static const char* EntryKey(const CBaseHashKey* entry);

 protected:
  void* CopyData(void* p) override;
  void FreeData(void* p) override;
  // The key as stored; the no-case table folds it.
  virtual std::string StoredKey(const char* key) const;
};

// As CCStringHashTable, with keys matched without regard to ASCII case (the
// key is kept in lower case).
class CCStringNoCaseHashTable : public CCStringHashTable {
 public:
  using CCStringHashTable::CCStringHashTable;

 protected:
  std::string StoredKey(const char* key) const override;
};

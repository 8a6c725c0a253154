// CZAMValueList, the ordered list of values that carries every multi-valued
// answer (the values of a binding, the arguments and results of access
// functions, the result of an expression), and CZAMValueListIterator, which
// walks a list or the values of a binding.
//
// Ownership: a list owns copies of what is added to it; the caller's value is
// never kept. Values are held by value in one contiguous array, so copying a
// list is one allocation plus one copy per value and walking it touches no
// per-element heap node.
//
// Threads: every list has its own re-entrant lock. Each operation takes it for
// its own duration; LockMT/UnlockMT let a caller hold it across several
// operations (the same thread may take it again). An iterator holds the lock
// for one step. A pointer handed out by nextValueElementPtr is the stored
// element itself and stays usable only while nobody changes the list.
//
// Table form: a list stands for a table of R rows and C columns when value 0
// is R, value 1 is C and the R x C cells follow row by row from position 2 on.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "zam/counter.h"
#include "zam/export.h"
#include "zam/reentrant_lock.h"
#include "zam/result.h"
#include "zam/state.h"
#include "zam/value.h"

class DArchive;
class CZAMBinding;
class CZAMValueListIterator;

class ZAM_EXPORT CZAMValueList : public CZAMCounter {
 public:
  // An empty list; invalid with ZAM_ERR_SHUTTING_DOWN when built while the
  // library is shutting down.
  CZAMValueList();
  // An empty list, then Clone(other).
  CZAMValueList(const CZAMValueList& other);
  CZAMValueList& operator=(const CZAMValueList& other);
  ~CZAMValueList() override;

  // Every operation below except Clone returns ZAM_ERR_INVALID_STATE on an
  // invalid list.

  // Appends a copy; ZAM_ERR_OPERATION_FAILED when the value cannot be copied
  // (an invalid value is refused).
  ZAMResult AddValue(const CZAMValue& value);
  // Appends value itself, moved into the list (value is left freed); an
  // invalid value is refused as above and left as it was.
  ZAMResult AddValue(CZAMValue&& value);
  // Replaces the content by copies of the count values at values (count < 1:
  // the list is emptied), copying into the elements the list holds already
  // (a reused list allocates nothing new for texts that fit). A value that
  // cannot be copied ends it with ZAM_ERR_OPERATION_FAILED; the list then
  // holds the copies before it. values may point into this list.
  ZAMResult Assign(const CZAMValue* values, int count);
  // Inserts a copy before position index (0 = head, Length() = tail);
  // ZAM_ERR_OPERATION_FAILED for any other index or a value that cannot be
  // copied.
  ZAMResult AddValueAt(int index, const CZAMValue& value);
  ZAMResult AddFirstValue(const CZAMValue& value);
  // Appends copies of every value of other, in order. Stops at the first
  // value that cannot be added and returns its result; those added before
  // stay. Adding a list to itself appends one copy of its former values.
  ZAMResult AddValueList(const CZAMValueList& other);

  // ZAM_ERR_OPERATION_FAILED when there is no such element.
  ZAMResult RemoveFirstValue();
  ZAMResult RemoveLastValue();
  ZAMResult RemoveValueAt(int index);
  // Removes every value.
  ZAMResult RemoveAll();

  // Copies the first value into out; ZAM_ERR_UNDEFINED when the list is
  // empty (out unchanged).
  ZAMResult GetFirstValue(CZAMValue& out) const;
  // Copies the value at index (from 0) into out; ZAM_ERR_OPERATION_FAILED when
  // there is none, otherwise the result of out's Clone.
  ZAMResult GetValueAt(int index, CZAMValue& out) const;

  // Table form. rows and columns are value 0 and value 1 read with
  // GetInteger() (-1 when they do not convert); ZAM_ERR_OPERATION_FAILED when
  // a count is missing (rows is written when only columns is missing).
  ZAMResult GetTableSize(unsigned long& rows, unsigned long& columns) const;
  // The cell at row * columns + column + 2 (32-bit arithmetic). Neither index
  // is checked against the counts: a column beyond the width reads into the
  // next row; a position past the end gives ZAM_ERR_OPERATION_FAILED.
  ZAMResult GetTableValue(unsigned long row, unsigned long column, CZAMValue& out) const;

  // Replaces the content by copies of other's values and takes other's
  // validity state. Returns ZAM_OK. Cloning a list into itself changes
  // nothing.
  ZAMResult Clone(const CZAMValueList& other);

  // Number of values (0 for an invalid list).
  int Length() const;
  int Size() const { return Length(); }

  bool isValidObject() const;
  int32_t GetState() const;

  // The list's re-entrant lock, for a caller that walks the list with
  // several operations (an iterator, nextValueElementPtr) as one unit.
  void LockMT() const { mutex_.lock(); }
  void UnlockMT() const { mutex_.unlock(); }
  // The same lock, for std::lock_guard and friends.
  void lock() const { mutex_.lock(); }
  void unlock() const { mutex_.unlock(); }

  // The list record of the database files (count, then the value records).
  // Returns 1 on success, 0 on failure.
  int Serialize(DArchive& archive);
  int SerializeUnicode(DArchive& archive);

 private:
  friend class CZAMValueListIterator;

  // REQUIRES: mutex_ held.
  bool ValidLocked() const { return state_.isValidState(); }

  mutable zam::ReentrantLock mutex_;
  CState state_;
  std::vector<CZAMValue> values_;
};

class ZAM_EXPORT CZAMValueListIterator : public CZAMCounter {
 public:
  // An iterator on nothing: every step gives the end.
  CZAMValueListIterator();
  // Walks list, which must outlive the iterator.
  explicit CZAMValueListIterator(const CZAMValueList& list);
  // Walks the values of binding, which must outlive the iterator.
  explicit CZAMValueListIterator(const CZAMBinding& binding);
  ~CZAMValueListIterator() override;

  // Steps to the next value and copies it into out: 1 when a value was
  // copied, 0 at the end, without a list, or when the copy failed (the
  // iterator has advanced all the same).
  int nextValueElement(CZAMValue& out);
  // Steps to the next value and returns the stored element itself (owned by
  // the list; usable while the list is not changed), or null at the end.
  CZAMValue* nextValueElementPtr();
  // Back to the first value.
  void restart() { position_ = 0; }

 private:
  const CZAMValueList* list_ = nullptr;
  size_t position_ = 0;
};

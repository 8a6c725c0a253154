// CZAMBindingList, the list of bindings a caller gets or sets at once;
// CZAMBindingListIterator, which walks one, optionally through a filter; and
// CZAMSearchBinding, that filter: criterion bindings and a mode. A binding
// passes a criterion when the criterion's object name, as a wildcard pattern,
// matches the binding's object name and, if the criterion has values, one of
// them matches one of the binding's values (CZAMSearchValue).
//
// Ownership: a list owns copies of the bindings added to it. Threads: every
// list has its own re-entrant lock; an iterator holds it for one step; a
// filter test holds its criteria list's lock for the whole test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zam/binding.h"
#include "zam/counter.h"
#include "zam/export.h"
#include "zam/object.h"
#include "zam/result.h"
#include "zam/state.h"
#include "zam/value.h"

class DArchive;
class CZAMBindingListIterator;

enum ZAMSearchBindingMode : int32_t {
  ZAM_SEARCH_ANY = 1,  // at least one criterion matches
  ZAM_SEARCH_ALL = 2,  // every criterion matches
  // Any other mode lets no binding pass while there are criteria.
};

class ZAM_EXPORT CZAMBindingList : public CZAMCounter {
 public:
  // An empty list; invalid with ZAM_ERR_SHUTTING_DOWN when built while the
  // library is shutting down.
  CZAMBindingList();
  // An empty list, then Clone(other).
  CZAMBindingList(const CZAMBindingList& other);
  CZAMBindingList& operator=(const CZAMBindingList& other);
  ~CZAMBindingList() override;

  // The adding operations return ZAM_ERR_INVALID_STATE on an invalid list.
  // Appends a copy; ZAM_ERR_OPERATION_FAILED when it cannot be copied (an
  // invalid binding is refused).
  ZAMResult AddBinding(const CZAMBinding& binding);
  // Appends a binding of object with no values.
  ZAMResult AddBinding(const CZAMObject& object);
  // Appends a binding of object holding value; when the value cannot be
  // added, that failure is returned and nothing is appended.
  ZAMResult AddBinding(const CZAMObject& object, const CZAMValue& value);
  // Appends a binding with no values for the object of every binding of
  // other, in order; stops at the first failure and returns it. Adding a
  // list to itself adds its former objects once.
  ZAMResult AddBindingList(const CZAMBindingList& other);
  // Runs CZAMBinding::CheckBindingValues on every binding (each result only
  // sets that binding's error); the order is kept. Returns ZAM_OK.
  ZAMResult CheckBindingValues();
  // Replaces the content by copies of other's bindings. ZAM_ERR_INVALID_STATE
  // when this list is invalid; unlike a value list, other's state is not
  // taken. Cloning a list into itself changes nothing.
  ZAMResult Clone(const CZAMBindingList& other);

  // Copies the binding at index into out: ZAM_ERR_OPERATION_FAILED when there
  // is none, otherwise out's Clone result.
  ZAMResult GetBindingAt(int index, CZAMBinding& out) const;
  ZAMResult RemoveBindingAt(int index);
  ZAMResult RemoveAll();

  int Length() const;
  int Size() const { return Length(); }
  bool isValidObject() const;
  int32_t GetState() const;

  void LockMT() const { mutex_.lock(); }
  void UnlockMT() const { mutex_.unlock(); }
  void lock() const { mutex_.lock(); }
  void unlock() const { mutex_.unlock(); }

 private:
  friend class CZAMBindingListIterator;
  friend class CZAMSearchBinding;

  // REQUIRES: mutex_ held. Appends a copy; false when it cannot be made.
  bool AppendCopyLocked(const CZAMBinding& binding);

  mutable std::recursive_mutex mutex_;
  CState state_;
  // Bindings are held through their own allocation so that growing the list
  // moves pointers, not bindings.
  std::vector<std::unique_ptr<CZAMBinding>> bindings_;
};

class ZAM_EXPORT CZAMSearchBinding : public CZAMCounter {
 public:
  // No criteria: every binding passes.
  explicit CZAMSearchBinding(ZAMSearchBindingMode mode = ZAM_SEARCH_ANY);
  // One criterion, a binding of object with no values.
  explicit CZAMSearchBinding(const CZAMObject& object, ZAMSearchBindingMode mode = ZAM_SEARCH_ANY);
  // One criterion, a copy of binding.
  explicit CZAMSearchBinding(const CZAMBinding& binding,
                             ZAMSearchBindingMode mode = ZAM_SEARCH_ANY);
  CZAMSearchBinding(const CZAMSearchBinding& other);
  CZAMSearchBinding& operator=(const CZAMSearchBinding& other);
  ~CZAMSearchBinding() override;

  // Appends a copy of binding to the criteria; the list's result.
  ZAMResult AddBinding(const CZAMBinding& binding);

  // 1 when binding passes, else 0. WildCardMatch tries the criterion values
  // as wildcard patterns; IsGreaterThan and IsLessThan pass when a criterion
  // value is greater (less) than one of the binding's values. The object
  // names match by wildcard in all three.
  int WildCardMatch(const CZAMBinding& binding) const;
  int IsGreaterThan(const CZAMBinding& binding) const;
  int IsLessThan(const CZAMBinding& binding) const;

  ZAMSearchBindingMode GetMode() const { return mode_; }
  const CZAMBindingList& Criteria() const { return criteria_; }
  bool isValidObject() const { return state_.isValidState(); }

  // Copies other's criteria and mode; ZAM_OK.
  ZAMResult Set(const CZAMSearchBinding& other);

 private:
  enum class ValueTest { kWildCard, kGreater, kLess };
  int Match(const CZAMBinding& binding, ValueTest test) const;

  CState state_;
  ZAMSearchBindingMode mode_;
  CZAMBindingList criteria_;
};

class ZAM_EXPORT CZAMBindingListIterator : public CZAMCounter {
 public:
  // Walks list (which must outlive the iterator), every binding passing.
  explicit CZAMBindingListIterator(const CZAMBindingList& list);
  // Walks list through a copy of filter.
  CZAMBindingListIterator(const CZAMBindingList& list, const CZAMSearchBinding& filter);
  ~CZAMBindingListIterator() override;

  // Steps to the next binding that passes the filter and copies it into
  // out: 1, or 0 at the end. A passing binding that cannot be copied is
  // skipped.
  int nextBindingElement(CZAMBinding& out);
  // The next passing binding itself (owned by the list; usable while the
  // list is not changed), or null at the end.
  CZAMBinding* nextBindingElementPtr();
  void restart() { position_ = 0; }

 private:
  const CZAMBindingList* list_;
  CZAMSearchBinding filter_;
  size_t position_ = 0;
};

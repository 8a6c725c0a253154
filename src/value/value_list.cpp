// Value lists and their iterators. The values are stored by value in a
// std::vector; each stored value is made by cloning the caller's value into a
// fresh element, and a clone that fails takes the element out again, so the
// list never holds a value it could not copy.
#include "zam/value_list.h"

#include <limits>
#include <type_traits>

#include "frame/globals.h"

namespace {

using Lock = std::lock_guard<zam::ReentrantLock>;

// Vector growth and inserts must move the stored values, not copy them.
static_assert(std::is_nothrow_move_constructible_v<CZAMValue>);
static_assert(std::is_nothrow_move_assignable_v<CZAMValue>);

// Clones source into a new element placed before position index. False when
// the value cannot be copied; the list is then as before. The element is made
// empty and then cloned into, so it is valid even while the library shuts
// down; the elements it pushes aside are moved, never copied.
bool InsertCopy(std::vector<CZAMValue>& values, size_t index, const CZAMValue& source) {
  auto it = values.emplace(values.begin() + static_cast<std::ptrdiff_t>(index));
  if (it->Clone(source) != ZAM_OK) {
    values.erase(it);
    return false;
  }
  return true;
}

}  // namespace

CZAMValueList::CZAMValueList() {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMValueList::CZAMValueList(const CZAMValueList& other) : CZAMCounter() {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
  Clone(other);
}

CZAMValueList& CZAMValueList::operator=(const CZAMValueList& other) {
  Clone(other);
  return *this;
}

CZAMValueList::~CZAMValueList() = default;

ZAMResult CZAMValueList::AddValue(const CZAMValue& value) {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  return InsertCopy(values_, values_.size(), value) ? ZAM_OK : ZAM_ERR_OPERATION_FAILED;
}

ZAMResult CZAMValueList::AddValue(CZAMValue&& value) {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  if (!value.isValidState()) return ZAM_ERR_OPERATION_FAILED;
  values_.push_back(std::move(value));
  return ZAM_OK;
}

ZAMResult CZAMValueList::Assign(const CZAMValue* values, int count) {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  if (n > 0 && values == nullptr) return ZAM_ERR_OPERATION_FAILED;
  if (n > 0 && !values_.empty() && values + n > values_.data() &&
      values < values_.data() + values_.size()) {
    // Copies of the list's own elements: taken before the list changes.
    std::vector<CZAMValue> copies(n);
    for (size_t i = 0; i < n; ++i) {
      if (copies[i].Clone(values[i]) != ZAM_OK) {
        copies.resize(i);
        break;
      }
    }
    const bool complete = copies.size() == n;
    values_ = std::move(copies);
    return complete ? ZAM_OK : ZAM_ERR_OPERATION_FAILED;
  }
  if (values_.size() > n) values_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (i == values_.size()) values_.emplace_back();
    if (values_[i].Clone(values[i]) != ZAM_OK) {
      values_.resize(i);
      return ZAM_ERR_OPERATION_FAILED;
    }
  }
  return ZAM_OK;
}

ZAMResult CZAMValueList::AddValueAt(int index, const CZAMValue& value) {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  if (index < 0 || static_cast<size_t>(index) > values_.size()) return ZAM_ERR_OPERATION_FAILED;
  return InsertCopy(values_, static_cast<size_t>(index), value) ? ZAM_OK
                                                                 : ZAM_ERR_OPERATION_FAILED;
}

ZAMResult CZAMValueList::AddFirstValue(const CZAMValue& value) {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  return InsertCopy(values_, 0, value) ? ZAM_OK : ZAM_ERR_OPERATION_FAILED;
}

ZAMResult CZAMValueList::AddValueList(const CZAMValueList& other) {
  if (&other == this) {
    Lock lock(mutex_);
    if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
    // Walking a list while appending to it would never reach the end: append
    // one copy of the values it holds now.
    const size_t count = values_.size();
    values_.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
      if (!InsertCopy(values_, values_.size(), values_[i])) return ZAM_ERR_OPERATION_FAILED;
    }
    return ZAM_OK;
  }
  // Both locks at once (the source's is taken again per step), so that two
  // lists added to each other from two threads cannot deadlock.
  std::scoped_lock lock(mutex_, other.mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  CZAMValueListIterator it(other);
  while (const CZAMValue* value = it.nextValueElementPtr()) {
    if (!InsertCopy(values_, values_.size(), *value)) return ZAM_ERR_OPERATION_FAILED;
  }
  return ZAM_OK;
}

ZAMResult CZAMValueList::RemoveFirstValue() {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  if (values_.empty()) return ZAM_ERR_OPERATION_FAILED;
  values_.erase(values_.begin());
  return ZAM_OK;
}

ZAMResult CZAMValueList::RemoveLastValue() {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  if (values_.empty()) return ZAM_ERR_OPERATION_FAILED;
  values_.pop_back();
  return ZAM_OK;
}

ZAMResult CZAMValueList::RemoveValueAt(int index) {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  if (index < 0 || static_cast<size_t>(index) >= values_.size()) return ZAM_ERR_OPERATION_FAILED;
  values_.erase(values_.begin() + index);
  return ZAM_OK;
}

ZAMResult CZAMValueList::RemoveAll() {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  values_.clear();
  return ZAM_OK;
}

ZAMResult CZAMValueList::GetFirstValue(CZAMValue& out) const {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  if (values_.empty()) return ZAM_ERR_UNDEFINED;
  return out.Clone(values_.front());
}

ZAMResult CZAMValueList::GetValueAt(int index, CZAMValue& out) const {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  if (index < 0 || static_cast<size_t>(index) >= values_.size()) return ZAM_ERR_OPERATION_FAILED;
  return out.Clone(values_[static_cast<size_t>(index)]);
}

ZAMResult CZAMValueList::GetTableSize(unsigned long& rows, unsigned long& columns) const {
  Lock lock(mutex_);
  if (!ValidLocked()) return ZAM_ERR_INVALID_STATE;
  if (values_.empty()) return ZAM_ERR_OPERATION_FAILED;
  // Counts read as 32-bit numbers, so a count that does not convert (-1)
  // reads as 0xFFFFFFFF whatever the width of unsigned long.
  rows = static_cast<uint32_t>(values_[0].GetInteger());
  if (values_.size() < 2) return ZAM_ERR_OPERATION_FAILED;
  columns = static_cast<uint32_t>(values_[1].GetInteger());
  return ZAM_OK;
}

ZAMResult CZAMValueList::GetTableValue(unsigned long row, unsigned long column,
                                       CZAMValue& out) const {
  Lock lock(mutex_);
  unsigned long rows = 0;
  unsigned long columns = 0;
  const ZAMResult result = GetTableSize(rows, columns);
  if (result != ZAM_OK) return result;
  const uint32_t position = static_cast<uint32_t>(row) * static_cast<uint32_t>(columns) +
                            static_cast<uint32_t>(column) + 2u;
  if (position > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
    return ZAM_ERR_OPERATION_FAILED;
  }
  return GetValueAt(static_cast<int>(position), out);
}

ZAMResult CZAMValueList::Clone(const CZAMValueList& other) {
  if (&other == this) return ZAM_OK;
  // Both locks at once, so that two threads cloning two lists into each
  // other cannot deadlock.
  std::scoped_lock lock(mutex_, other.mutex_);
  state_ = other.state_;
  // Each element is cloned into place rather than copy-constructed: a copy of
  // a stored value is the same value, not a new one, and must stay valid while
  // the library shuts down. A value that cannot be copied is left out.
  values_.resize(other.values_.size());
  size_t kept = 0;
  for (const CZAMValue& source : other.values_) {
    if (values_[kept].Clone(source) == ZAM_OK) ++kept;
  }
  values_.resize(kept);
  return ZAM_OK;
}

int CZAMValueList::Length() const {
  Lock lock(mutex_);
  if (!ValidLocked()) return 0;
  return static_cast<int>(values_.size());
}

bool CZAMValueList::isValidObject() const {
  Lock lock(mutex_);
  return state_.isValidState();
}

int32_t CZAMValueList::GetState() const {
  Lock lock(mutex_);
  return state_.GetState();
}

// --- iterator ---------------------------------------------------------------

CZAMValueListIterator::CZAMValueListIterator() = default;

CZAMValueListIterator::CZAMValueListIterator(const CZAMValueList& list) : list_(&list) {}

CZAMValueListIterator::~CZAMValueListIterator() = default;

int CZAMValueListIterator::nextValueElement(CZAMValue& out) {
  if (list_ == nullptr) return 0;
  Lock lock(list_->mutex_);
  if (!list_->ValidLocked() || position_ >= list_->values_.size()) return 0;
  const CZAMValue& element = list_->values_[position_++];
  return out.Clone(element) == ZAM_OK ? 1 : 0;
}

CZAMValue* CZAMValueListIterator::nextValueElementPtr() {
  if (list_ == nullptr) return nullptr;
  Lock lock(list_->mutex_);
  if (!list_->ValidLocked() || position_ >= list_->values_.size()) return nullptr;
  // The list hands out its own element; callers that change it change the
  // list, as the element pointers of a list always could.
  return const_cast<CZAMValue*>(&list_->values_[position_++]);
}

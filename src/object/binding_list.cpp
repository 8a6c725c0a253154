// Binding lists, their iterators and the binding filter.
#include "zam/binding_list.h"

#include <new>

#include "frame/globals.h"
#include "frame/platform/common/util.h"
#include "zam/search_value.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// --- CZAMBindingList ----------------------------------------------------------

CZAMBindingList::CZAMBindingList() {
  // During shutdown the list starts in the ZAM_ERR_SHUTTING_DOWN state, so every locked method
  // returns ZAM_ERR_INVALID_STATE and Length reports 0.
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMBindingList::CZAMBindingList(const CZAMBindingList& other) : CZAMCounter() {
  // The shutdown mark is set before Clone so that Clone sees it: Clone clears the list, finds its
  // own state invalid and copies nothing.
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
  Clone(other);
}

// The result of Clone is dropped. Because Clone clears the list first, a list whose state is
// invalid ends up empty after assignment. Self-assignment is a no-op.
CZAMBindingList& CZAMBindingList::operator=(const CZAMBindingList& other) {
  Clone(other);
  return *this;
}

CZAMBindingList::~CZAMBindingList() = default;

// The caller must hold mutex_. The binding is deep-copied through CZAMBinding::Clone into a new
// element the list owns. If the clone fails or memory runs out, the new element is discarded, the
// list is unchanged and the result is false.
bool CZAMBindingList::AppendCopyLocked(const CZAMBinding& binding) {
  try {
    auto copy = std::make_unique<CZAMBinding>();
    if (copy->Clone(binding) != ZAM_OK) return false;
    bindings_.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

ZAMResult CZAMBindingList::AddBinding(const CZAMBinding& binding) {
  Lock lock(mutex_);
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  return AppendCopyLocked(binding) ? ZAM_OK : ZAM_ERR_OPERATION_FAILED;
}

ZAMResult CZAMBindingList::AddBinding(const CZAMObject& object) {
  // isValidObject and the AddBinding below each take mutex_, which is recursive. The temporary
  // binding is built outside the lock.
  if (!isValidObject()) return ZAM_ERR_INVALID_STATE;
  return AddBinding(CZAMBinding(object));
}

ZAMResult CZAMBindingList::AddBinding(const CZAMObject& object, const CZAMValue& value) {
  if (!isValidObject()) return ZAM_ERR_INVALID_STATE;
  CZAMBinding binding(object);
  // The value goes into a temporary binding, and an error from it is returned as it is. The list
  // then stores a copy, not the temporary.
  const ZAMResult result = binding.AddValue(value);
  if (result != ZAM_OK) return result;
  return AddBinding(binding);
}

ZAMResult CZAMBindingList::AddBindingList(const CZAMBindingList& other) {
  // Adding a list to itself doubles it: a list of 3 bindings becomes 6, with the snapshot's 3
  // appended in order.
  if (&other == this) {
    // Walking a list while appending to it would never end: carry over the
    // objects it holds now, once.
    const CZAMBindingList snapshot(other);
    return AddBindingList(snapshot);
  }
  // Both locks at once, so that two lists added to each other from two
  // threads cannot deadlock.
  std::scoped_lock lock(mutex_, other.mutex_);
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  // A source list whose state is invalid adds nothing, and this still counts as success.
  if (!other.state_.isValidState()) return ZAM_OK;
  for (const auto& element : other.bindings_) {
    // Each element is passed through CZAMObject(const CZAMBinding&), which keeps only its object,
    // so the appended bindings carry no values. The loop stops at the first failure and keeps the
    // bindings already appended. The nested AddBinding re-locks mutex_.
    const ZAMResult result = AddBinding(CZAMObject(*element));
    if (result != ZAM_OK) return result;
  }
  return ZAM_OK;
}

ZAMResult CZAMBindingList::CheckBindingValues() {
  Lock lock(mutex_);
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  // Each binding's own check only sets that binding's error.
  for (auto& binding : bindings_) binding->CheckBindingValues();
  // The result is ZAM_OK whenever the list is valid, whatever the individual checks found.
  return ZAM_OK;
}

ZAMResult CZAMBindingList::Clone(const CZAMBindingList& other) {
  if (&other == this) return isValidObject() ? ZAM_OK : ZAM_ERR_INVALID_STATE;
  std::scoped_lock lock(mutex_, other.mutex_);
  // The list is cleared before the validity check, so an invalid target ends up empty.
  bindings_.clear();
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  if (!other.state_.isValidState()) return ZAM_OK;
  bindings_.reserve(other.bindings_.size());
  // A binding whose copy fails is left out, and the result stays ZAM_OK, so the copy can be
  // shorter than other.
  for (const auto& element : other.bindings_) AppendCopyLocked(*element);
  return ZAM_OK;
}

ZAMResult CZAMBindingList::GetBindingAt(int index, CZAMBinding& out) const {
  Lock lock(mutex_);
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  // A negative index, or one at or past the end, fails without touching out. Otherwise out's Clone
  // result is returned.
  if (index < 0 || static_cast<size_t>(index) >= bindings_.size()) {
    return ZAM_ERR_OPERATION_FAILED;
  }
  return out.Clone(*bindings_[static_cast<size_t>(index)]);
}

ZAMResult CZAMBindingList::RemoveBindingAt(int index) {
  Lock lock(mutex_);
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  if (index < 0 || static_cast<size_t>(index) >= bindings_.size()) {
    return ZAM_ERR_OPERATION_FAILED;
  }
  // Later bindings move down one place: removing index 1 from [a, b, c] leaves [a, c].
  bindings_.erase(bindings_.begin() + index);
  return ZAM_OK;
}

ZAMResult CZAMBindingList::RemoveAll() {
  Lock lock(mutex_);
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  bindings_.clear();
  return ZAM_OK;
}

int CZAMBindingList::Length() const {
  Lock lock(mutex_);
  return state_.isValidState() ? static_cast<int>(bindings_.size()) : 0;
}

bool CZAMBindingList::isValidObject() const {
  Lock lock(mutex_);
  return state_.isValidState();
}

int32_t CZAMBindingList::GetState() const {
  Lock lock(mutex_);
  // This returns the raw state code, unlike Length, which hides an invalid state as 0.
  return state_.GetState();
}

// --- CZAMSearchBinding --------------------------------------------------------

CZAMSearchBinding::CZAMSearchBinding(ZAMSearchBindingMode mode) : mode_(mode) {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMSearchBinding::CZAMSearchBinding(const CZAMObject& object, ZAMSearchBindingMode mode)
    : mode_(mode) {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
  // The result of AddBinding is dropped, so a failed add leaves a filter with no criteria, and
  // such a filter matches every binding.
  criteria_.AddBinding(object);
}

CZAMSearchBinding::CZAMSearchBinding(const CZAMBinding& binding, ZAMSearchBindingMode mode)
    : mode_(mode) {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
  criteria_.AddBinding(binding);
}

CZAMSearchBinding::CZAMSearchBinding(const CZAMSearchBinding& other)
    : CZAMCounter(), mode_(other.mode_) {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
  Set(other);
}

CZAMSearchBinding& CZAMSearchBinding::operator=(const CZAMSearchBinding& other) {
  Set(other);
  return *this;
}

CZAMSearchBinding::~CZAMSearchBinding() = default;

ZAMResult CZAMSearchBinding::Set(const CZAMSearchBinding& other) {
  // The criteria are copied through CZAMBindingList's assignment, which is Clone. state_ is not
  // copied, and the result is always ZAM_OK.
  criteria_ = other.criteria_;
  mode_ = other.mode_;
  return ZAM_OK;
}

ZAMResult CZAMSearchBinding::AddBinding(const CZAMBinding& binding) {
  return criteria_.AddBinding(binding);
}

// The whole criteria list is held for the loop. An invalid or empty criteria list matches
// everything (1) whatever the mode.
int CZAMSearchBinding::Match(const CZAMBinding& binding, ValueTest test) const {
  std::lock_guard<const CZAMBindingList> holdCriteria(criteria_);
  if (!criteria_.state_.isValidState() || criteria_.bindings_.empty()) return 1;
  // ZAM_SEARCH_ALL starts at 1 and ZAM_SEARCH_ANY at 0. Any other mode never changes result inside
  // the loop, so it returns 0.
  int result = mode_ == ZAM_SEARCH_ALL ? 1 : 0;
  const char* name = binding.Object().GetName();
  for (const auto& element : criteria_.bindings_) {
    const CZAMBinding* criterion = element.get();
    // The criterion's name is the pattern and the binding's name the subject, compared
    // case-sensitively. A name mismatch skips the value test.
    int m = wcmatchstrings(criterion->Object().GetName(), name, WCM_CASE);
    const CZAMValueList& patterns = criterion->ValueList();
    if (m == 1 && patterns.Length() > 0) {
      // A criterion with values also needs one of them to match; one
      // without values matches on its name alone.
      std::lock_guard<const CZAMValueList> holdPatterns(patterns);
      CZAMValueListIterator values(patterns);
      while (const CZAMValue* pattern = values.nextValueElementPtr()) {
        const CZAMSearchValue search(*pattern);
        switch (test) {
          case ValueTest::kWildCard: m = search.WildCardMatch(binding.ValueList()); break;
          case ValueTest::kGreater: m = search.IsGreaterThan(binding.ValueList()); break;
          case ValueTest::kLess: m = search.IsLessThan(binding.ValueList()); break;
        }
        // Only a result of exactly 1 ends the pattern loop. Otherwise m keeps the result from the
        // last pattern tested.
        if (m == 1) break;
      }
    }
    // With criteria "a*" and "b*" and a binding named "bx", ANY gets m=0 and then m=1 and returns
    // 1. ALL returns 0 at the first criterion.
    if (mode_ == ZAM_SEARCH_ANY) {
      result = result || m;
      if (result) return 1;
    } else if (mode_ == ZAM_SEARCH_ALL) {
      result = result && m;
      if (!result) return 0;
    }
  }
  return result;
}

int CZAMSearchBinding::WildCardMatch(const CZAMBinding& binding) const {
  return Match(binding, ValueTest::kWildCard);
}
int CZAMSearchBinding::IsGreaterThan(const CZAMBinding& binding) const {
  return Match(binding, ValueTest::kGreater);
}
int CZAMSearchBinding::IsLessThan(const CZAMBinding& binding) const {
  return Match(binding, ValueTest::kLess);
}

// --- CZAMBindingListIterator --------------------------------------------------

CZAMBindingListIterator::CZAMBindingListIterator(const CZAMBindingList& list) : list_(&list) {}

// The filter is copied. A filter with no criteria lets every binding through.
CZAMBindingListIterator::CZAMBindingListIterator(const CZAMBindingList& list,
                                                 const CZAMSearchBinding& filter)
    : list_(&list), filter_(filter) {}

CZAMBindingListIterator::~CZAMBindingListIterator() = default;

// The returned pointer points into the list's own storage and is not a copy.
CZAMBinding* CZAMBindingListIterator::nextBindingElementPtr() {
  if (list_ == nullptr) return nullptr;
  Lock lock(list_->mutex_);
  if (!list_->state_.isValidState()) return nullptr;
  // The bound is read again on each pass. position_ moves past every examined binding, even a
  // rejected one, so the next call resumes after it.
  while (position_ < list_->bindings_.size()) {
    CZAMBinding* element = list_->bindings_[position_++].get();
    if (filter_.WildCardMatch(*element)) return element;
  }
  return nullptr;
}

int CZAMBindingListIterator::nextBindingElement(CZAMBinding& out) {
  if (list_ == nullptr) return 0;
  // The lock is held across calls, so the lock in nextBindingElementPtr re-enters it. A binding
  // that fails to clone is skipped and the next match is tried. The result is 1 when out was
  // filled and 0 at the end.
  Lock lock(list_->mutex_);
  while (CZAMBinding* element = nextBindingElementPtr()) {
    if (out.Clone(*element) == ZAM_OK) return 1;
  }
  return 0;
}

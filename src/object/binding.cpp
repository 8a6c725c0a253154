// CZAMBinding: an object, its values and its error.
#include "zam/binding.h"

#include <cstring>
#include <mutex>

#include "frame/globals.h"

// The iterator over a binding's values belongs to the value layer, which knows
// no bindings; the binding hands it its list here.
CZAMValueListIterator::CZAMValueListIterator(const CZAMBinding& binding)
    : list_(&binding.ValueList()) {}

CZAMBinding::CZAMBinding() {
  // A placeholder until it is cloned into or loaded; made while shutting
  // down it still ends as a placeholder.
  state_.SetState(ZAM_ERR_NOT_FOUND);
}

CZAMBinding::CZAMBinding(const CZAMBinding& other) : CZAMCounter() {
  Clone(other);
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMBinding::CZAMBinding(const CZAMObject& object) : object_(object) {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMBinding::CZAMBinding(const CZAMObject& object, const CZAMValue& value) : object_(object) {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
  AddValue(value);
}

CZAMBinding& CZAMBinding::operator=(const CZAMBinding& other) {
  Clone(other);
  return *this;
}

CZAMBinding::~CZAMBinding() = default;

ZAMResult CZAMBinding::AddValue(const CZAMValue& value) {
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  if (values_.AddValue(value) != ZAM_OK) {
    error_ = ZAM_ERR_BAD_VALUE;
    return ZAM_ERR_BAD_VALUE;
  }
  return ZAM_OK;
}

ZAMResult CZAMBinding::AddValueList(const CZAMValueList& list) {
  // The source's lock is held for the whole walk; each step takes it again.
  std::lock_guard<const CZAMValueList> hold(list);
  CZAMValueListIterator it(list);
  while (const CZAMValue* value = it.nextValueElementPtr()) {
    const ZAMResult result = AddValue(*value);
    if (result != ZAM_OK) {
      error_ = ZAM_ERR_BAD_VALUE;
      return result;
    }
  }
  return ZAM_OK;
}

ZAMResult CZAMBinding::ReleaseValues() {
  error_ = 0;
  // An invalid value list (made while shutting down) has nothing to remove.
  if (!values_.isValidObject()) return ZAM_OK;
  return values_.RemoveAll() == ZAM_OK ? ZAM_OK : ZAM_ERR_BAD_VALUE;
}

int CZAMBinding::NumberOfValue() const {
  if (!state_.isValidState() || error_ != 0) return -1;
  return values_.Length();
}

ZAMResult CZAMBinding::GetFirstValue(CZAMValue& out) const {
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  if (error_ != 0) return static_cast<ZAMResult>(error_);
  return values_.GetFirstValue(out);
}

ZAMResult CZAMBinding::GetTableSize(unsigned long& rows, unsigned long& columns) const {
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  if (error_ != 0) return static_cast<ZAMResult>(error_);
  return values_.GetTableSize(rows, columns);
}

ZAMResult CZAMBinding::GetTableValue(unsigned long row, unsigned long column,
                                     CZAMValue& out) const {
  if (!state_.isValidState()) return ZAM_ERR_INVALID_STATE;
  if (error_ != 0) return static_cast<ZAMResult>(error_);
  return values_.GetTableValue(row, column, out);
}

long CZAMBinding::GetValuePos(const CZAMValue& value) const {
  if (!state_.isValidState() || error_ != 0) return -1;
  std::lock_guard<const CZAMValueList> hold(values_);
  CZAMValueListIterator it(values_);
  long position = 0;
  while (CZAMValue* element = it.nextValueElementPtr()) {
    bool equal = false;
    // A pair that does not compare counts as not equal.
    if (element->Equals(equal, value) == ZAM_OK && equal) return position;
    ++position;
  }
  return -1;
}

ZAMResult CZAMBinding::Clone(const CZAMBinding& other) {
  if (&other == this) return static_cast<ZAMResult>(state_.GetState());
  ReleaseValues();
  if (!other.state_.isValidState()) {
    error_ = static_cast<uint32_t>(other.state_.GetState());
    state_ = other.state_;
    return ZAM_ERR_INVALID_STATE;
  }
  error_ = other.error_;
  ZAMResult result = object_.Clone(other.object_);
  if (result == ZAM_OK) {
    values_.Clone(other.values_);
    // A list copy takes the source list's state: an invalid source fails.
    if (!values_.isValidObject()) {
      result = ZAM_ERR_BAD_VALUE;
    }
  }
  state_.SetState(result);
  return result;
}

int CZAMBinding::IsSameObjectType(const CZAMBinding& other) const {
  return CCString(object_.GetName()).ICompare(other.object_.GetName()) == 0 ? 1 : 0;
}

const char* CZAMBinding::GetObjectName() const {
  return state_.isValidState() ? object_.GetName() : nullptr;
}

ZAMResult CZAMBinding::CheckBindingValues() {
  if (values_.Length() >= 2) return ZAM_OK;
  CZAMValue first;
  if (GetFirstValue(first) != ZAM_OK || first.GetValueType() == ZAM_TYPE_NONE) {
    error_ = ZAM_ERR_UNDEFINED;
    return ZAM_ERR_UNDEFINED;
  }
  if (first.GetValueType() == ZAM_TYPE_STRING) {
    CCString text;
    if (first.GetString(text) == ZAM_OK) {
      if (text.Compare("ZAM_UNDEF") == 0) {
        error_ = ZAM_ERR_UNDEFINED;
        return ZAM_ERR_UNDEFINED;
      }
      if (text.Compare("ZAM_NO_SUCH") == 0) {
        error_ = ZAM_ERR_NO_SUCH;
        return ZAM_ERR_NO_SUCH;
      }
    }
  }
  return ZAM_OK;
}

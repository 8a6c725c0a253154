// CZAMBinding, the unit of every get and set: an object, the values the
// object has or is to be given, and an error code. While the error is not 0 it
// is the answer: reads report it instead of values.
//
// A default-constructed binding is a placeholder (state ZAM_ERR_NOT_FOUND):
// it refuses values and reads until Clone or a record load gives it content.
// A binding built from an object is valid at once.
//
// Threads: a binding has no lock beyond its value list's; one thread changes
// a binding at a time.
#pragma once

#include <cstdint>

#include "zam/counter.h"
#include "zam/export.h"
#include "zam/object.h"
#include "zam/result.h"
#include "zam/state.h"
#include "zam/value.h"
#include "zam/value_list.h"

class DArchive;

class ZAM_EXPORT CZAMBinding : public CZAMCounter {
 public:
  // A placeholder: empty object, no values, state ZAM_ERR_NOT_FOUND.
  CZAMBinding();
  CZAMBinding(const CZAMBinding& other);
  // A copy of object, error 0, no values; valid.
  explicit CZAMBinding(const CZAMObject& object);
  // As above, then AddValue(value).
  CZAMBinding(const CZAMObject& object, const CZAMValue& value);
  CZAMBinding& operator=(const CZAMBinding& other);
  ~CZAMBinding() override;

  // Appends a copy of value. ZAM_ERR_INVALID_STATE on an invalid binding;
  // when the list refuses the value the error becomes ZAM_ERR_BAD_VALUE and
  // that is returned.
  ZAMResult AddValue(const CZAMValue& value);
  // Removes every value and clears the error.
  ZAMResult ReleaseValues();

  // The number of values; -1 when invalid or while the error is set.
  int NumberOfValue() const;
  // Each read returns ZAM_ERR_INVALID_STATE when invalid, the error while it
  // is set, otherwise the list's result.
  ZAMResult GetFirstValue(CZAMValue& out) const;
  ZAMResult GetTableSize(unsigned long& rows, unsigned long& columns) const;
  ZAMResult GetTableValue(unsigned long row, unsigned long column, CZAMValue& out) const;
  // The first position whose value Equals value (the stored value on the
  // left); -1 when none does, when invalid, or while the error is set.
  long GetValuePos(const CZAMValue& value) const;

  // Copies other's object, values and error. An invalid other makes this
  // binding invalid with other's state (also as error) and gives
  // ZAM_ERR_INVALID_STATE. Returns the new state.
  ZAMResult Clone(const CZAMBinding& other);

  // 1 when both object names are equal without regard to case, else 0.
  int IsSameObjectType(const CZAMBinding& other) const;
  ZAMResult GetObjectInfo(CZAMObject& out) const { return out.Clone(object_); }
  // The object's name; null when the binding is invalid.
  const char* GetObjectName() const;

  bool HasError() const { return error_ != 0; }
  unsigned long GetError() const { return error_; }
  void SetError(unsigned long code) { error_ = static_cast<uint32_t>(code); }

  bool isValidObject() const { return state_.isValidState(); }
  int32_t GetState() const { return state_.GetState(); }

  // --- used inside the library (device pipeline, database, records) -------

  // The object's key (its id).
  uint32_t GetKey() const { return object_.GetKey(); }
  // The last step of a get: a binding whose only value is none or the string
  // "ZAM_UNDEF" gets error ZAM_ERR_UNDEFINED, the string "ZAM_NO_SUCH"
  // ZAM_ERR_NO_SUCH; a binding without values ZAM_ERR_UNDEFINED. Two or more
  // values are left alone. Returns the error set, or ZAM_OK.
  ZAMResult CheckBindingValues();
  // Appends a copy of every value of list; at the first refusal the error
  // becomes ZAM_ERR_BAD_VALUE and that failure is returned (the values added
  // before stay).
  ZAMResult AddValueList(const CZAMValueList& list);
  // Same as ReleaseValues.
  ZAMResult Free() { return ReleaseValues(); }
  // Makes the binding valid (used when a store fills a placeholder).
  void SetValid() { state_.SetState(ZAM_OK); }

  const CZAMObject& Object() const { return object_; }
  CZAMObject& Object() { return object_; }
  const CZAMValueList& ValueList() const { return values_; }
  CZAMValueList& ValueList() { return values_; }

  // The binding record of the database files; 1 or 0.
  int Serialize(DArchive& archive);
  int SerializeUnicode(DArchive& archive);

 private:
  CState state_;
  CZAMObject object_;
  uint32_t error_ = 0;
  CZAMValueList values_;
};

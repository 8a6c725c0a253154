// CZAMBindingStore, the stored form of one binding in a device's binding
// table (db/device_database.h). Internal to the library: callers see stored
// bindings only as copies in CZAMBinding. Not locked: the binding table's
// locks guard it.
#pragma once

#include <cstdint>
#include <memory>

#include "zam/database.h"
#include "zam/result.h"
#include "zam/value.h"

class CZAMBinding;
class CZAMValue;

// Object id, error and deep copies of the values in list order. Owned by a
// device's binding table.
class CZAMBindingStore {
 public:
  CZAMBindingStore();
  CZAMBindingStore(const CZAMBindingStore& other);
  CZAMBindingStore& operator=(const CZAMBindingStore& other);
  virtual ~CZAMBindingStore();

  // Clears the store, then takes the binding's error, object id and a copy of
  // every value. 0, or 12 when the values cannot be copied.
  ZAMResult SetFromBinding(CZAMBinding& binding);
  // Releases the binding's values, gives it the stored error, checks that the
  // stored object id is a known object (12 when not), and appends a copy of
  // each stored value (the first failing append ends it with its code).
  ZAMResult FillBinding(CZAMBinding& binding) const;
  void Clear();
  // Takes count values (an array of exactly count, or null for 0) as they
  // are, with the object id and error: the file reader's store.
  void Adopt(int32_t objectId, uint32_t error, std::unique_ptr<CZAMValue[]> values,
             int32_t count);

  int32_t GetObjectId() const { return objectId_; }
  uint32_t GetError() const { return error_; }
  int32_t GetValueCount() const { return count_; }
  // The stored value at index (0 <= index < GetValueCount()), or null.
  const CZAMValue* GetValue(int32_t index) const;

 private:
  int32_t objectId_ = -1;  // -1: empty
  uint32_t error_ = 0;
  int32_t count_ = 0;
  std::unique_ptr<CZAMValue[]> values_;
};

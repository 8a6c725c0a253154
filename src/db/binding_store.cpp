// CZAMBindingStore: the stored form of a binding (object id, error, values).
#include <new>

#include "db/binding_store.h"
#include "zam/database.h"
#include "zam/value.h"

CZAMBindingStore::CZAMBindingStore() = default;

CZAMBindingStore::CZAMBindingStore(const CZAMBindingStore& other) { *this = other; }

CZAMBindingStore& CZAMBindingStore::operator=(const CZAMBindingStore& other) {
  // Without this guard, Clear() would free the source's own values before they are copied.
  if (this == &other) return *this;
  Clear();
  if (other.count_ > 0) {
    values_.reset(new (std::nothrow) CZAMValue[static_cast<size_t>(other.count_)]);
    // On allocation failure the object id and error are not copied either, so the store stays at
    // -1 and 0.
    if (!values_) return *this;  // left empty
    for (int32_t i = 0; i < other.count_; ++i) values_[i].Clone(other.values_[i]);
    // The count is set only after every Clone has run, so GetValue covers only copied values.
    count_ = other.count_;
  }
  objectId_ = other.objectId_;
  error_ = other.error_;
  return *this;
}

CZAMBindingStore::~CZAMBindingStore() = default;

void CZAMBindingStore::Clear() {
  values_.reset();
  count_ = 0;
  objectId_ = -1;
  error_ = 0;
}

const CZAMValue* CZAMBindingStore::GetValue(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  return &values_[index];
}

void CZAMBindingStore::Adopt(int32_t objectId, uint32_t error,
                             std::unique_ptr<CZAMValue[]> values, int32_t count) {
  objectId_ = objectId;
  error_ = error;
  values_ = std::move(values);
  // A null array forces the count to 0, so GetValue never indexes a missing array, whatever count
  // says.
  count_ = values_ ? count : 0;
}

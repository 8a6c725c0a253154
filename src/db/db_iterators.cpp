// The database iterators (zam/database_iterators.h). Each step takes the lock
// of the table it walks, finds the first entry after the key it stopped at,
// and lets go again; nothing is held between steps. The calls that take or
// give a device handle are the device layer's (device/db_iterators_edge.cpp).
#include "zam/database_iterators.h"

#include <optional>

#include "db/device_database.h"
#include "frame/globals.h"

namespace {

// Whether any stored binding of the table (of any age) passes criterion.
// REQUIRES: the database lock held (the table stays).
bool AnyBindingPasses(const CZAMBindingDatabase& bindings, const CZAMSearchBinding& criterion) {
  CZAMTableShared store(bindings.Lock());
  // No criteria: every stored binding passes.
  if (criterion.Criteria().Length() == 0) return bindings.Size() > 0;
  CZAMBinding scratch;
  for (const auto& [id, entry] : bindings.Entries()) {
    // An entry that does not make a binding ends the test, as it ends a walk.
    if (entry->store.FillBinding(scratch) != ZAM_OK) return false;
    if (criterion.WildCardMatch(scratch)) return true;
  }
  return false;
}

}  // namespace

// --- the device filter and walk ------------------------------------------------

CZAMBaseDeviceDbIterator::CZAMBaseDeviceDbIterator() = default;

CZAMBaseDeviceDbIterator::CZAMBaseDeviceDbIterator(CZAMSearchBinding& bindingCriterion)
    : bindingCriterion_(bindingCriterion) {}

CZAMBaseDeviceDbIterator::CZAMBaseDeviceDbIterator(CZAMSearchDevice& deviceCriterion)
    : deviceCriterion_(deviceCriterion) {}

CZAMBaseDeviceDbIterator::CZAMBaseDeviceDbIterator(CZAMSearchDevice& deviceCriterion,
                                                   CZAMSearchBinding& bindingCriterion)
    : bindingCriterion_(bindingCriterion), deviceCriterion_(deviceCriterion) {}

CZAMBaseDeviceDbIterator::CZAMBaseDeviceDbIterator(const CZAMBaseDeviceDbIterator& other) =
    default;

CZAMBaseDeviceDbIterator& CZAMBaseDeviceDbIterator::operator=(
    const CZAMBaseDeviceDbIterator& other) = default;

CZAMBaseDeviceDbIterator::~CZAMBaseDeviceDbIterator() = default;

int CZAMBaseDeviceDbIterator::DeviceMatches(const UADDR& address, int port,
                                            CZAMBindingDatabase& bindings) const {
  if (!deviceCriterion_.Matches(address, port)) return 0;
  return AnyBindingPasses(bindings, bindingCriterion_) ? 1 : 0;
}

void CZAMBaseDeviceDbIterator::Start(CZAMDeviceDatabase* table) {
  table_ = table;
  lastKey_.clear();
  started_ = false;
}

bool CZAMBaseDeviceDbIterator::NextMatch(UADDR& address, int& port) {
  if (table_ == nullptr) return false;
  CZAMTableShared lock(table_->Lock());
  std::string key;
  for (CZAMDeviceNode* node = table_->Next(started_ ? &lastKey_ : nullptr, &key);
       node != nullptr; node = table_->Next(&lastKey_, &key)) {
    lastKey_.swap(key);
    started_ = true;
    const zam::db::DeviceIdentity& identity = node->identity;
    if (DeviceMatches(identity.address, identity.port, node->bindings)) {
      address = identity.address;
      port = identity.port;
      return true;
    }
  }
  return false;
}

// --- CZAMDeviceDbIterator -------------------------------------------------------

CZAMDeviceDbIterator::CZAMDeviceDbIterator(CZAMDatabase& database) { Init(database); }

CZAMDeviceDbIterator::CZAMDeviceDbIterator(CZAMDatabase& database,
                                           CZAMSearchBinding& bindingCriterion)
    : CZAMBaseDeviceDbIterator(bindingCriterion) {
  Init(database);
}

CZAMDeviceDbIterator::CZAMDeviceDbIterator(CZAMDatabase& database,
                                           CZAMSearchDevice& deviceCriterion)
    : CZAMBaseDeviceDbIterator(deviceCriterion) {
  Init(database);
}

CZAMDeviceDbIterator::CZAMDeviceDbIterator(CZAMDatabase& database,
                                           CZAMSearchDevice& deviceCriterion,
                                           CZAMSearchBinding& bindingCriterion)
    : CZAMBaseDeviceDbIterator(deviceCriterion, bindingCriterion) {
  Init(database);
}

void CZAMDeviceDbIterator::Init(CZAMDatabase& database) {
  Start(database.IsValid() ? zam::db::SharedDeviceDatabase() : nullptr);
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

// --- CZAMDeviceDbSortedIterator -----------------------------------------------------

CZAMDeviceDbSortedIterator::CZAMDeviceDbSortedIterator(CZAMDatabase& database) {
  Init(database);
}

CZAMDeviceDbSortedIterator::CZAMDeviceDbSortedIterator(CZAMDatabase& database,
                                                       CZAMSearchBinding& bindingCriterion)
    : CZAMBaseDeviceDbIterator(bindingCriterion) {
  Init(database);
}

CZAMDeviceDbSortedIterator::CZAMDeviceDbSortedIterator(CZAMDatabase& database,
                                                       CZAMSearchDevice& deviceCriterion)
    : CZAMBaseDeviceDbIterator(deviceCriterion) {
  Init(database);
}

CZAMDeviceDbSortedIterator::CZAMDeviceDbSortedIterator(CZAMDatabase& database,
                                                       CZAMSearchDevice& deviceCriterion,
                                                       CZAMSearchBinding& bindingCriterion)
    : CZAMBaseDeviceDbIterator(deviceCriterion, bindingCriterion) {
  Init(database);
}

CZAMDeviceDbSortedIterator::~CZAMDeviceDbSortedIterator() = default;

void CZAMDeviceDbSortedIterator::Init(CZAMDatabase& database) {
  Start(database.IsValid() ? zam::db::SharedDeviceDatabase() : nullptr);
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

// --- CZAMBindingDbIterator -------------------------------------------------------

void CZAMBindingDbIterator::InitByKey(const CZAMDatabase& database, const std::string* key,
                                      long timeout) {
  if (database.IsValid() && key != nullptr) {
    deviceKey_ = *key;
    devices_ = zam::db::SharedDeviceDatabase();
  }
  Init(timeout);
}

CZAMBindingDbIterator::CZAMBindingDbIterator(CZAMBindingDatabase& bindings, long timeout)
    : fixed_(&bindings) {
  Init(timeout);
}

CZAMBindingDbIterator::CZAMBindingDbIterator(CZAMBindingDatabase& bindings,
                                             CZAMSearchBinding& criterion, long timeout)
    : criterion_(criterion), fixed_(&bindings) {
  Init(timeout);
}

CZAMBindingDbIterator::~CZAMBindingDbIterator() = default;

void CZAMBindingDbIterator::Init(long timeout) {
  timeout_ = timeout;
  // Recorded, but a binding walk does not consult its state.
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMBindingDatabase* CZAMBindingDbIterator::TableLocked() const {
  if (fixed_ != nullptr) return fixed_;
  if (devices_ == nullptr) return nullptr;
  CZAMDeviceNode* node = devices_->Get(deviceKey_);
  return node == nullptr ? nullptr : &node->bindings;
}

// A walk by device key finds the device's table again at every step, so a
// device removed between two steps ends the walk instead of leaving the
// iterator on a table that is gone.
const CZAMBindingStore* CZAMBindingDbIterator::Step(CZAMBinding* out, CZAMTime* time) {
  if (fixed_ == nullptr && devices_ == nullptr) return nullptr;
  // Over a fixed table the caller holds the database lock already.
  std::optional<CZAMTableShared> database;
  if (fixed_ == nullptr) database.emplace(devices_->Lock());
  CZAMBindingDatabase* table = TableLocked();
  if (table == nullptr) return nullptr;
  CZAMTableShared store(table->Lock());
  CZAMBinding scratch;
  uint32_t key = 0;
  for (const CZAMBindingNode* entry = table->Next(!started_, lastKey_, &key); entry != nullptr;
       entry = table->Next(false, lastKey_, &key)) {
    started_ = true;
    lastKey_ = key;
    if (!entry->time.IsFresh(timeout_)) continue;
    if (out != nullptr) {
      if (entry->store.FillBinding(scratch) != ZAM_OK) return nullptr;
      if (!criterion_.WildCardMatch(scratch)) continue;
      if (out->Clone(scratch) != ZAM_OK) return nullptr;
    }
    if (time != nullptr) *time = entry->time;
    return &entry->store;
  }
  return nullptr;
}

int CZAMBindingDbIterator::nextBindingElement(CZAMBinding& out) {
  return Step(&out, nullptr) != nullptr ? 1 : 0;
}

int CZAMBindingDbIterator::nextBindingElement(CZAMBinding& out, CZAMTime& time) {
  return Step(&out, &time) != nullptr ? 1 : 0;
}

const CZAMBindingStore* CZAMBindingDbIterator::nextBindingStoreElementPtr(CZAMTime& time) {
  return Step(nullptr, &time);
}

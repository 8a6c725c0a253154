// CZAMDatabase: the handle on the shared device table and the operations that
// need no device handle. The operations by key and the well-known address
// bindings are in db/database_bindings.cpp; the calls that take a CZAMDevice
// in device/database_edge.cpp.
#include "zam/database.h"

#include <new>

#include "db/device_database.h"
#include "frame/globals.h"
#include "frame/hooks.h"

CZAMDatabase::CZAMDatabase() : state_(ZAM_OK), table_(zam::db::SharedDeviceDatabase()) {
  if (table_ == nullptr) state_.SetState(ZAM_ERR_NO_DATABASE);
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMDatabase::CZAMDatabase(const CZAMDatabase& other)
    : CZAMCounter(other), state_(other.state_), table_(other.table_) {
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMDatabase& CZAMDatabase::operator=(const CZAMDatabase& other) {
  state_ = other.state_;
  table_ = other.table_;
  return *this;
}

CZAMDatabase::~CZAMDatabase() = default;

// --- locking -------------------------------------------------------------------

void CZAMDatabase::Lock_Database() const {
  if (table_ != nullptr) table_->Lock().LockMT();
}

void CZAMDatabase::Unlock_Database() const {
  if (table_ != nullptr) table_->Lock().UnlockMT();
}

CZAMDeviceDatabase* CZAMDatabase::Lock_GetDeviceDatabasePtr() const {
  Lock_Database();
  return table_;
}

// --- devices ---------------------------------------------------------------------

ZAMResult CZAMDatabase::AddDevice(const UADDR& address, int port) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  zam::db::DeviceIdentity identity;
  identity.address = address;
  identity.port = port == 0 ? 1 : port;
  const std::string key = zam::db::DeviceKey(identity.address, identity.port);

  ZAMResult result = ZAM_OK;
  {
    CZAMTableExclusive lock(table_->Lock());
    if (CZAMDeviceNode* existing = table_->Get(key)) {
      // Known device: take the new address and port, keep its bindings.
      existing->identity = identity;
      result = ZAM_DEVICE_EXISTS;
    } else {
      std::unique_ptr<CZAMDeviceNode> node(new (std::nothrow) CZAMDeviceNode());
      if (!node) return ZAM_ERR_OPERATION_FAILED;
      node->identity = identity;
      if (!table_->Add(key, std::move(node))) return ZAM_ERR_OPERATION_FAILED;
    }
  }
  StoreAddressBindings(identity.address, identity.port, key.c_str());
  return result;
}

ZAMResult CZAMDatabase::RemoveAll() {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  {
    CZAMTableExclusive lock(table_->Lock());
    table_->RemoveAll();
  }
  // The same purge as CZAM::PurgeCachedZAMFiles: model-file caches, then the
  // object cache information read anew.
  zam::hooks::PurgeModelFileCaches();
  zam::hooks::LockObjectIdTable();
  zam::hooks::ScanObjectCacheInfo();
  zam::hooks::UnlockObjectIdTable();
  // The table is empty: nothing is left to shrink.
  return ZAM_OK;
}

unsigned long CZAMDatabase::NumberOfDevices() const {
  if (!IsValid()) return 0;
  CZAMTableExclusive lock(table_->Lock());
  return static_cast<unsigned long>(table_->Size());
}


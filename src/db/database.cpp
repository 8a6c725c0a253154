// CZAMDatabase: the handle on the shared device table and its device
// operations. The binding operations and the well-known address bindings are
// in db/database_bindings.cpp.
#include "zam/database.h"

#include <new>

#include "db/device_database.h"
#include "frame/globals.h"
#include "frame/hooks.h"
#include "zam/device.h"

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

CZAMBindingDatabase* CZAMDatabase::Lock_GetBindingDatabasePtr(const CZAMDevice& device) const {
  Lock_Database();
  if (table_ == nullptr) return nullptr;
  std::string key;
  if (zam::db::DeviceKeyOf(device, key) != ZAM_OK) return nullptr;
  CZAMDeviceNode* node = table_->Get(key);
  return node == nullptr ? nullptr : &node->bindings;
}

// --- devices ---------------------------------------------------------------------

ZAMResult CZAMDatabase::AddDevice(const UADDR& address, int port) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  CZAMDevice device(0, address, port);
  std::string key;
  ZAMResult keyResult = zam::db::DeviceKeyOf(device, key);
  if (keyResult != ZAM_OK) return keyResult;

  ZAMResult result = ZAM_OK;
  {
    CZAMTableExclusive lock(table_->Lock());
    if (CZAMDeviceNode* existing = table_->Get(key)) {
      // Known device: take the new address and port, keep its bindings.
      existing->device.Clone(device);
      result = ZAM_DEVICE_EXISTS;
    } else {
      std::unique_ptr<CZAMDeviceNode> node(new (std::nothrow) CZAMDeviceNode());
      if (!node) return ZAM_ERR_OPERATION_FAILED;
      node->device.Clone(device);
      if (!node->device.IsValid() || !table_->Add(key, std::move(node))) {
        return ZAM_ERR_OPERATION_FAILED;
      }
    }
  }
  StoreAddressBindings(device);
  return result;
}

ZAMResult CZAMDatabase::RemoveDevice(const CZAMDevice& device) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  CZAMLockedDevice locked(*table_, device);
  if (locked.Result() == ZAM_ERR_FAILURE) return ZAM_ERR_FAILURE;
  return table_->Remove(locked.Key()) ? ZAM_OK : ZAM_ERR_OPERATION_FAILED;
}

ZAMResult CZAMDatabase::RemoveDevice(const char* name, int port) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  CZAMDevice device(0, name, port);
  return RemoveDevice(device);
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

ZAMResult CZAMDatabase::GetDevice(CZAMDevice& out, const char* hardwareAddress, int port) const {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  out.Free();
  CZAMDevice probe(0, hardwareAddress, port);
  return CopyStoredDevice(out, probe);
}

ZAMResult CZAMDatabase::GetDevice(CZAMDevice& out, const char* nameWithPort) const {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  out.Free();
  CZAMDevice probe(0, nameWithPort);
  return CopyStoredDevice(out, probe);
}

ZAMResult CZAMDatabase::GetDevice(CZAMDevice& out, const UADDR& address, int port) const {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  out.Free();
  CZAMDevice probe(0, address, port);
  return CopyStoredDevice(out, probe);
}

// The probe is a free-standing device; a probe that could not be made (a bad
// hardware-address text) has no key.
ZAMResult CZAMDatabase::CopyStoredDevice(CZAMDevice& out, const CZAMDevice& probe) const {
  CZAMLockedDevice locked(*table_, probe);
  if (locked.Result() == ZAM_ERR_NOT_FOUND) return ZAM_ERR_NO_DEFINITION;
  if (locked.Result() != ZAM_OK) return locked.Result();
  return out.Clone(locked.Node()->device);
}

unsigned long CZAMDatabase::NumberOfDevices() const {
  if (!IsValid()) return 0;
  CZAMTableExclusive lock(table_->Lock());
  return static_cast<unsigned long>(table_->Size());
}

ZAMResult CZAMDatabase::ShrinkDeviceDatabase(const CZAMDevice& device) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  CZAMLockedDevice locked(*table_, device);
  if (locked.Result() != ZAM_OK) return locked.Result();
  CZAMTableExclusive store(locked.Node()->bindings.Lock());
  locked.Node()->bindings.Shrink();
  return ZAM_OK;
}

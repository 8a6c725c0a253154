// Where the database iterators and the one-device refresh meet device
// handles: a device walk hands out handles made from the stored identities,
// and a binding walk or refresh of a handle finds its device by key.
#include <new>
#include <string>

#include "db/db_refresh.h"
#include "db/device_database.h"
#include "device/database_edge.h"
#include "zam/database.h"
#include "zam/database_iterators.h"
#include "zam/device.h"

namespace {

// A handle on the stored device with this identity, taken from the table as
// it is now; false when the device left the table since the step.
bool StoredDevice(const UADDR& address, int port, CZAMDevice& out) {
  CZAMDevice found(address, port);  // looks the device up
  if (!found.IsValid()) return false;
  return out.Clone(found) == ZAM_OK;
}

}  // namespace

void CZAMIteratorDeviceDeleter::operator()(CZAMDevice* device) const { delete device; }

CZAMDeviceDbIterator::~CZAMDeviceDbIterator() = default;

int CZAMDeviceDbIterator::nextDeviceElement(CZAMDevice& out) {
  if (!isValidObject()) return 0;
  UADDR address;
  int port = 0;
  while (NextMatch(address, port)) {
    if (StoredDevice(address, port, out)) return 1;
  }
  return 0;
}

const CZAMDevice* CZAMDeviceDbIterator::nextDeviceElementPtr() {
  if (!isValidObject()) return nullptr;
  if (!current_) current_.reset(new (std::nothrow) CZAMDevice());
  if (!current_) return nullptr;
  return nextDeviceElement(*current_) == 1 ? current_.get() : nullptr;
}

int CZAMDeviceDbSortedIterator::nextDeviceElement(CZAMDevice& out) {
  if (!isValidObject()) return 0;
  // The table is walked in ascending key order already: the sorted walk is
  // the same walk.
  UADDR address;
  int port = 0;
  while (NextMatch(address, port)) {
    if (StoredDevice(address, port, out)) return 1;
  }
  return 0;
}

CZAMBindingDbIterator::CZAMBindingDbIterator(const CZAMDatabase& database,
                                             const CZAMDevice& device, long timeout) {
  std::string key;
  InitByKey(database, zam::device::DeviceKeyOf(device, key) == ZAM_OK ? &key : nullptr, timeout);
}

CZAMBindingDbIterator::CZAMBindingDbIterator(const CZAMDatabase& database,
                                             const CZAMDevice& device,
                                             CZAMSearchBinding& criterion, long timeout)
    : criterion_(criterion) {
  std::string key;
  InitByKey(database, zam::device::DeviceKeyOf(device, key) == ZAM_OK ? &key : nullptr, timeout);
}

ZAMResult CZAMDatabase::LazyRefresh(const CZAMDevice& device) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  std::string key;
  if (zam::device::DeviceKeyOf(device, key) != ZAM_OK) return ZAM_ERR_FAILURE;
  return zam::db::ZeroBindingTimes(*table_, key);
}

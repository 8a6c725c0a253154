// The CZAMDatabase calls that take a device handle. The db layer knows
// devices only by their identity (address record and port) and key; these
// calls read the handle's identity here, at the edge, and hand the key to the
// operations by key (db/device_database.h).
#include "device/database_edge.h"

#include "db/device_database.h"
#include "frame/globals.h"
#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/database.h"
#include "zam/device.h"

namespace zam::device {

// An invalid handle also clears key, so a caller that ignores the result never goes on with a key
// left from an earlier device. The key comes from the handle's address record and its port.
ZAMResult DeviceKeyOf(const CZAMDevice& device, std::string& key) {
  if (!device.IsValid()) {
    key.clear();
    return ZAM_ERR_FAILURE;
  }
  key = zam::db::DeviceKey(*static_cast<const UADDR*>(device), device.GetPortNumber());
  return ZAM_OK;
}

ZAMResult ReadStoredBinding(const CZAMDevice& device, CZAMBinding& binding, long timeout) {
  // The states of a database handle: no table, or shutting down.
  CZAMDeviceDatabase* table = zam::db::SharedDeviceDatabase();
  // The handle states are checked before the device. During shut-down even an invalid device
  // yields ZAM_ERR_INVALID_STATE, not ZAM_ERR_FAILURE.
  if (table == nullptr || zam::frame::ShuttingDown()) return ZAM_ERR_INVALID_STATE;
  if (!device.IsValid()) return ZAM_ERR_FAILURE;
  // Goes by address and port rather than by key. ReadBindingOf can then reuse the thread's
  // remembered node and form no key string on a repeated read.
  return zam::db::ReadBindingOf(*table, *static_cast<const UADDR*>(device),
                                device.GetPortNumber(), binding, timeout);
}

}  // namespace zam::device

using zam::device::DeviceKeyOf;

// --- devices -------------------------------------------------------------------------

ZAMResult CZAMDatabase::RemoveDevice(const CZAMDevice& device) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  std::string key;
  if (DeviceKeyOf(device, key) != ZAM_OK) return ZAM_ERR_FAILURE;
  return zam::db::RemoveDevice(*table_, key);
}

ZAMResult CZAMDatabase::RemoveDevice(const char* name, int port) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  // A free-standing probe, built only to form the key. When the name cannot be made into a probe,
  // DeviceKeyOf fails and the call returns ZAM_ERR_FAILURE.
  CZAMDevice device(0, name, port);
  return RemoveDevice(device);
}

ZAMResult CZAMDatabase::GetDevice(CZAMDevice& out, const char* hardwareAddress, int port) const {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  // Freed before the look-up, so on every failure out holds no device, not its previous one.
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
  std::string key;
  if (DeviceKeyOf(probe, key) != ZAM_OK) return ZAM_ERR_FAILURE;
  zam::db::DeviceIdentity identity;
  ZAMResult found = zam::db::FindIdentity(*table_, key, identity);
  // A missing key is reported as ZAM_ERR_NO_DEFINITION, while FindIdentity's other results pass
  // through unchanged.
  if (found == ZAM_ERR_NOT_FOUND) return ZAM_ERR_NO_DEFINITION;
  if (found != ZAM_OK) return found;
  // The output is built from the stored identity, not from the probe. It thus carries the recorded
  // network addresses and the stored port.
  return out.SetIdentity(identity.address, identity.port);
}

ZAMResult CZAMDatabase::ShrinkDeviceDatabase(const CZAMDevice& device) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  std::string key;
  if (DeviceKeyOf(device, key) != ZAM_OK) return ZAM_ERR_FAILURE;
  return zam::db::ShrinkBindings(*table_, key);
}

CZAMBindingDatabase* CZAMDatabase::Lock_GetBindingDatabasePtr(const CZAMDevice& device) const {
  // The lock is taken before any check and is not released on any return here, null included. Each
  // call therefore needs the caller's matching unlock. The pointer from FindBindings is valid only
  // while that lock is held and the device stays.
  Lock_Database();
  if (table_ == nullptr) return nullptr;
  std::string key;
  if (DeviceKeyOf(device, key) != ZAM_OK) return nullptr;
  return zam::db::FindBindings(*table_, key);
}

// --- bindings ------------------------------------------------------------------------

ZAMResult CZAMDatabase::AddBindingToDevice(CZAMBinding& binding, const CZAMDevice& device) {
  // A freshly made CZAMTime reads the current clock, so the binding is stamped with the time of
  // this call.
  return AddBindingToDevice(binding, device, CZAMTime());
}

ZAMResult CZAMDatabase::AddBindingToDevice(CZAMBinding& binding, const CZAMDevice& device,
                                           const CZAMTime& time) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  std::string key;
  if (DeviceKeyOf(device, key) != ZAM_OK) return ZAM_ERR_FAILURE;
  return zam::db::StoreBinding(*table_, key, binding, time);
}

ZAMResult CZAMDatabase::GetBindingFromDevice(CZAMBinding& binding, const CZAMDevice& device,
                                             long timeout) const {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  // Like ReadStoredBinding, this forms no key. An invalid device is rejected here because
  // ReadBindingOf reads the address record directly.
  if (!device.IsValid()) return ZAM_ERR_FAILURE;
  return zam::db::ReadBindingOf(*table_, *static_cast<const UADDR*>(device),
                                device.GetPortNumber(), binding, timeout);
}

ZAMResult CZAMDatabase::GetBindingListFromDevice(CZAMBindingList& list, CZAMSearchBinding& search,
                                                 CZAMDevice& device, long timeout) const {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  std::string key;
  // A device without key is in no table: it yields nothing.
  if (DeviceKeyOf(device, key) != ZAM_OK) return ZAM_OK;
  // A device the table does not hold also yields ZAM_OK with nothing appended, so the caller
  // cannot tell it from a device with no matching bindings.
  return zam::db::ReadBindingList(*table_, key, list, search, timeout);
}

ZAMResult CZAMDatabase::RemoveBindingFromDevice(CZAMBinding& binding, const CZAMDevice& device) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  std::string key;
  if (DeviceKeyOf(device, key) != ZAM_OK) return ZAM_ERR_FAILURE;
  return zam::db::RemoveStoredBinding(*table_, key, binding);
}

ZAMResult CZAMDatabase::RemoveAllBindingsFromDevice(const CZAMDevice& device) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  std::string key;
  if (DeviceKeyOf(device, key) != ZAM_OK) return ZAM_ERR_FAILURE;
  return zam::db::RemoveStoredBindings(*table_, key);
}

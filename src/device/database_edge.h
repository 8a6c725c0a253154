// Where a device handle meets the database: the device's key in the device
// table. The CZAMDatabase calls that take a CZAMDevice are defined beside it
// (device/database_edge.cpp).
#pragma once

#include <string>

#include "zam/result.h"

class CZAMBinding;
class CZAMDevice;

namespace zam::device {

// The device's key in the table ("<12 hex digits>:<port>"): 0, or 5 and an
// empty key for an invalid device, whose address record is not the device's
// (it may be all zeros) and whose key could name another device.
ZAMResult DeviceKeyOf(const CZAMDevice& device, std::string& key);

// What CZAMDatabase::GetBindingFromDevice does, without a database handle:
// the read of every cached get.
ZAMResult ReadStoredBinding(const CZAMDevice& device, CZAMBinding& binding, long timeout);

}  // namespace zam::device

// The refresh of one device by key, for the device layer's
// CZAMDatabase::LazyRefresh(const CZAMDevice&).
#pragma once

#include <string>

#include "zam/result.h"

class CZAMDeviceDatabase;

namespace zam::db {

// Sets the time stamp of every binding stored for the device to 0, in place
// (the values stay). 0, also when the table does not hold the device.
ZAMResult ZeroBindingTimes(CZAMDeviceDatabase& table, const std::string& key);

}  // namespace zam::db

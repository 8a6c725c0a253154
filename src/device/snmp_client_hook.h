// How a device handle prepares a caller's SNMP client (CZAMDevice::GetSnmpClient).
// The session rules (address, library-wide time-outs and retries, community
// names from the device's own objects) belong to the SNMP access functions,
// a layer above the device, which define this function.
#pragma once

#include "zam/result.h"

class CSnmpClient;
class CZAMDeviceInst;

namespace zam::device {

// Configures client for the device of instance at port level; ZAM_OK, or the
// session set-up's error (ZAM_ERR_STATUS when the device has no usable address).
ZAMResult ConfigureSnmpClient(CSnmpClient& client, CZAMDeviceInst* instance);

}  // namespace zam::device

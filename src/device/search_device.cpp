// The match of a search device on a device handle: the handle's identity,
// matched as the database matches stored devices.
#include "zam/device.h"
#include "zam/search_device.h"

int CZAMSearchDevice::WildCardMatch(const CZAMDevice& device) const {
  const UADDR* address = device;
  // An invalid device has no port of its own: only "every port" lets it by.
  return Matches(*address, device.IsValid() ? device.GetPortNumber() : 0);
}

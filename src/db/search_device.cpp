// CZAMSearchDevice: the device criterion of the database iterators. It lives
// with the database because it matches stored identities (an address record
// and a port); the match on a device handle is the device layer's
// (device/search_device.cpp).
#include "zam/search_device.h"

#include "frame/platform/common/util.h"

CZAMSearchDevice::CZAMSearchDevice() = default;

CZAMSearchDevice::CZAMSearchDevice(const char* pattern, int port)
    : pattern_(pattern != nullptr ? pattern : ""), port_(port == 0 ? 1 : port) {
  pattern_.MakeUpper();
}

CZAMSearchDevice::CZAMSearchDevice(const CZAMSearchDevice& other) : CZAMCounter(other) {
  Clone(other);
}

CZAMSearchDevice& CZAMSearchDevice::operator=(const CZAMSearchDevice& other) {
  Clone(other);
  return *this;
}

CZAMSearchDevice::~CZAMSearchDevice() = default;

ZAMResult CZAMSearchDevice::Clone(const CZAMSearchDevice& other) {
  if (&other == this) return ZAM_OK;
  port_ = other.port_;
  if (other.state_.isValidState()) pattern_ = other.pattern_;
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

int CZAMSearchDevice::Matches(const UADDR& address, int port) const {
  if (port_ != -1 && port_ != port) return 0;
  if (pattern_.IsEmpty()) return 1;
  CCString text;
  if (!text.BinaryToString(address.node, sizeof(address.node))) return 0;
  return wcmatchstrings(pattern_.c_str(), text.c_str(), WCM_CASE) != 0 ? 1 : 0;
}

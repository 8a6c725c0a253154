// CZAMSearchDevice, the device half of a database search: which devices a
// database iterator (zam/database_iterators.h) visits. A device matches when
// its port is the wanted one (or any port is wanted) and its hardware address,
// written as 12 upper-case hexadecimal characters, matches a wildcard pattern
// ('*' any run, '?' one character; no pattern: every address).
//
// Threads: a plain value; one thread uses an instance at a time.
#pragma once

#include <cstdint>

#include "zam/ccstring.h"
#include "zam/counter.h"
#include "zam/export.h"
#include "zam/result.h"
#include "zam/state.h"
#include "zam/uaddr.h"

class CZAMDevice;

class ZAM_EXPORT CZAMSearchDevice : public CZAMCounter {
 public:
  // Every device: no pattern, any port.
  CZAMSearchDevice();
  // pattern is stored upper-cased (null: no pattern); a port of 0 means 1, as
  // devices store it; -1 means every port.
  CZAMSearchDevice(const char* pattern, int port);
  CZAMSearchDevice(const CZAMSearchDevice& other);
  CZAMSearchDevice& operator=(const CZAMSearchDevice& other);
  ~CZAMSearchDevice() override;

  // Always 0: a search device is valid after every constructor and copy.
  int32_t GetState() const { return state_.GetState(); }
  bool isValidObject() const { return state_.isValidState(); }
  const CCString& GetPattern() const { return pattern_; }
  int GetPort() const { return port_; }

 protected:
  // Copies the port, and the pattern when other is valid; state 0. Returns 0.
  ZAMResult Clone(const CZAMSearchDevice& other);
  // Non-zero when the device's port and hardware address match.
  int WildCardMatch(const CZAMDevice& device) const;

 private:
  friend class CZAMBaseDeviceDbIterator;
  // The match on a stored identity: the address record and the port.
  int Matches(const UADDR& address, int port) const;

  CState state_;
  CCString pattern_;   // upper case; empty: every address
  int32_t port_ = -1;  // -1: every port
};

// The network-configuration layer behind the IpConfig access function: it
// gives a print-server card its IP address, subnet mask and default gateway.
//
// The layer is an interface so that the access function does not depend on
// how a card is configured. The library's own implementation writes the three
// values to the card over SNMP, into the objects listed in docs/ipconfig.md.
// Tests may put another implementation in place.
//
// Threads: the installed configurator is process-wide; install it while no
// expression runs. The library's own configurator keeps no state.
#pragma once

#include "frame/platform/snmp/snmp_client.h"
#include "zam/uaddr.h"

namespace zam::access {

class IpConfigurator {
 public:
  virtual ~IpConfigurator() = default;
  // Configures the card that client is aimed at. address is the device's
  // address record; first, second and third are the three values of the
  // IpConfig call in their order; displayName is the device's display name.
  // Returns -1 when the configuration failed, 1 when the card refused it,
  // and 0 on success.
  virtual int ConfigIP(CSnmpClient& client, const UADDR& address, const char* first,
                       const char* second, const char* third, const char* displayName) = 0;
};

// The configurator in use (the library's own unless another was installed).
IpConfigurator& CurrentIpConfigurator();
// Installs configurator (null: the library's own again); returns the one that
// was in use. The caller keeps ownership and keeps it alive while installed.
IpConfigurator* InstallIpConfigurator(IpConfigurator* configurator);

// The library's own configurator: the three values are dotted IPv4 texts
// (address, subnet mask, gateway), written in one set request.
class SnmpIpConfigurator : public IpConfigurator {
 public:
  // The objects written (below the documentation enterprise arc 32473).
  static constexpr const char* kAddressOid = ".1.3.6.1.4.1.32473.1.1.1.0";
  static constexpr const char* kMaskOid = ".1.3.6.1.4.1.32473.1.1.2.0";
  static constexpr const char* kGatewayOid = ".1.3.6.1.4.1.32473.1.1.3.0";

  int ConfigIP(CSnmpClient& client, const UADDR& address, const char* first, const char* second,
               const char* third, const char* displayName) override;
};

}  // namespace zam::access

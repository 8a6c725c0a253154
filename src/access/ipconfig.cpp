// The network-configuration layer (ipconfig.h).
#include "access/ipconfig.h"

#include <atomic>

namespace zam::access {

namespace {

SnmpIpConfigurator g_ownConfigurator;
std::atomic<IpConfigurator*> g_configurator{nullptr};

}  // namespace

IpConfigurator& CurrentIpConfigurator() {
  IpConfigurator* installed = g_configurator.load(std::memory_order_acquire);
  return installed ? *installed : g_ownConfigurator;
}

IpConfigurator* InstallIpConfigurator(IpConfigurator* configurator) {
  IpConfigurator* before = g_configurator.exchange(configurator, std::memory_order_acq_rel);
  return before ? before : &g_ownConfigurator;
}

int SnmpIpConfigurator::ConfigIP(CSnmpClient& client, const UADDR& /*address*/,
                                 const char* first, const char* second, const char* third,
                                 const char* /*displayName*/) {
  // Each text must be a dotted IPv4 address; anything else is not sent.
  CSnmpVarBindList list;
  const char* oids[3] = {kAddressOid, kMaskOid, kGatewayOid};
  const char* texts[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    CSnmpVarBind vb(oids[i], ASN_IPADDRESS, texts[i] ? texts[i] : "");
    if (!vb.IsValid()) return -1;
    list.Add(vb);
  }
  switch (client.Set(list, 1)) {
    case SNMP_OK:
      return 0;
    case SNMP_REFUSED:
    case SNMP_NO_SUCH:  // SNMPv1 agents refuse read-only or unknown objects so
      return 1;
    default:
      return -1;
  }
}

}  // namespace zam::access

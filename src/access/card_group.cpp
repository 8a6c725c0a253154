// The two card groups of access functions, each one table of names in
// registration order: the remote-configuration pair and the print-server
// card set (card_functions.h).
#include "access/card_functions.h"
#include "expr/registry.h"

namespace zam::access {

namespace {

struct NamedFunction {
  const char* name;
  ZAMAccessFunction function;
};

constexpr NamedFunction kRemoteConfigFunctions[] = {
    {"GetRcfg", GetRcfg},
    {"SetRcfg", SetRcfg},
};

constexpr NamedFunction kCardFunctions[] = {
    {"GetProtocolStack", GetProtocolStack},
    {"GetMBMMode", GetMBMMode},
    {"GetStaplerMode", GetStaplerMode},
    {"GetStackerOffset", GetStackerOffset},
    {"GetStaplerStackerOffset", GetStaplerStackerOffset},
    {"SetProtocolStack", SetProtocolStack},
    {"SetMBMMode", SetMBMMode},
    {"SetStaplerMode", SetStaplerMode},
    {"SetStackerOffset", SetStackerOffset},
    {"SetStaplerStackerOffset", SetStaplerStackerOffset},
    {"GetNDSPrintServer", GetNDSPrintServer},
    {"SetNDSPrintServer", SetNDSPrintServer},
    {"DeviceHasHTTPSupport", DeviceHasHTTPSupport},
    {"CardIpxServerConnectStats", CardIpxServerConnectStats},
};

}  // namespace

void RegisterCardFunctions() {
  for (const NamedFunction& entry : kCardFunctions) {
    RegisterAccessFunction(entry.name, entry.function);
  }
}

void RegisterRemoteConfigFunctions() {
  for (const NamedFunction& entry : kRemoteConfigFunctions) {
    RegisterAccessFunction(entry.name, entry.function);
  }
}

}  // namespace zam::access

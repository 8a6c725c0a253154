// The SNMP group of access functions (snmp_functions.cpp), as a table in the
// order in which the library registers them (RegisterSnmpFunctions, declared
// with the registry in expr/registry.h).
#pragma once

#include "zam/access.h"

namespace zam::access {

struct SnmpFunctionRow {
  const char* name;
  ZAMAccessFunction function;
};
// The 21 names; ends with a row whose name is null.
extern const SnmpFunctionRow kSnmpFunctions[];

}  // namespace zam::access

// Fuzzes the reading of device answers: an arbitrary datagram decoded as an
// SNMP message, and every variable binding in it read into a value with every
// kind letter (DecodeVarBind), as the access functions and their walks do.
// Nothing may crash or leak; a value read must be valid, and its type must be
// one the reading rules allow for the answer's type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "access/snmp_varbind.h"
#include "frame/platform/snmp/ber.h"
#include "frame/platform/snmp/snmp_client.h"

using namespace zam::snmp;
using namespace zam::access;

static bool Allowed(uint8_t asn, OidValueKind kind, ZAMValueType type) {
  switch (asn) {
    case ASN_INTEGER:
    case ASN_IPADDRESS:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
      return type == ZAM_TYPE_INTEGER;
    case ASN_COUNTER64:
      return type == ZAM_TYPE_INTEGER || type == ZAM_TYPE_STRING;
    case ASN_BIT_STRING:
      return type == ZAM_TYPE_BINARY;
    case ASN_OCTET_STRING:
    case ASN_OBJECT_ID:
    case ASN_OPAQUE:
    case 103:
      if (kind == KIND_BINARY) return type == ZAM_TYPE_BINARY || type == ZAM_TYPE_STRING;
      if (kind == KIND_FLOAT) return type == ZAM_TYPE_FLOAT || type == ZAM_TYPE_STRING;
      return type == ZAM_TYPE_STRING;
    default:
      return type == ZAM_TYPE_NONE;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Message m;
  if (!DecodeMessage(data, size, m)) return 0;
  for (const VarBindData& vb : m.varbinds) {
    CSnmpVarBind bind;
    bind.SetData(vb);
    for (int k = KIND_DEFAULT; k <= KIND_RAW_STRING; ++k) {
      const OidValueKind kind = static_cast<OidValueKind>(k);
      CZAMValue value;
      const ZAMResult r = DecodeVarBind(bind, kind, value);
      if (r != ZAM_OK) {
        // Only a float of the wrong length is refused.
        if (r != ZAM_ERR_BAD_ASN_TYPE || kind != KIND_FLOAT) std::abort();
        continue;
      }
      if (!value.isValidState() && value.GetValueType() != ZAM_TYPE_NONE) std::abort();
      if (!Allowed(vb.type, kind, value.GetValueType())) std::abort();
      CCString text;
      if (value.isValidState() && value.GetString(text) != ZAM_OK) std::abort();
    }
  }
  return 0;
}

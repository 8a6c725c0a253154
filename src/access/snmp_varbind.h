// Variable bindings to values and back, as the SNMP access functions read
// answers and build sets (docs/snmp.md, "Values of answers").
//
// Plain functions on their arguments; any thread.
#pragma once

#include "access/snmp_session.h"
#include "frame/platform/snmp/snmp_client.h"
#include "zam/result.h"
#include "zam/value.h"

namespace zam::access {

// Largest byte run written as an octet string from a value.
inline constexpr int kMaxOctetStringSet = 1024;

// The value of an answer, read by its ASN type and the OID's kind:
//   INTEGER, IpAddress, Counter, Gauge, TimeTicks: an integer (the 32-bit
//     pattern; an IP address as its number);
//   Counter64: an integer when it fits in 32 bits unsigned, as Counter, else
//     a string of its decimal digits;
//   BIT STRING: a byte array; NULL: a none value;
//   OCTET STRING, OBJECT IDENTIFIER, Opaque: the empty string when empty;
//     otherwise by kind: bytes (KIND_BINARY), a float from exactly 4
//     big-endian bytes (KIND_FLOAT; other lengths ZAM_ERR_BAD_ASN_TYPE), the
//     text after its two-byte prefix (KIND_ZQL_STRING), the text as it came
//     (KIND_RAW_STRING), or the text read from the device's code page
//     (KIND_DEFAULT);
//   any other type (the v2c exceptions included): a none value.
// out is set only when the result is ZAM_OK.
ZAMResult DecodeVarBind(const CSnmpVarBind& vb, OidValueKind kind, CZAMValue& out);

// Appends to list a binding of the expanded oid with value, as asnTypeName
// ("ASN_INTEGER", "ASN_TIMETICKS", "ASN_COUNTER", "ASN_OCTETSTRING",
// "ASN_IPADDRESS", case-sensitive) says. ZAM_ERR_BAD_ASN_TYPE for any other
// name; ZAM_ERR_NOT_CONVERTIBLE when the value has no integer (number types)
// or no bytes (octet strings); ZAM_ERR_BAD_VALUE when an IP address is not
// dotted-quad text. Nothing is appended on failure.
ZAMResult EncodeVarBind(const char* oid, const CZAMValue& value, const char* asnTypeName,
                        CSnmpVarBindList& list);

}  // namespace zam::access

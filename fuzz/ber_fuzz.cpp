// Fuzzes the SNMP message decoder with arbitrary datagrams. A message that
// decodes must encode again and decode to the same fields (the encoder and
// decoder agree); nothing may crash, hang or allocate without bound. The
// input is also read as OID text and as a recording line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/platform/snmp/ber.h"
#include "frame/platform/snmp/snmp_client.h"
#include "testsupport/snmp_sim.h"

using namespace zam::snmp;

static bool Same(const Message& a, const Message& b) {
  if (a.version != b.version || a.community != b.community || a.pduType != b.pduType ||
      a.requestId != b.requestId || a.errorStatus != b.errorStatus ||
      a.errorIndex != b.errorIndex || a.varbinds.size() != b.varbinds.size())
    return false;
  for (size_t i = 0; i < a.varbinds.size(); ++i) {
    const auto& x = a.varbinds[i];
    const auto& y = b.varbinds[i];
    if (x.oid != y.oid || x.type != y.type || x.number != y.number || x.bytes != y.bytes ||
        x.oidValue != y.oidValue)
      return false;
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The client decodes every answer into the same message; what an earlier
  // input left there must not leak into the next decode.
  static Message reused;
  const bool reusedOk = DecodeMessage(data, size, reused);
  Message m;
  const bool ok = DecodeMessage(data, size, m);
  if (ok != reusedOk || (ok && !Same(m, reused))) std::abort();
  if (ok) {
    std::vector<uint8_t> again;
    if (EncodeMessage(m, again)) {
      Message back;
      if (!DecodeMessage(again.data(), again.size(), back) || !Same(m, back)) std::abort();
    }
    // What the client does with an answer.
    for (const auto& vb : m.varbinds) {
      CSnmpVarBind b;
      b.SetData(vb);
      (void)b.GetString();
      (void)b.GetUnsigned64();
    }
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  Oid oid;
  if (ParseOid(text, oid) && OidToText(oid).empty()) std::abort();
  SimObject obj;
  (void)ParseSnmprecLine(text, obj);
  return 0;
}

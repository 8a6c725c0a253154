// The object functions that reach the device's network card over SNMP: the
// connection probe and the password and security writes (object_functions.h).
//
// No password is built in: every value written comes from `results`, that is
// from the model file or the caller. Each call opens its own session at port
// level and closes it on every path (the SnmpSession holder).
#include <algorithm>
#include <cstring>
#include <string>

#include "access/object_functions.h"
#include "access/snmp_session.h"
#include "access/snmp_varbind.h"
#include "frame/platform/snmp/snmp_client.h"
#include "zam/ccstring.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::access {

namespace {

// The card's status object: any answer to a get of it means the agent is there.
constexpr const char* kCardStatusOid = ".1.3.6.1.4.1.11.2.3.9.1.1.2.1.0";
// The card's password field, written as "<PASSWORD>=044;".
constexpr const char* kPortavoPasswordOid = ".1.3.6.1.4.1.11.2.3.9.1.1.13.0";
constexpr const char* kPortavoPasswordSuffix = "=044;";
constexpr int kPortavoClearBytes = 256;
// The contact password (two 8-byte fields) and the contact address security.
constexpr const char* kContactPasswordOid = ".1.3.6.1.4.1.11.2.3.9.4.2.1.3.8.3.1.1.0";
constexpr const char* kContactSecurityOid = ".1.3.6.1.4.1.11.2.3.9.4.2.1.3.8.3.1.2.0";
constexpr int kContactFieldBytes = 16;
constexpr int kContactTextBytes = 8;

// Copies text into an 8-byte field of an all-zero buffer: an eight-character
// text fills it, a longer one is cut after eight, a shorter one is padded
// with the zeros already there.
void CopyIntoField(unsigned char* field, const CCString& text) {
  const size_t n = std::min(text.str().size(), static_cast<size_t>(kContactTextBytes));
  std::memcpy(field, text.str().data(), n);
}

// One octet-string set of bytes to oid with the write community (recorded for
// the device on success); the mapped result.
ZAMResult WriteField(CZAMDeviceInst* device, SnmpSession& session, const char* oid,
                     const unsigned char* bytes, int length) {
  CSnmpVarBindList list;
  ZAMResult result = EncodeVarBind(oid, CZAMValue(bytes, length), "ASN_OCTETSTRING", list);
  if (result != ZAM_OK) return result;
  return MapSnmpResult(SendSnmpSet(device, session, list));
}

// results becomes one boolean, true exactly when code is 0; returns code.
ZAMResult AnswerWritten(CZAMValueList& results, ZAMResult code) {
  results.RemoveAll();
  results.AddValue(CZAMValue(code == ZAM_OK));
  return code;
}

// The text of results' value at position, false when there is none or it has
// no text.
bool ResultText(const CZAMValueList& results, int position, CCString& text) {
  CZAMValue value;
  return results.GetValueAt(position, value) == ZAM_OK && value.GetString(text) == ZAM_OK;
}

}  // namespace

// IsConnected()
ZAMResult IsConnected(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  bool connected = false;
  if (opened == ZAM_OK) {
    CSnmpVarBindList list;
    list.Add(CSnmpVarBind(kCardStatusOid));
    // Any answer counts, an error status or a missing object included. No
    // answer, and a request that could not even be sent, do not.
    const SnmpResult answer = session->Get(list);
    connected =
        answer != SNMP_TIMEOUT && answer != SNMP_NO_TRANSPORT && answer != SNMP_SOCKET_ERROR;
  }
  results.AddValue(CZAMValue(connected));
  return opened;
}

// SetPortavoPassword() with the password text first in results
ZAMResult SetPortavoPassword(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return opened;
  CZAMValue input;
  if (results.GetFirstValue(input) != ZAM_OK) return ZAM_ERR_UNDEFINED;

  bool written = false;
  CCString record;
  if (input.GetString(record) == ZAM_OK) {
    record.MakeUpper();
    if (!record.IsEmpty()) record += kPortavoPasswordSuffix;
    // The field is cleared first; the record follows only when that worked.
    // This card takes both writes with the read community.
    const unsigned char zeros[kPortavoClearBytes] = {};
    CSnmpVarBindList list;
    written = EncodeVarBind(kPortavoPasswordOid, CZAMValue(zeros, kPortavoClearBytes),
                            "ASN_OCTETSTRING", list) == ZAM_OK &&
              MapSnmpResult(session->Set(list, 0)) == ZAM_OK;
    if (written) {
      list.RemoveAll();
      written = EncodeVarBind(kPortavoPasswordOid, CZAMValue(record.c_str(), ZAM_TYPE_STRING),
                              "ASN_OCTETSTRING", list) == ZAM_OK &&
                MapSnmpResult(session->Set(list, 0)) == ZAM_OK;
    }
  }
  // A failed write is the answer false, not an error.
  return results.AddValue(CZAMValue(written));
}

// SetQuilletContactPassword() with two texts first in results
ZAMResult SetQuilletContactPassword(CZAMDeviceInst* device, CZAMValueList& results,
                                    CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return AnswerWritten(results, opened);
  CCString first, second;
  if (!ResultText(results, 0, first) || !ResultText(results, 1, second))
    return AnswerWritten(results, ZAM_ERR_MISSING_ARGUMENT);
  unsigned char field[kContactFieldBytes] = {};
  CopyIntoField(field, first);
  CopyIntoField(field + kContactTextBytes, second);
  return AnswerWritten(results,
                       WriteField(device, session, kContactPasswordOid, field, sizeof field));
}

// SetQuilletContactAddressSecurity() with a name, a level and a dotted
// address first in results
ZAMResult SetQuilletContactAddressSecurity(CZAMDeviceInst* device, CZAMValueList& results,
                                           CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return AnswerWritten(results, opened);
  CCString name, address;
  CZAMValue levelValue;
  if (!ResultText(results, 0, name) || results.GetValueAt(1, levelValue) != ZAM_OK ||
      !ResultText(results, 2, address))
    return AnswerWritten(results, ZAM_ERR_MISSING_ARGUMENT);
  long level = 0;
  const ZAMResult levelRead = levelValue.GetInteger(level);
  if (levelRead != ZAM_OK) return AnswerWritten(results, levelRead);

  unsigned char field[kContactFieldBytes] = {};
  field[3] = static_cast<unsigned char>(level & 0xFF);
  CopyIntoField(field + 4, name);
  // The address's parts in order, low 8 bits each; missing parts stay zero,
  // parts after the fourth are ignored.
  const std::string& text = address.str();
  size_t start = 0;
  for (int part = 0; part < 4 && start <= text.size(); ++part) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    const long number = CCString(text.substr(start, dot - start)).ToLong();
    field[12 + part] = static_cast<unsigned char>(number & 0xFF);
    start = dot + 1;
  }
  return AnswerWritten(results,
                       WriteField(device, session, kContactSecurityOid, field, sizeof field));
}

// IsQuilletPasswordSet()
ZAMResult IsQuilletPasswordSet(CZAMDeviceInst* device, CZAMValueList& results,
                               CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  results.RemoveAll();
  results.AddValue(CZAMValue("", ZAM_TYPE_STRING));
  results.AddValue(CZAMValue("", ZAM_TYPE_STRING));
  const ZAMResult probe = SetQuilletContactPassword(device, results, args);
  // Accepted: no password guards the field. Refused by the agent: one does.
  const bool set = probe == ZAM_ERR_SNMP_REFUSED;
  if (probe != ZAM_OK && !set) return probe;
  results.RemoveAll();
  return results.AddValue(CZAMValue(set));
}

}  // namespace zam::access

// Answers to values and values to sets (snmp_varbind.h).
#include "access/snmp_varbind.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/platform/common/wstring.h"

namespace zam::access {

namespace {

// The two bytes that EncodeVarBind puts before the text of a KIND_ZQL_STRING set; DecodeOctets
// skips any two leading bytes without comparing them to these.
constexpr unsigned char kZqlPrefix[2] = {0x01, 0x15};

ZAMResult DecodeOctets(const CSnmpVarBind& vb, OidValueKind kind, CZAMValue& out) {
  const unsigned char* bytes = vb.GetValue();
  const int length = vb.GetLength();
  // An empty answer is the empty string whatever the kind, so a zero-length KIND_FLOAT answer is
  // not an error.
  if (length <= 0) return out.SetString("", ZAM_TYPE_STRING);
  const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  switch (kind) {
    case KIND_BINARY:
      return out.SetBinary(bytes, length);
    case KIND_FLOAT: {
      if (length != 4) return ZAM_ERR_BAD_ASN_TYPE;
      // Assembled most significant byte first and copied bit for bit, e.g. 3F 80 00 00 gives
      // 0x3F800000, which reads as 1.0.
      const uint32_t bits = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                            (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return out.SetFloat(value);
    }
    case KIND_ZQL_STRING:
      // Only the prefix is skipped: a 5-byte answer converts its last 3 bytes, and a 1-byte answer
      // gives the empty string.
      return out.SetString(C8String::FromMultiByte(text.substr(text.size() < 2 ? text.size() : 2))
                               .c_str(),
                           ZAM_TYPE_STRING);
    case KIND_RAW_STRING:
      return out.SetString(std::string(text).c_str(), ZAM_TYPE_STRING);
    default:
      return out.SetString(C8String::FromMultiByte(text).c_str(), ZAM_TYPE_STRING);
  }
}

}  // namespace

ZAMResult DecodeVarBind(const CSnmpVarBind& vb, OidValueKind kind, CZAMValue& out) {
  CZAMValue value;
  ZAMResult result = ZAM_OK;
  switch (static_cast<int>(vb.GetType())) {
    case ASN_INTEGER:
    case ASN_IPADDRESS:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
      // The 32-bit pattern as a long, with no sign handling beyond the cast.
      result = value.SetInteger(static_cast<long>(vb.GetUnsigned()));
      break;
    case ASN_COUNTER64: {
      const uint64_t n = vb.GetUnsigned64();
      // Counters that fit 32 bits unsigned read like Counter; 4294967296 and above become decimal
      // text, e.g. "4294967296".
      if (n <= 0xFFFFFFFFull)
        result = value.SetInteger(static_cast<long>(static_cast<uint32_t>(n)));
      else
        result = value.SetString(std::to_string(n).c_str(), ZAM_TYPE_STRING);
      break;
    }
    case ASN_BIT_STRING:
      result = value.SetBinary(vb.GetValue(), vb.GetLength());
      break;
    case ASN_OCTET_STRING:
    case ASN_OBJECT_ID:
    case ASN_OPAQUE:
    case 103:
      result = DecodeOctets(vb, kind, value);
      break;
    default:  // NULL, the v2c exceptions and every type we do not know
      result = value.SetNone();
      break;
  }
  // The result is built in a local value, so out keeps its old content on any failure.
  if (result != ZAM_OK) return result;
  return out.Clone(value);
}

ZAMResult EncodeVarBind(const char* oid, const CZAMValue& value, const char* asnTypeName,
                        CSnmpVarBindList& list) {
  CCString expanded;
  OidValueKind kind = KIND_DEFAULT;
  // ExpandOid always returns ZAM_OK; only the kind letter it strips matters here, for octet
  // strings.
  ExpandOid(expanded, oid, kind);
  const std::string name = asnTypeName ? asnTypeName : "";
  // ASN_NULL marks "not one of the three number types".
  SnmpAsnType numberType = ASN_NULL;
  if (name == "ASN_INTEGER") numberType = ASN_INTEGER;
  else if (name == "ASN_TIMETICKS") numberType = ASN_TIMETICKS;
  else if (name == "ASN_COUNTER") numberType = ASN_COUNTER;

  CSnmpVarBind vb;
  if (numberType != ASN_NULL) {
    long number = 0;
    if (value.GetInteger(number) != ZAM_OK) return ZAM_ERR_NOT_CONVERTIBLE;
    // Only the low 32 bits are sent: -1 goes out as 0xFFFFFFFF.
    vb = CSnmpVarBind(expanded.c_str(), numberType, static_cast<uint32_t>(number));
  } else if (name == "ASN_IPADDRESS") {
    CCString text;
    if (value.GetString(text) != ZAM_OK) return ZAM_ERR_NOT_CONVERTIBLE;
    vb = CSnmpVarBind(expanded.c_str(), ASN_IPADDRESS, text.c_str());
  } else if (name == "ASN_OCTETSTRING") {
    std::string bytes;
    const ZAMValueType type = value.GetValueType();
    const bool text = type == ZAM_TYPE_STRING || type == ZAM_TYPE_TOKEN_STRING;
    // Bytes are taken for "B", or for a non-text value when the kind is not "P" or "U"; an integer
    // value with the default kind thus goes as its bytes.
    if (kind == KIND_BINARY || (!text && kind != KIND_ZQL_STRING && kind != KIND_RAW_STRING)) {
      int length = 0;
      // The first call only asks for the length; the buffer keeps at least one byte so the second
      // call gets a real pointer.
      if (value.GetBinary(nullptr, 0, length) != ZAM_OK) return ZAM_ERR_NOT_CONVERTIBLE;
      std::vector<unsigned char> buffer(static_cast<size_t>(length > 0 ? length : 1));
      int got = 0;
      if (value.GetBinary(buffer.data(), static_cast<int>(buffer.size()), got) != ZAM_OK)
        return ZAM_ERR_NOT_CONVERTIBLE;
      // Longer values are cut to kMaxOctetStringSet bytes, not refused.
      if (got > kMaxOctetStringSet) got = kMaxOctetStringSet;
      bytes.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got));
    } else {
      CCString s;
      if (value.GetString(s) != ZAM_OK) return ZAM_ERR_NOT_CONVERTIBLE;
      if (kind == KIND_RAW_STRING) {
        bytes = s.str();
      } else {
        bytes = C8String(s.c_str()).ToMultiByte().str();
        // The prefix goes before the converted bytes, so a 3-byte text is sent as 5 bytes.
        if (kind == KIND_ZQL_STRING)
          bytes.insert(0, reinterpret_cast<const char*>(kZqlPrefix), sizeof kZqlPrefix);
      }
    }
    vb = CSnmpVarBind(expanded.c_str(), ASN_OCTET_STRING,
                      reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
  } else {
    return ZAM_ERR_BAD_ASN_TYPE;
  }
  // The binding is checked before list.Add, so a failure leaves list as it was.
  if (!vb.IsValid()) return ZAM_ERR_BAD_VALUE;
  list.Add(vb);
  return ZAM_OK;
}

}  // namespace zam::access

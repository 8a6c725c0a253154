// The BER codec of SNMPv1/v2c messages: an encoder that writes outward (each
// body first, then its tag and length in front of it) and a decoder that walks
// the input with a bounds-checked cursor. Nothing here touches the network;
// the SNMP client and the device simulator both use it. Plain functions and
// values, safe to use from any thread.
//
// Message grammar (RFC 1157, RFC 3416), as encoded and accepted here:
//   message  = SEQUENCE { version INTEGER, community OCTET STRING, pdu }
//   pdu      = [tag A0..A3, A5..A8] SEQUENCE-body {
//                request-id INTEGER, error-status INTEGER,
//                error-index INTEGER, SEQUENCE OF varbind }
//   varbind  = SEQUENCE { name OBJECT IDENTIFIER, value }
//   value    = one primitive TLV of any single-byte tag
// Lengths: short form, or long form with 1 to 4 length bytes (non-minimal
// long forms are accepted, as several agents send them). The indefinite form
// (0x80), more than 4 length bytes, and lengths past the end of the enclosing
// element are rejected. High tag numbers and constructed values are rejected.
// Trailing bytes after the message are rejected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zam::snmp {

// BER tags used by SNMP.
enum : uint8_t {
  kTagInteger = 0x02,
  kTagBitString = 0x03,
  kTagOctetString = 0x04,
  kTagNull = 0x05,
  kTagOid = 0x06,
  kTagSequence = 0x30,
  kTagIpAddress = 0x40,
  kTagCounter = 0x41,
  kTagGauge = 0x42,
  kTagTimeTicks = 0x43,
  kTagOpaque = 0x44,
  kTagCounter64 = 0x46,
  kTagNoSuchObject = 0x80,
  kTagNoSuchInstance = 0x81,
  kTagEndOfMibView = 0x82,
  kPduGet = 0xA0,
  kPduGetNext = 0xA1,
  kPduResponse = 0xA2,
  kPduSet = 0xA3,
  kPduGetBulk = 0xA5,
};

// SNMP error-status values (RFC 1157 and RFC 3416).
enum : int32_t {
  kErrNoError = 0,
  kErrTooBig = 1,
  kErrNoSuchName = 2,
  kErrBadValue = 3,
  kErrReadOnly = 4,
  kErrGenErr = 5,
  kErrNoAccess = 6,
  kErrWrongType = 7,
  kErrWrongLength = 8,
  kErrWrongEncoding = 9,
  kErrWrongValue = 10,
  kErrNoCreation = 11,
  kErrInconsistentValue = 12,
  kErrResourceUnavailable = 13,
  kErrCommitFailed = 14,
  kErrUndoFailed = 15,
  kErrAuthorizationError = 16,
  kErrNotWritable = 17,
  kErrInconsistentName = 18,
};

// Message versions on the wire.
enum : int32_t { kVersion1 = 0, kVersion2c = 1 };

// Largest message we build or accept: the largest UDP/IPv4 payload.
constexpr size_t kMaxMessage = 65507;
// Most sub-identifiers in an OID (RFC 2578 limit).
constexpr size_t kMaxOidArcs = 128;

using Oid = std::vector<uint32_t>;

// Parses dotted text (".1.3.6.1" or "1.3.6.1"): at least two decimal arcs,
// each below 2^32, the first 0..2 and, below 2, the second 0..39. Returns
// false (oid unspecified) for anything else.
bool ParseOid(std::string_view text, Oid& oid);
// Dotted text with a leading ".".
std::string OidToText(const Oid& oid);
void AppendOidText(const Oid& oid, std::string& out);
// Lexicographic order of arcs (the order of get-next).
int CompareOid(const Oid& a, const Oid& b);

// One variable binding as it travels: the name, the value's tag and either a
// number (INTEGER as a two's complement int64, the unsigned types as their
// value), bytes (OCTET STRING, Opaque, BIT STRING, IpAddress and unknown
// primitive tags: the content octets) or an OID (OBJECT IDENTIFIER values).
struct VarBindData {
  Oid oid;
  uint8_t type = kTagNull;
  uint64_t number = 0;
  std::string bytes;
  Oid oidValue;
};

struct Message {
  int32_t version = kVersion1;
  std::string community;
  uint8_t pduType = kPduGet;
  int32_t requestId = 0;
  int32_t errorStatus = 0;  // non-repeaters in a GetBulk
  int32_t errorIndex = 0;   // max-repetitions in a GetBulk
  std::vector<VarBindData> varbinds;
};

// Encodes a message. Returns false when it cannot be encoded: an OID with
// fewer than two arcs or an invalid first pair, or a message longer than
// kMaxMessage. out holds the message on success.
bool EncodeMessage(const Message& msg, std::vector<uint8_t>& out);
// The same for a message whose varbinds live elsewhere (no copy). With
// valuesAsNull every value is sent as NULL, as requests for reads carry them.
bool EncodeMessage(const Message& header, const VarBindData* const* varbinds,
                   size_t count, bool valuesAsNull, std::vector<uint8_t>& out);

// Encodes into scratch (kept by the caller between calls, so that a steady
// exchange does not allocate); data and size give the message inside it.
bool EncodeMessageInPlace(const Message& header, const VarBindData* const* varbinds,
                          size_t count, bool valuesAsNull, std::vector<uint8_t>& scratch,
                          const uint8_t*& data, size_t& size);

// Sizes without encoding, for answers built up to a size limit: the bytes one
// binding takes in the binding list, and the bytes of the whole message with
// header's version, community, PDU type and three integers around a binding
// list whose bindings take varbindBytes together. Both give exactly what the
// encoder writes for bindings it accepts (valid OIDs).
size_t EncodedVarBindSize(const VarBindData& vb);
size_t EncodedMessageSize(const Message& header, size_t varbindBytes);

// Decodes one message. Returns false for anything malformed (see the grammar
// above); msg is then unspecified.
bool DecodeMessage(const uint8_t* data, size_t size, Message& msg);

// --- low-level pieces, exposed for tests ------------------------------------

// A bounds-checked reading position in a byte range.
class BerCursor {
 public:
  BerCursor(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool AtEnd() const { return p_ == end_; }
  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
  // Reads one tag-length header and gives the content as a sub-range; the
  // cursor moves past the whole element. False when malformed.
  bool ReadElement(uint8_t& tag, const uint8_t*& content, size_t& length);
  // Reads an element that must carry the given tag.
  bool Expect(uint8_t tag, const uint8_t*& content, size_t& length);

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

bool DecodeInteger(const uint8_t* content, size_t length, int64_t& value);
bool DecodeUnsigned(const uint8_t* content, size_t length, unsigned maxBytes,
                    uint64_t& value);
bool DecodeOid(const uint8_t* content, size_t length, Oid& oid);

}  // namespace zam::snmp

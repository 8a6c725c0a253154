/*
 * Encodes and decodes SNMP messages in BER, and converts OIDs to and from text. The encoder writes
 * back to front into the caller's scratch buffer, each content before its length and tag, so every
 * length is known when written and one pass suffices. The size functions count the bytes the
 * writer would choose. The decoder walks nested BerCursor ranges (message, PDU, binding list,
 * binding) and refills a Message, reusing its bindings.
 */
#include "frame/platform/snmp/ber.h"

#include <cstring>

namespace zam::snmp {

// ---------------------------------------------------------------------------
// OID text
// ---------------------------------------------------------------------------

static bool ValidOidHead(const Oid& oid) {
  // These checks keep the first two arcs packable into one sub-identifier 40*x+y: 1.3 packs to 43,
  // while 1.40 would read back as 2.0.
  if (oid.size() < 2 || oid.size() > kMaxOidArcs) return false;
  if (oid[0] > 2) return false;
  if (oid[0] < 2 && oid[1] > 39) return false;
  // 2.x: 80 + x must still fit one 32-bit sub-identifier.
  if (oid[0] == 2 && oid[1] > 0xFFFFFFFFu - 80) return false;
  return true;
}

// Accepts one optional leading dot and decimal arcs split by single dots: ".1.3.6" gives {1,3,6};
// "", ".", "1..3" and "1.3." fail. On failure oid may hold the arcs read so far.
bool ParseOid(std::string_view text, Oid& oid) {
  oid.clear();
  size_t i = 0;
  if (!text.empty() && text[0] == '.') i = 1;
  if (i >= text.size()) return false;
  while (i <= text.size()) {
    uint64_t arc = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      arc = arc * 10 + static_cast<uint64_t>(text[i] - '0');
      // Checked after every digit, so no arc exceeds 32 bits; leading zeros pass, "01" reads as 1.
      if (arc > 0xFFFFFFFFull) return false;
      ++i;
      ++digits;
    }
    if (digits == 0) return false;
    if (oid.size() == kMaxOidArcs) return false;
    oid.push_back(static_cast<uint32_t>(arc));
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
    if (i == text.size()) return false;  // trailing dot
  }
  return ValidOidHead(oid);
}

// Puts a dot before every arc, {1,3,6} becoming ".1.3.6"; an empty OID appends nothing. 12 bytes
// hold the 10 digits of the largest arc.
void AppendOidText(const Oid& oid, std::string& out) {
  char buf[12];
  for (uint32_t arc : oid) {
    char* e = buf + sizeof buf;
    char* p = e;
    do {
      *--p = static_cast<char>('0' + arc % 10);
      arc /= 10;
    } while (arc);
    out += '.';
    out.append(p, static_cast<size_t>(e - p));
  }
}

std::string OidToText(const Oid& oid) {
  std::string s;
  s.reserve(oid.size() * 4);
  AppendOidText(oid, s);
  return s;
}

int CompareOid(const Oid& a, const Oid& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Encoder: writes from the end of a buffer towards its start, so that every
// element's body exists before its tag and length are put in front of it.
// ---------------------------------------------------------------------------

namespace {

// pos_ is the start of the bytes written so far, which run to the end of buf_. A mark is a
// Written() count, so it survives growth. After any failure ok_ is false and every later write
// does nothing.
class BerWriter {
 public:
  explicit BerWriter(std::vector<uint8_t>& buf) : buf_(buf) {
    if (buf_.size() < 512) buf_.resize(512);
    pos_ = buf_.size();
  }
  bool ok() const { return ok_; }
  size_t Written() const { return buf_.size() - pos_; }

  void Byte(uint8_t b) {
    if (!Room(1)) return;
    buf_[--pos_] = b;
  }
  void Raw(const void* data, size_t n) {
    if (!Room(n)) return;
    pos_ -= n;
    if (n) std::memcpy(&buf_[pos_], data, n);
  }
  // Short form below 0x80, else long form; bytes go in low first because writing runs backwards:
  // 300 ends up as 82 01 2C.
  void Length(size_t n) {
    if (n < 0x80) {
      Byte(static_cast<uint8_t>(n));
      return;
    }
    uint8_t count = 0;
    while (n) {
      Byte(static_cast<uint8_t>(n & 0xFF));
      n >>= 8;
      ++count;
    }
    Byte(static_cast<uint8_t>(0x80 | count));
  }
  // Puts tag and length in front of everything written since mark.
  void Wrap(uint8_t tag, size_t mark) {
    Length(Written() - mark);
    Byte(tag);
  }
  // Worked: 128 writes 80, leaving v 0 with the top bit set, so 00 follows: 00 80. -129 writes 7F,
  // v is -1 with the top bit clear, so FF follows: FF 7F. -1 is just FF.
  void Integer(uint8_t tag, int64_t v) {
    size_t mark = Written();
    // Minimal two's complement: stop once the remaining value is only the
    // sign extension of the byte just written.
    for (;;) {
      uint8_t b = static_cast<uint8_t>(v & 0xFF);
      Byte(b);
      v >>= 8;  // arithmetic shift
      if ((v == 0 && !(b & 0x80)) || (v == -1 && (b & 0x80))) break;
    }
    Wrap(tag, mark);
  }
  void Unsigned(uint8_t tag, uint64_t v) {
    size_t mark = Written();
    uint8_t b;
    do {
      b = static_cast<uint8_t>(v & 0xFF);
      Byte(b);
      v >>= 8;
    } while (v);
    // A set top bit would read as negative, so a zero byte goes in front: 0xFFFFFFFF becomes 00 FF
    // FF FF FF.
    if (b & 0x80) Byte(0);
    Wrap(tag, mark);
  }
  void Octets(uint8_t tag, const void* data, size_t n) {
    size_t mark = Written();
    Raw(data, n);
    Wrap(tag, mark);
  }
  // Base 128: the low seven bits go first without the continuation bit, higher groups with 0x80
  // set, so the result reads high group first: 200 becomes 81 48.
  void SubId(uint64_t v) {
    Byte(static_cast<uint8_t>(v & 0x7F));
    v >>= 7;
    while (v) {
      Byte(static_cast<uint8_t>(0x80 | (v & 0x7F)));
      v >>= 7;
    }
  }
  void ObjectId(uint8_t tag, const Oid& oid) {
    if (!ValidOidHead(oid)) {
      ok_ = false;
      return;
    }
    size_t mark = Written();
    for (size_t i = oid.size(); i-- > 2;) SubId(oid[i]);
    SubId(static_cast<uint64_t>(oid[0]) * 40 + oid[1]);
    Wrap(tag, mark);
  }
  void Data(uint8_t* out) const { std::memcpy(out, &buf_[pos_], Written()); }
  const uint8_t* Begin() const { return &buf_[pos_]; }

 private:
  // Grows to at least twice the size, copying the written bytes to the new end so pos_ and marks
  // stay consistent. The total is capped at kMaxMessage plus 16 bytes, beyond which the writer
  // fails.
  bool Room(size_t n) {
    if (!ok_) return false;
    if (n <= pos_) return true;
    size_t have = buf_.size() - pos_;
    if (have + n > kMaxMessage + 16) {
      ok_ = false;
      return false;
    }
    size_t grow = buf_.size() * 2;
    if (grow < have + n + 64) grow = have + n + 64;
    std::vector<uint8_t> bigger(grow);
    std::memcpy(&bigger[grow - have], &buf_[pos_], have);
    buf_.swap(bigger);
    pos_ = grow - have;
    return true;
  }

  std::vector<uint8_t>& buf_;
  size_t pos_;
  bool ok_ = true;
};

// Counter, Gauge and TimeTicks keep only the low 32 bits of number; NULL and the three exception
// tags get empty content; every other tag writes bytes as they stand.
void WriteValue(BerWriter& w, const VarBindData& vb) {
  switch (vb.type) {
    case kTagInteger:
      w.Integer(vb.type, static_cast<int64_t>(vb.number));
      break;
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks:
      w.Unsigned(vb.type, vb.number & 0xFFFFFFFFull);
      break;
    case kTagCounter64:
      w.Unsigned(vb.type, vb.number);
      break;
    case kTagOid:
      w.ObjectId(vb.type, vb.oidValue);
      break;
    case kTagNull:
    case kTagNoSuchObject:
    case kTagNoSuchInstance:
    case kTagEndOfMibView:
      w.Octets(vb.type, nullptr, 0);
      break;
    default:  // bytes: OCTET STRING, IpAddress, Opaque, anything else
      w.Octets(vb.type, vb.bytes.data(), vb.bytes.size());
      break;
  }
}

}  // namespace

// Writes in reverse wire order: bindings last to first (value, name, their sequence), then the
// list, error index, error status, request id, PDU, community, version and outer sequence.
// valuesAsNull writes every value as NULL. data points into scratch, valid while scratch is
// unchanged.
bool EncodeMessageInPlace(const Message& h, const VarBindData* const* varbinds, size_t count,
                          bool valuesAsNull, std::vector<uint8_t>& scratch,
                          const uint8_t*& data, size_t& size) {
  BerWriter w(scratch);
  size_t listMark = w.Written();
  for (size_t i = count; i-- > 0;) {
    const VarBindData& vb = *varbinds[i];
    size_t vbMark = w.Written();
    if (valuesAsNull) {
      w.Octets(kTagNull, nullptr, 0);
    } else {
      WriteValue(w, vb);
    }
    w.ObjectId(kTagOid, vb.oid);
    w.Wrap(kTagSequence, vbMark);
  }
  w.Wrap(kTagSequence, listMark);
  w.Integer(kTagInteger, h.errorIndex);
  w.Integer(kTagInteger, h.errorStatus);
  w.Integer(kTagInteger, h.requestId);
  // Mark 0: everything written so far is the PDU body.
  w.Wrap(h.pduType, 0);
  w.Octets(kTagOctetString, h.community.data(), h.community.size());
  w.Integer(kTagInteger, h.version);
  w.Wrap(kTagSequence, 0);
  // Room lets the total pass kMaxMessage by a few bytes; this check holds the limit.
  if (!w.ok() || w.Written() > kMaxMessage) return false;
  data = w.Begin();
  size = w.Written();
  return true;
}

// Copies the result out of a local scratch; on failure out is left empty.
bool EncodeMessage(const Message& h, const VarBindData* const* varbinds,
                   size_t count, bool valuesAsNull, std::vector<uint8_t>& out) {
  std::vector<uint8_t> scratch;
  const uint8_t* data = nullptr;
  size_t n = 0;
  if (!EncodeMessageInPlace(h, varbinds, count, valuesAsNull, scratch, data, n)) {
    out.clear();
    return false;
  }
  out.assign(data, data + n);
  return true;
}

bool EncodeMessage(const Message& msg, std::vector<uint8_t>& out) {
  std::vector<const VarBindData*> ptrs;
  ptrs.reserve(msg.varbinds.size());
  for (const auto& vb : msg.varbinds) ptrs.push_back(&vb);
  return EncodeMessage(msg, ptrs.data(), ptrs.size(), false, out);
}

// ---------------------------------------------------------------------------
// Sizes: the same choices as the writer above, counted instead of written.
// ---------------------------------------------------------------------------

namespace {

// One tag byte, the length as Length writes it, then the content: 100 gives 102, 200 gives 203,
// 300 gives 304.
size_t Tlv(size_t content) {
  size_t lengthBytes = 1;
  if (content >= 0x80) {
    for (size_t n = content; n; n >>= 8) ++lengthBytes;
  }
  return 1 + lengthBytes + content;
}

// Counts as Integer writes: 127 and -128 take one byte, 128 and -129 take two.
size_t IntegerContent(int64_t v) {
  size_t n = 1;
  // One byte more for every further byte that is not just sign extension.
  while (v < -128 || v > 127) {
    v >>= 8;
    ++n;
  }
  return n;
}

// Counts as Unsigned writes, including the zero byte before a set top bit: 0xFF gives 2,
// 0xFFFFFFFF gives 5.
size_t UnsignedContent(uint64_t v) {
  size_t n = 1;
  while (v > 0xFF) {
    v >>= 8;
    ++n;
  }
  return (v & 0x80) ? n + 1 : n;
}

size_t SubIdBytes(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// The first two arcs count as one packed sub-identifier; fewer than two arcs count as no content.
size_t OidContent(const Oid& oid) {
  if (oid.size() < 2) return 0;
  size_t n = SubIdBytes(static_cast<uint64_t>(oid[0]) * 40 + oid[1]);
  for (size_t i = 2; i < oid.size(); ++i) n += SubIdBytes(oid[i]);
  return n;
}

size_t ValueSize(const VarBindData& vb) {
  switch (vb.type) {
    case kTagInteger:
      return Tlv(IntegerContent(static_cast<int64_t>(vb.number)));
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks:
      return Tlv(UnsignedContent(vb.number & 0xFFFFFFFFull));
    case kTagCounter64:
      return Tlv(UnsignedContent(vb.number));
    case kTagOid:
      return Tlv(OidContent(vb.oidValue));
    case kTagNull:
    case kTagNoSuchObject:
    case kTagNoSuchInstance:
    case kTagEndOfMibView:
      return Tlv(0);
    default:
      return Tlv(vb.bytes.size());
  }
}

}  // namespace

size_t EncodedVarBindSize(const VarBindData& vb) {
  return Tlv(Tlv(OidContent(vb.oid)) + ValueSize(vb));
}

// varbindBytes is the content of the binding list, such as the sum of EncodedVarBindSize over the
// bindings; it is then wrapped as PDU and message.
size_t EncodedMessageSize(const Message& h, size_t varbindBytes) {
  size_t pdu = Tlv(IntegerContent(h.requestId)) + Tlv(IntegerContent(h.errorStatus)) +
               Tlv(IntegerContent(h.errorIndex)) + Tlv(varbindBytes);
  return Tlv(Tlv(IntegerContent(h.version)) + Tlv(h.community.size()) + Tlv(pdu));
}

// ---------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------

bool BerCursor::ReadElement(uint8_t& tag, const uint8_t*& content, size_t& length) {
  // Rejects the high tag number form and indefinite lengths; a long length takes 1 to 4 big-endian
  // bytes: 30 82 01 00 is a sequence of 256 bytes. The cursor moves only when the content fits.
  if (Remaining() < 2) return false;
  const uint8_t* p = p_;
  tag = *p++;
  if ((tag & 0x1F) == 0x1F) return false;  // high tag number form
  uint8_t first = *p++;
  size_t len;
  if (first < 0x80) {
    len = first;
  } else {
    size_t count = first & 0x7F;
    if (count == 0 || count > 4) return false;  // indefinite, or too long
    if (static_cast<size_t>(end_ - p) < count) return false;
    len = 0;
    for (size_t i = 0; i < count; ++i) len = (len << 8) | *p++;
  }
  if (static_cast<size_t>(end_ - p) < len) return false;
  content = p;
  length = len;
  p_ = p + len;
  return true;
}

// A tag mismatch still consumes the element; callers treat it as failure.
bool BerCursor::Expect(uint8_t tag, const uint8_t*& content, size_t& length) {
  uint8_t got;
  return ReadElement(got, content, length) && got == tag;
}

// Sign-extends from the first byte and accepts up to 8 bytes, minimal or not: FF 7F reads as -129.
bool DecodeInteger(const uint8_t* c, size_t n, int64_t& value) {
  if (n == 0 || n > 8) return false;
  uint64_t v = (c[0] & 0x80) ? ~0ull : 0ull;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | c[i];
  value = static_cast<int64_t>(v);
  return true;
}

// With maxBytes 4, 00 FF FF FF FF reads as 0xFFFFFFFF, while 01 FF FF FF FF fails.
bool DecodeUnsigned(const uint8_t* c, size_t n, unsigned maxBytes, uint64_t& value) {
  if (n == 0) return false;
  // One leading zero byte may precede a value whose top bit is set.
  if (n == maxBytes + 1) {
    if (c[0] != 0) return false;
    ++c;
    --n;
  }
  if (n > maxBytes) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | c[i];
  value = v;
  return true;
}

// Each sub-identifier is up to 5 base-128 bytes. The first may reach 0xFFFFFFFF plus 80 and splits
// into two arcs: below 40 as 0.v, below 80 as 1.(v-40), else 2.(v-80), so 43 gives 1.3. On failure
// oid may hold arcs read so far.
bool DecodeOid(const uint8_t* c, size_t n, Oid& oid) {
  oid.clear();
  if (n == 0) return false;
  size_t i = 0;
  bool first = true;
  while (i < n) {
    uint64_t v = 0;
    size_t bytes = 0;
    for (;;) {
      if (i >= n) return false;  // last sub-identifier cut short
      uint8_t b = c[i++];
      if (bytes == 0 && b == 0x80) return false;  // non-minimal padding
      v = (v << 7) | (b & 0x7F);
      if (++bytes > 5 || v > (first ? 0xFFFFFFFFull + 80 : 0xFFFFFFFFull)) return false;
      if (!(b & 0x80)) break;
    }
    if (first) {
      uint32_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
      oid.push_back(a);
      oid.push_back(static_cast<uint32_t>(v - 40ull * a));
      first = false;
    } else {
      if (oid.size() >= kMaxOidArcs) return false;
      oid.push_back(static_cast<uint32_t>(v));
    }
  }
  return true;
}

// Clears every field first, so nothing from an earlier decode into a reused binding survives.
// IpAddress needs exactly 4 bytes, NULL and the exceptions need none, and unknown tags keep their
// bytes.
static bool DecodeValue(uint8_t tag, const uint8_t* c, size_t n, VarBindData& vb) {
  if (tag & 0x20) return false;  // constructed: not a value
  vb.type = tag;
  vb.number = 0;
  vb.bytes.clear();
  vb.oidValue.clear();
  switch (tag) {
    case kTagInteger: {
      int64_t v;
      if (!DecodeInteger(c, n, v)) return false;
      vb.number = static_cast<uint64_t>(v);
      return true;
    }
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks: {
      // Some agents send these as signed numbers with the top bit set; the
      // low 32 bits of the two's complement are the intended value.
      if (n == 5) return DecodeUnsigned(c, n, 4, vb.number);
      int64_t v;
      // Up to 4 bytes read as signed: FF FF FF FF gives -1, kept as 0xFFFFFFFF.
      if (!DecodeInteger(c, n, v) || n > 4) return false;
      vb.number = static_cast<uint64_t>(v) & 0xFFFFFFFFull;
      return true;
    }
    case kTagCounter64:
      return DecodeUnsigned(c, n, 8, vb.number);
    case kTagOid:
      return DecodeOid(c, n, vb.oidValue);
    case kTagIpAddress:
      if (n != 4) return false;
      vb.bytes.assign(reinterpret_cast<const char*>(c), n);
      return true;
    case kTagNull:
    case kTagNoSuchObject:
    case kTagNoSuchInstance:
    case kTagEndOfMibView:
      return n == 0;
    default:
      vb.bytes.assign(reinterpret_cast<const char*>(c), n);
      return true;
  }
}

static bool ReadInt32(BerCursor& cur, int32_t& out) {
  const uint8_t* c;
  size_t n;
  int64_t v;
  if (!cur.Expect(kTagInteger, c, n) || !DecodeInteger(c, n, v)) return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// The message must be one sequence filling the whole input, and the PDU the body's last element.
// On a false return msg may be partly filled.
bool DecodeMessage(const uint8_t* data, size_t size, Message& msg) {
  if (!data || size == 0 || size > kMaxMessage) return false;
  BerCursor top(data, size);
  const uint8_t* c;
  size_t n;
  if (!top.Expect(kTagSequence, c, n) || !top.AtEnd()) return false;
  BerCursor body(c, n);
  if (!ReadInt32(body, msg.version)) return false;
  if (!body.Expect(kTagOctetString, c, n)) return false;
  msg.community.assign(reinterpret_cast<const char*>(c), n);
  uint8_t pdu;
  if (!body.ReadElement(pdu, c, n) || !body.AtEnd()) return false;
  if (pdu < 0xA0 || pdu > 0xA8 || pdu == 0xA4) return false;  // 0xA4: v1 trap
  msg.pduType = pdu;
  BerCursor p(c, n);
  if (!ReadInt32(p, msg.requestId) || !ReadInt32(p, msg.errorStatus) ||
      !ReadInt32(p, msg.errorIndex))
    return false;
  if (!p.Expect(kTagSequence, c, n) || !p.AtEnd()) return false;
  BerCursor list(c, n);
  // Bindings of an earlier decode into the same message are reused, so that
  // a steady exchange does not allocate.
  size_t count = 0;
  while (!list.AtEnd()) {
    if (!list.Expect(kTagSequence, c, n)) return false;
    BerCursor vbc(c, n);
    if (count == msg.varbinds.size()) msg.varbinds.emplace_back();
    VarBindData& vb = msg.varbinds[count++];
    if (!vbc.Expect(kTagOid, c, n) || !DecodeOid(c, n, vb.oid)) return false;
    uint8_t tag;
    if (!vbc.ReadElement(tag, c, n) || !vbc.AtEnd()) return false;
    if (!DecodeValue(tag, c, n, vb)) return false;
  }
  // Drops bindings left over from a longer earlier decode.
  msg.varbinds.resize(count);
  return true;
}

}  // namespace zam::snmp

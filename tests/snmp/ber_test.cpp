// The BER codec: exact bytes of known messages, round trips of every value
// type, and malformed input (every truncation, bad lengths, bad tags).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/platform/snmp/ber.h"

using namespace zam::snmp;
using Bytes = std::vector<uint8_t>;

namespace {

// snmpget -v1 -c public <agent> .1.3.6.1.2.1.1.1.0 with request id 0x1234.
const Bytes kGetSysDescr = {
    0x30, 0x27, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xA0,
    0x1A, 0x02, 0x02, 0x12, 0x34, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30,
    0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};

// Builds the same get request as the known bytes, so the encoder's output can be compared byte for
// byte; other tests copy it and change one field. EXPECT_TRUE is used here because gtest's ASSERT
// macros only work in functions returning void.
Message GetSysDescr() {
  Message m;
  m.community = "public";
  m.pduType = kPduGet;
  m.requestId = 0x1234;
  VarBindData vb;
  EXPECT_TRUE(ParseOid("1.3.6.1.2.1.1.1.0", vb.oid));
  m.varbinds.push_back(vb);
  return m;
}

}  // namespace

TEST(Ber, EncodesKnownGetRequestByteForByte) {
  Bytes out;
  ASSERT_TRUE(EncodeMessage(GetSysDescr(), out));
  EXPECT_EQ(out, kGetSysDescr);
}

TEST(Ber, DecodesKnownGetRequestFieldByField) {
  Message m;
  ASSERT_TRUE(DecodeMessage(kGetSysDescr.data(), kGetSysDescr.size(), m));
  EXPECT_EQ(m.version, kVersion1);
  EXPECT_EQ(m.community, "public");
  EXPECT_EQ(m.pduType, kPduGet);
  EXPECT_EQ(m.requestId, 0x1234);
  EXPECT_EQ(m.errorStatus, 0);
  EXPECT_EQ(m.errorIndex, 0);
  ASSERT_EQ(m.varbinds.size(), 1u);
  // OidToText writes a leading dot even though ParseOid was given none. A get carries no values,
  // so each binding decodes with type kTagNull.
  EXPECT_EQ(OidToText(m.varbinds[0].oid), ".1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(m.varbinds[0].type, kTagNull);
}

// Each case is the content BER must use: the fewest two's-complement bytes that keep the sign. So
// 128 needs a leading 0x00, since 0x80 alone would read as -128, and -129 needs 0xFF 0x7F.
TEST(Ber, IntegerEncodingsAreMinimal) {
  struct Case { int64_t value; Bytes content; };
  const Case cases[] = {
      {0, {0x00}},           {127, {0x7F}},          {128, {0x00, 0x80}},
      {-1, {0xFF}},          {-128, {0x80}},         {-129, {0xFF, 0x7F}},
      {256, {0x01, 0x00}},   {INT32_MAX, {0x7F, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0x80, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    Message m = GetSysDescr();
    m.pduType = kPduSet;
    m.varbinds[0].type = kTagInteger;
    // The number field holds the value's 64-bit pattern. The cast back after decoding only matches
    // for negative values if the decoder sign-extends the content.
    m.varbinds[0].number = static_cast<uint64_t>(c.value);
    Bytes out;
    ASSERT_TRUE(EncodeMessage(m, out));
    // The value is the last element of the message.
    Bytes tail(out.end() - static_cast<long>(c.content.size()), out.end());
    EXPECT_EQ(tail, c.content) << c.value;
    // The byte just before the content is its length. Every content here is at most four bytes, so
    // that length is one short-form byte equal to the content size.
    EXPECT_EQ(out[out.size() - c.content.size() - 1], c.content.size()) << c.value;
    Message back;
    ASSERT_TRUE(DecodeMessage(out.data(), out.size(), back));
    EXPECT_EQ(static_cast<int64_t>(back.varbinds[0].number), c.value);
  }
}

TEST(Ber, EveryValueTypeRoundTrips) {
  Message m;
  m.version = kVersion2c;
  m.community = std::string(300, 'c');  // long-form length of the community
  m.pduType = kPduResponse;
  // A negative request id checks that the header integers keep their sign as well.
  m.requestId = -5;
  auto add = [&](uint8_t type, uint64_t number, std::string bytes, const char* oidValue) {
    VarBindData vb;
    // Each binding gets its own name, with its index as the last arc, so a reordered or dropped
    // binding shows in the per-index comparison.
    EXPECT_TRUE(ParseOid(".1.3.6.1.4.1.32473." + std::to_string(m.varbinds.size()), vb.oid));
    vb.type = type;
    vb.number = number;
    vb.bytes = std::move(bytes);
    if (oidValue) {
      EXPECT_TRUE(ParseOid(oidValue, vb.oidValue));
    }
    m.varbinds.push_back(vb);
  };
  // -70000 goes in as its 64-bit pattern and must come back as the same pattern.
  add(kTagInteger, static_cast<uint64_t>(-70000), "", nullptr);
  // The embedded zero byte must survive, so octet strings travel by length, not as C strings. The
  // 1000-byte string that follows needs a two-byte long-form length.
  add(kTagOctetString, 0, std::string("a\0b", 3), nullptr);
  add(kTagOctetString, 0, std::string(1000, 'x'), nullptr);
  add(kTagOctetString, 0, "", nullptr);
  add(kTagNull, 0, "", nullptr);
  // The first two arcs share one sub-identifier (2 × 40 + 999 = 1079), which needs more than one
  // byte. The last arc is the largest 32-bit value.
  add(kTagOid, 0, "", "2.999.4294967295");
  add(kTagIpAddress, 0, std::string("\xC0\x00\x02\x2A", 4), nullptr);
  // These are the 32-bit limits of the unsigned types. With the top bit set, BER needs a leading
  // zero byte, so these take five content bytes; UINT64_MAX as counter64 takes nine.
  add(kTagCounter, 0xFFFFFFFFu, "", nullptr);
  add(kTagGauge, 0x80000000u, "", nullptr);
  add(kTagTimeTicks, 0, "", nullptr);
  add(kTagOpaque, 0, "\x9f\x78\x04", nullptr);
  add(kTagCounter64, UINT64_MAX, "", nullptr);
  // The three exception tags carry no content and must still decode as their own types.
  add(kTagNoSuchObject, 0, "", nullptr);
  add(kTagNoSuchInstance, 0, "", nullptr);
  add(kTagEndOfMibView, 0, "", nullptr);
  Bytes out;
  ASSERT_TRUE(EncodeMessage(m, out));
  Message back;
  ASSERT_TRUE(DecodeMessage(out.data(), out.size(), back));
  EXPECT_EQ(back.version, kVersion2c);
  EXPECT_EQ(back.community, m.community);
  EXPECT_EQ(back.requestId, -5);
  ASSERT_EQ(back.varbinds.size(), m.varbinds.size());
  // All fields are compared, including those the type does not use, so the decoder must leave them
  // at their defaults.
  for (size_t i = 0; i < m.varbinds.size(); ++i) {
    const auto& a = m.varbinds[i];
    const auto& b = back.varbinds[i];
    EXPECT_EQ(a.oid, b.oid) << i;
    EXPECT_EQ(a.type, b.type) << i;
    EXPECT_EQ(a.number, b.number) << i;
    EXPECT_EQ(a.bytes, b.bytes) << i;
    EXPECT_EQ(a.oidValue, b.oidValue) << i;
  }
}

TEST(Ber, EveryTruncationIsRejected) {
  Message m = GetSysDescr();
  m.varbinds[0].type = kTagOctetString;
  // 200 bytes push the binding and every enclosing sequence into long-form lengths, so some
  // truncations also fall inside multi-byte length fields.
  m.varbinds[0].bytes = std::string(200, 'v');  // long-form lengths inside
  Bytes full;
  ASSERT_TRUE(EncodeMessage(m, full));
  Message out;
  // Decoding the whole message first shows that each failure below comes from the truncation
  // alone. n runs from 0, an empty buffer, up to one byte short.
  ASSERT_TRUE(DecodeMessage(full.data(), full.size(), out));
  for (size_t n = 0; n < full.size(); ++n)
    EXPECT_FALSE(DecodeMessage(full.data(), n, out)) << "prefix of " << n << " bytes";
}

TEST(Ber, MalformedMessagesAreRejected) {
  // Each case changes the known request in one way.
  struct Case { const char* what; size_t at; Bytes replace; bool insert; };
  // Without insert, the byte at index at is removed and the bytes of replace go in its place;
  // replace may be longer than one byte. With insert, they go in before index at. Index 41 is the
  // end of the 41-byte request, so the last case appends a byte after a complete message.
  const Case cases[] = {
      {"indefinite outer length", 1, {0x80}, false},
      {"five length bytes", 1, {0x85, 0, 0, 0, 0, 0x27}, false},
      {"length past the end", 1, {0x28}, false},
      {"huge long-form length", 1, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"length short of the content", 1, {0x26}, false},
      {"high tag number form", 0, {0x3F}, false},
      {"version not an integer", 2, {0x04}, false},
      {"v1 trap PDU", 13, {0xA4}, false},
      {"unknown PDU tag", 13, {0xA9}, false},
      {"name not an OID", 29, {0x04}, false},
      {"constructed value", 39, {0x25}, false},
      {"NULL with content", 40, {0x01}, false},
      {"trailing byte", 41, {0x00}, true},
  };
  for (const auto& c : cases) {
    Bytes b = kGetSysDescr;
    if (c.insert) {
      b.insert(b.begin() + static_cast<long>(c.at), c.replace.begin(), c.replace.end());
    } else {
      b.erase(b.begin() + static_cast<long>(c.at));
      b.insert(b.begin() + static_cast<long>(c.at), c.replace.begin(), c.replace.end());
    }
    Message m;
    EXPECT_FALSE(DecodeMessage(b.data(), b.size(), m)) << c.what;
  }
}

TEST(Ber, NonMinimalLongLengthsAreAccepted) {
  // Several agents write every sequence length in the two-byte long form.
  Bytes b = {0x30, 0x82, 0x00, 0x27};
  // This is the rest of the request after its tag and one-byte length. Only the form of the outer
  // length changes, not its value.
  b.insert(b.end(), kGetSysDescr.begin() + 2, kGetSysDescr.end());
  Message m;
  ASSERT_TRUE(DecodeMessage(b.data(), b.size(), m));
  EXPECT_EQ(m.requestId, 0x1234);
}

TEST(Ber, ValueContentChecks) {
  struct Case { const char* what; uint8_t tag; Bytes content; bool ok; };
  const Case cases[] = {
      {"integer of 9 bytes", kTagInteger, Bytes(9, 0x01), false},
      {"empty integer", kTagInteger, {}, false},
      {"counter with leading zero", kTagCounter, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}, true},
      {"counter over 32 bits", kTagCounter, {0x01, 0x00, 0x00, 0x00, 0x00}, false},
      {"counter64 over 64 bits", kTagCounter64, {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"ip address of 3 bytes", kTagIpAddress, {1, 2, 3}, false},
      {"OID cut in a sub-identifier", kTagOid, {0x2B, 0x86}, false},
      {"OID sub-identifier over 32 bits", kTagOid, {0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, false},
      {"OID with padding byte", kTagOid, {0x2B, 0x80, 0x01}, false},
      {"empty OID", kTagOid, {}, false},
      {"unknown primitive tag as bytes", 0x47, {1, 2}, true},
  };
  for (const auto& c : cases) {
    // Builds one binding whose value has the case's tag and content, then wraps it by hand in the
    // binding list, the PDU and the message. Every length is written as a single short-form byte,
    // so each case's content must stay well under 128 bytes.
    Bytes vb = {0x06, 0x03, 0x2B, 0x06, 0x01, c.tag, static_cast<uint8_t>(c.content.size())};
    vb.insert(vb.end(), c.content.begin(), c.content.end());
    Bytes list = {0x30, static_cast<uint8_t>(vb.size())};
    list.insert(list.end(), vb.begin(), vb.end());
    Bytes seq = {0x30, static_cast<uint8_t>(list.size())};
    seq.insert(seq.end(), list.begin(), list.end());
    // The three integers of the PDU header (request id, error status, error index), each with one
    // content byte, ahead of the binding list.
    Bytes pdu = {0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00};
    pdu.insert(pdu.end(), seq.begin(), seq.end());
    Bytes body = {0x02, 0x01, 0x00, 0x04, 0x01, 'p', 0xA2, static_cast<uint8_t>(pdu.size())};
    body.insert(body.end(), pdu.begin(), pdu.end());
    Bytes msg = {0x30, static_cast<uint8_t>(body.size())};
    msg.insert(msg.end(), body.begin(), body.end());
    Message m;
    // The cases marked ok check that the decoder does not over-reject. A leading zero before a
    // full 32-bit counter is the form BER requires, and an unknown primitive tag is kept as raw
    // bytes.
    EXPECT_EQ(DecodeMessage(msg.data(), msg.size(), m), c.ok) << c.what;
  }
}

TEST(Ber, OidText) {
  struct Case { const char* text; bool ok; const char* back; };
  // Text may start with a dot or not, and OidToText always writes one. Rejected inputs: a single
  // arc, empty parts, a trailing dot, a first arc above 2, a second arc of 40 or more under first
  // arc 1, an arc above 32 bits, non-digits and trailing spaces.
  const Case cases[] = {
      {".1.3.6.1.2.1.1.1.0", true, ".1.3.6.1.2.1.1.1.0"},
      {"1.3.6", true, ".1.3.6"},
      {"0.0", true, ".0.0"},
      {"2.100.3", true, ".2.100.3"},
      {"1.3.6.4294967295", true, ".1.3.6.4294967295"},
      {"1.3.6.4294967296", false, nullptr},
      {"1", false, nullptr},
      {"", false, nullptr},
      {".", false, nullptr},
      {"1..3", false, nullptr},
      {"1.3.", false, nullptr},
      {"3.1", false, nullptr},
      {"1.40", false, nullptr},
      {"1.3.x", false, nullptr},
      {"1.3.6 ", false, nullptr},
  };
  for (const auto& c : cases) {
    Oid oid;
    EXPECT_EQ(ParseOid(c.text, oid), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(OidToText(oid), c.back);
    }
  }
  Oid longOid;
  std::string text = "1.3";
  // "1.3" plus 126 arcs of ".1" makes 128 arcs, the most ParseOid accepts.
  for (int i = 0; i < 126; ++i) text += ".1";
  EXPECT_TRUE(ParseOid(text, longOid));
  EXPECT_FALSE(ParseOid(text + ".1", longOid)) << "129 arcs";
}

TEST(Ber, RefusesToEncodeInvalidOrOversizedMessages) {
  Message m = GetSysDescr();
  Bytes out;
  // A single arc is too few to form the combined first sub-identifier, so EncodeMessage must
  // refuse the name.
  m.varbinds[0].oid = {1};
  EXPECT_FALSE(EncodeMessage(m, out)) << "one-arc OID";
  m = GetSysDescr();
  m.pduType = kPduSet;
  m.varbinds[0].type = kTagOctetString;
  // The value alone is kMaxMessage bytes, so with the headers the message must go over the limit.
  m.varbinds[0].bytes = std::string(kMaxMessage, 'x');
  EXPECT_FALSE(EncodeMessage(m, out)) << "larger than a datagram";
  // A refused encode leaves out empty rather than holding a partial message.
  EXPECT_TRUE(out.empty());
}

// snmpbulkget -v2c -c public -Cn1 -Cr7 <agent> .1.3.6.1.2.1.1.1 .1.3.6.1.2.1.43,
// as net-snmp sent it: non-repeaters and max-repetitions travel in the slots
// of error status and error index.
TEST(Ber, CapturedGetBulkRequestDecodesAndEncodesAgain) {
  const Bytes captured = {
      0x30, 0x34, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xA5,
      0x27, 0x02, 0x04, 0x30, 0xAE, 0x0D, 0xDA, 0x02, 0x01, 0x01, 0x02, 0x01, 0x07, 0x30,
      0x19, 0x30, 0x0B, 0x06, 0x07, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x05, 0x00,
      0x30, 0x0A, 0x06, 0x06, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B, 0x05, 0x00};
  Message m;
  ASSERT_TRUE(DecodeMessage(captured.data(), captured.size(), m));
  EXPECT_EQ(m.version, kVersion2c);
  EXPECT_EQ(m.community, "public");
  EXPECT_EQ(m.pduType, kPduGetBulk);
  EXPECT_EQ(m.requestId, 0x30AE0DDA);
  EXPECT_EQ(m.errorStatus, 1);  // non-repeaters
  EXPECT_EQ(m.errorIndex, 7);   // max-repetitions
  ASSERT_EQ(m.varbinds.size(), 2u);
  EXPECT_EQ(OidToText(m.varbinds[0].oid), ".1.3.6.1.2.1.1.1");
  EXPECT_EQ(OidToText(m.varbinds[1].oid), ".1.3.6.1.2.1.43");
  EXPECT_EQ(m.varbinds[1].type, kTagNull);
  Bytes again;
  ASSERT_TRUE(EncodeMessage(m, again));
  // Re-encoding gives exactly the captured bytes. So the encoder picks the same short-form lengths
  // and minimal integer widths as the capture, including the four-byte request id.
  EXPECT_EQ(again, captured);
}

// The sizes counted without encoding match what the encoder writes: each
// binding alone (read back from the encoded binding list's length), and
// messages around lists whose lengths cross the one-, two- and three-byte
// length forms.
TEST(Ber, CountedSizesMatchTheEncoder) {
  // Collects single bindings chosen at the points where a content or length field grows by a byte.
  std::vector<VarBindData> vbs;
  auto add = [&](const char* oid, uint8_t type, uint64_t number, std::string bytes,
                 const char* oidValue) {
    VarBindData vb;
    EXPECT_TRUE(ParseOid(oid, vb.oid)) << oid;
    vb.type = type;
    vb.number = number;
    vb.bytes = std::move(bytes);
    if (oidValue) {
      EXPECT_TRUE(ParseOid(oidValue, vb.oidValue));
    }
    vbs.push_back(vb);
  };
  // Integers at the edges of each content width. INT64_MAX and INT64_MIN take the full eight
  // bytes.
  for (int64_t v : {INT64_C(0), INT64_C(127), INT64_C(128), INT64_C(-128), INT64_C(-129),
                    INT64_C(255), INT64_C(256), INT64_C(32767), INT64_C(32768),
                    INT64_C(2147483647), INT64_C(-2147483648), INT64_MAX, INT64_MIN})
    add("1.3.6.1.2.1.1.7.0", kTagInteger, static_cast<uint64_t>(v), "", nullptr);
  // The same values for the three 32-bit unsigned types. 0x80000000 and 0xFFFFFFFF need a leading
  // zero byte, and 0x1FFFFFFFF reaches above 32 bits.
  for (uint64_t v : {UINT64_C(0), UINT64_C(127), UINT64_C(128), UINT64_C(255), UINT64_C(256),
                     UINT64_C(0x7FFFFFFF), UINT64_C(0x80000000), UINT64_C(0xFFFFFFFF),
                     UINT64_C(0x1FFFFFFFF)}) {
    add("1.3.6.1.2.1.1.3.0", kTagTimeTicks, v, "", nullptr);
    add("1.3.6.1.2.1.2.2.1.10.1", kTagCounter, v, "", nullptr);
    add("1.3.6.1.2.1.2.2.1.5.1", kTagGauge, v, "", nullptr);
  }
  for (uint64_t v : {UINT64_C(0), UINT64_C(0x80), UINT64_C(0x8000000000000000), UINT64_MAX})
    add("1.3.6.1.2.1.31.1.1.1.6.1", kTagCounter64, v, "", nullptr);
  // Octet strings whose lengths cross each length form. Up to 127 fits in one byte; 128 to 255
  // take 0x81 plus one byte; 256 to 60000 take 0x82 plus two bytes.
  for (size_t n : {0, 1, 127, 128, 255, 256, 4096, 60000})
    add("1.3.6.1.2.1.1.1.0", kTagOctetString, 0, std::string(n, 's'), nullptr);
  add("1.3.6.1.2.1.4.20.1.1.192.0.2.1", kTagIpAddress, 0, "\xC0\x00\x02\x01", nullptr);
  add("1.3.6.1.2.1.1.1.0", kTagOpaque, 0, "\x9f\x78\x04", nullptr);
  add("1.3.6.1.2.1.1.2.0", kTagOid, 0, "", "1.3.6.1.4.1.32473.2.3200");
  add("1.3.6.1.2.1.1.2.0", kTagOid, 0, "", "2.999.4294967295.127.128.16383.16384");
  // Names at the low and high ends of the arcs ParseOid allows.
  add("0.0", kTagNull, 0, "", nullptr);
  add("1.39.4294967295", kTagNull, 0, "", nullptr);
  for (uint8_t t : {kTagNoSuchObject, kTagNoSuchInstance, kTagEndOfMibView})
    add("1.3.6.1.2.1.1.99.0", t, 0, "", nullptr);

  Message h;
  h.version = kVersion2c;
  h.community = "public";
  h.pduType = kPduResponse;
  h.requestId = 0x12345678;
  // Each binding goes alone into a response. The size counted from the header and the binding's
  // own size must equal the number of bytes EncodeMessage wrote.
  for (const VarBindData& vb : vbs) {
    Message m = h;
    m.varbinds = {vb};
    Bytes out;
    ASSERT_TRUE(EncodeMessage(m, out)) << OidToText(vb.oid);
    EXPECT_EQ(EncodedMessageSize(h, EncodedVarBindSize(vb)), out.size()) << OidToText(vb.oid);
    // Down to the binding list: its content is the one binding.
    BerCursor top(out.data(), out.size());
    const uint8_t* c;
    size_t n;
    uint8_t tag;
    // Steps through the outer sequence, the version, the community, and the PDU element whatever
    // its tag. Then come the request id, error status and error index; the last Expect leaves c
    // and n on the binding list's content.
    ASSERT_TRUE(top.Expect(kTagSequence, c, n));
    BerCursor body(c, n);
    ASSERT_TRUE(body.Expect(kTagInteger, c, n) && body.Expect(kTagOctetString, c, n) &&
                body.ReadElement(tag, c, n));
    BerCursor pdu(c, n);
    ASSERT_TRUE(pdu.Expect(kTagInteger, c, n) && pdu.Expect(kTagInteger, c, n) &&
                pdu.Expect(kTagInteger, c, n) && pdu.Expect(kTagSequence, c, n));
    EXPECT_EQ(EncodedVarBindSize(vb), n) << OidToText(vb.oid);
  }
  // Headers of every integer width and community length, around lists of 0
  // to many small bindings (list lengths across 127/128 and 255/256).
  struct Header { int32_t version, requestId, status, index; size_t community; };
  // Versions, request ids, and status and index values at sign and width limits. Community lengths
  // of 0, 6, 127, 128 and 300 sit around the length-form boundaries.
  const Header headers[] = {{0, 0, 0, 0, 0},
                            {1, -1, 5, 1, 6},
                            {1, INT32_MIN, 127, 128, 127},
                            {0, INT32_MAX, -129, 65536, 128},
                            {1, 0x00800000, 18, 255, 300}};
  for (const Header& hd : headers) {
    Message m;
    m.version = hd.version;
    m.community = std::string(hd.community, 'c');
    m.pduType = kPduGetBulk;
    m.requestId = hd.requestId;
    m.errorStatus = hd.status;
    m.errorIndex = hd.index;
    size_t listBytes = 0;
    // Each round checks the current list before adding another binding. So count 0 covers an empty
    // list, and listBytes always equals the sum of the bindings already in m.
    for (size_t count = 0; count <= 40; ++count) {
      Bytes out;
      ASSERT_TRUE(EncodeMessage(m, out));
      EXPECT_EQ(EncodedMessageSize(m, listBytes), out.size())
          << "community " << hd.community << ", " << count << " bindings";
      m.varbinds.push_back(vbs[count % 13]);  // the integers: 6 to 16 bytes each
      listBytes += EncodedVarBindSize(m.varbinds.back());
    }
  }
}

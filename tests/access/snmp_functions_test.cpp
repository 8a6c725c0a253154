// The SNMP access functions, each against a small recording of its own on the
// in-process simulator, plus the value coding of answers and sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "access/ipconfig.h"
#include "access/snmp_functions.h"
#include "access/snmp_varbind.h"
#include "access/snmp_access_support.h"
#include "model/identify.h"

using namespace snmpaccesstest;
using namespace zam::access;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;

// The test arc that every recording row and argument OID of this file sits under; Oid and Row both
// build on it, so changing it moves all the fixtures together.
const char* const kBase = ".1.3.6.1.4.1.32473.9";

// Gives the dotted OID an access function takes, with its leading dot: Oid("1.0") is the test arc
// followed by ".1.0". A kind suffix such as F or B is simply appended to the tail.
std::string Oid(const std::string& tail) { return std::string(kBase) + "." + tail; }
// A recording line below the test arc.
std::string Row(const std::string& tail, const std::string& tagAndValue) {
  // kBase + 1 skips the leading dot, because recording lines name their OID without one. Each line
  // is "oid|tag|value" ended by a newline, so several rows can be concatenated into one recording.
  return std::string(kBase + 1) + "." + tail + "|" + tagAndValue + "\n";
}

// Builds one decoded answer as an agent would return it, always at the same OID, so DecodeVarBind
// can be tested without any session.
CSnmpVarBind Answer(uint8_t type, uint64_t number, const std::string& bytes) {
  zam::snmp::VarBindData data;
  zam::snmp::ParseOid(".1.3.6.1.4.1.32473.9.1.0", data.oid);
  data.type = type;
  data.number = number;
  data.bytes = bytes;
  // An OBJECT IDENTIFIER value travels as a parsed OID, not as bytes. Its dotted text is parsed
  // into oidValue and the byte field is emptied; the comma operator keeps both steps under the one
  // if.
  if (type == ASN_OBJECT_ID) zam::snmp::ParseOid(bytes, data.oidValue), data.bytes.clear();
  CSnmpVarBind vb;
  vb.SetData(data);
  return vb;
}

// --- value coding -----------------------------------------------------------------------

TEST(DecodeVarBind, EveryTypeAndKind) {
  // One answer's type and its number or bytes, the kind asked for, and the code, value type and
  // text that DecodeVarBind must produce.
  struct Case {
    uint8_t type;
    uint64_t number;
    std::string bytes;
    OidValueKind kind;
    ZAMResult result;
    ZAMValueType valueType;
    std::string text;
  };
  const std::string pi("\x40\x49\x0f\xdb", 4);  // 3.14159274 big-endian
  const Case cases[] = {
      {ASN_INTEGER, static_cast<uint64_t>(-5), "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_INTEGER, "-5"},
      {ASN_INTEGER, 42, "", KIND_BINARY, ZAM_OK, ZAM_TYPE_INTEGER, "42"},
      {ASN_IPADDRESS, 0, std::string("\xC0\x00\x02\x01", 4), KIND_DEFAULT, ZAM_OK,
       ZAM_TYPE_INTEGER, "-1073741311"},
      {ASN_COUNTER, 7, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_INTEGER, "7"},
      {ASN_TIMETICKS, 8640123, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_INTEGER, "8640123"},
      // Gauge32 reads as Counter does (32-bit pattern).
      {ASN_GAUGE, 100000000, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_INTEGER, "100000000"},
      {ASN_GAUGE, 4294967295u, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_INTEGER, "-1"},
      // Counter64: an integer while it fits 32 bits, its digits beyond.
      {ASN_COUNTER64, 12, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_INTEGER, "12"},
      {ASN_COUNTER64, 4294967296ull, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_STRING, "4294967296"},
      {ASN_COUNTER64, UINT64_MAX, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_STRING,
       "18446744073709551615"},
      {ASN_BIT_STRING, 0, std::string("\x0f\x80", 2), KIND_DEFAULT, ZAM_OK, ZAM_TYPE_BINARY,
       "0F80"},
      {ASN_NULL, 0, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_NONE, ""},
      {ASN_OCTET_STRING, 0, "", KIND_FLOAT, ZAM_OK, ZAM_TYPE_STRING, ""},
      {ASN_OCTET_STRING, 0, "Printer", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_STRING, "Printer"},
      {ASN_OCTET_STRING, 0, "\xE9t\xE9", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_STRING, "\xC3\xA9t\xC3\xA9"},
      {ASN_OCTET_STRING, 0, "\xE9t\xE9", KIND_RAW_STRING, ZAM_OK, ZAM_TYPE_STRING, "\xE9t\xE9"},
      {ASN_OCTET_STRING, 0, std::string("\x00\x41", 2), KIND_BINARY, ZAM_OK, ZAM_TYPE_BINARY,
       "0041"},
      {ASN_OCTET_STRING, 0, "\x01\x15" "Abc", KIND_ZQL_STRING, ZAM_OK, ZAM_TYPE_STRING, "Abc"},
      {ASN_OCTET_STRING, 0, "\x01", KIND_ZQL_STRING, ZAM_OK, ZAM_TYPE_STRING, ""},
      {ASN_OCTET_STRING, 0, pi, KIND_FLOAT, ZAM_OK, ZAM_TYPE_FLOAT, "3.141593"},
      {ASN_OCTET_STRING, 0, "abc", KIND_FLOAT, ZAM_ERR_BAD_ASN_TYPE, ZAM_TYPE_NONE, ""},
      {ASN_OCTET_STRING, 0, "abcde", KIND_FLOAT, ZAM_ERR_BAD_ASN_TYPE, ZAM_TYPE_NONE, ""},
      {ASN_OPAQUE, 0, "op", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_STRING, "op"},
      {ASN_OBJECT_ID, 0, ".1.3.6.1.4.1.32473", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_STRING,
       ".1.3.6.1.4.1.32473"},
      // Types outside the list, the v2c exceptions among them: a none value.
      {ASN_NO_SUCH_OBJECT, 0, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_NONE, ""},
      {ASN_END_OF_MIB_VIEW, 0, "", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_NONE, ""},
      {0x45, 0, "nsap", KIND_DEFAULT, ZAM_OK, ZAM_TYPE_NONE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " kind " << c.kind << " "
                                    << c.text);
    // The output is preloaded with a string, so that a failing decode can be seen to leave it
    // untouched.
    CZAMValue out("untouched", ZAM_TYPE_STRING);
    EXPECT_EQ(c.result, DecodeVarBind(Answer(c.type, c.number, c.bytes), c.kind, out));
    // On an error the value keeps its previous text, and nothing more is checked for that case.
    if (c.result != ZAM_OK) {
      CCString text;
      out.GetString(text);
      EXPECT_EQ("untouched", text.str());
      continue;
    }
    EXPECT_EQ(c.valueType, out.GetValueType());
    CCString text;
    out.GetString(text);
    EXPECT_EQ(c.text, text.str());
  }
}

TEST(EncodeVarBind, TypesAndKinds) {
  // The OID text with any kind suffix, the value, the ASN type name, the expected code, and the
  // one varbind that must result. When bytes is empty, the number is compared instead.
  struct Case {
    const char* oid;
    CZAMValue value;
    const char* asn;
    ZAMResult result;
    uint8_t type;
    uint64_t number;
    std::string bytes;
  };
  const unsigned char raw[] = {0x00, 0xFF, 0x10};
  // The ASN type name must be spelled exactly, as in ASN_OCTETSTRING: ASN_OCTET_STRING and lower
  // case are both rejected. The P suffix adds the two-byte header that KIND_ZQL_STRING strips on
  // decode, and U keeps UTF-8 bytes as they are. B takes raw bytes or their hex text. The integer
  // 258 (0x102) goes as its four bytes, big-endian.
  const Case cases[] = {
      {"TREE_MIB2.1.5.0", CZAMValue(42), "ASN_INTEGER", ZAM_OK, ASN_INTEGER, 42, ""},
      {".1.3.6.1.2.1.1.5.0", CZAMValue("-7", ZAM_TYPE_STRING), "ASN_INTEGER", ZAM_OK, ASN_INTEGER,
       static_cast<uint64_t>(-7), ""},
      {".1.3.6.1.2.1.1.5.0", CZAMValue(100), "ASN_TIMETICKS", ZAM_OK, ASN_TIMETICKS, 100, ""},
      {".1.3.6.1.2.1.1.5.0", CZAMValue(5), "ASN_COUNTER", ZAM_OK, ASN_COUNTER, 5, ""},
      {".1.3.6.1.2.1.1.5.0", CZAMValue("192.0.2.9", ZAM_TYPE_STRING), "ASN_IPADDRESS", ZAM_OK,
       ASN_IPADDRESS, 0, std::string("\xC0\x00\x02\x09", 4)},
      {".1.3.6.1.2.1.1.5.0", CZAMValue("Lab", ZAM_TYPE_STRING), "ASN_OCTETSTRING", ZAM_OK,
       ASN_OCTET_STRING, 0, "Lab"},
      {".1.3.6.1.2.1.1.5.0P", CZAMValue("Lab", ZAM_TYPE_STRING), "ASN_OCTETSTRING", ZAM_OK,
       ASN_OCTET_STRING, 0, "\x01\x15Lab"},
      {".1.3.6.1.2.1.1.5.0U", CZAMValue("\xC3\xA9", ZAM_TYPE_STRING), "ASN_OCTETSTRING", ZAM_OK,
       ASN_OCTET_STRING, 0, "\xC3\xA9"},
      {".1.3.6.1.2.1.1.5.0B", CZAMValue(raw, 3), "ASN_OCTETSTRING", ZAM_OK, ASN_OCTET_STRING, 0,
       std::string("\x00\xFF\x10", 3)},
      {".1.3.6.1.2.1.1.5.0B", CZAMValue("00FF10", ZAM_TYPE_STRING), "ASN_OCTETSTRING", ZAM_OK,
       ASN_OCTET_STRING, 0, std::string("\x00\xFF\x10", 3)},
      // A value of another type goes as its bytes.
      {".1.3.6.1.2.1.1.5.0", CZAMValue(258), "ASN_OCTETSTRING", ZAM_OK, ASN_OCTET_STRING, 0,
       std::string("\x00\x00\x01\x02", 4)},
      {".1.3.6.1.2.1.1.5.0", CZAMValue(true), "ASN_OCTETSTRING", ZAM_ERR_NOT_CONVERTIBLE, 0, 0,
       ""},
      {".1.3.6.1.2.1.1.5.0", CZAMValue(1), "ASN_OCTET_STRING", ZAM_ERR_BAD_ASN_TYPE, 0, 0, ""},
      {".1.3.6.1.2.1.1.5.0", CZAMValue(1), "asn_integer", ZAM_ERR_BAD_ASN_TYPE, 0, 0, ""},
      {".1.3.6.1.2.1.1.5.0", CZAMValue(true), "ASN_INTEGER", ZAM_ERR_NOT_CONVERTIBLE, 0, 0, ""},
      {".1.3.6.1.2.1.1.5.0", CZAMValue("1.2.3", ZAM_TYPE_STRING), "ASN_IPADDRESS",
       ZAM_ERR_BAD_VALUE, 0, 0, ""},
      {"not an oid", CZAMValue(1), "ASN_INTEGER", ZAM_ERR_BAD_VALUE, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.oid << " " << c.asn);
    CSnmpVarBindList list;
    EXPECT_EQ(c.result, EncodeVarBind(c.oid, c.value, c.asn, list));
    // A rejected encoding must append nothing, so a caller's list is never left with a half-built
    // varbind.
    if (c.result != ZAM_OK) {
      EXPECT_EQ(0, list.Length());
      continue;
    }
    ASSERT_EQ(1, list.Length());
    const auto& data = list.Get(0)->Data();
    EXPECT_EQ(c.type, data.type);
    // Number-only types are compared by their number and byte types by their bytes; no case checks
    // both.
    if (c.bytes.empty()) {
      EXPECT_EQ(c.number, data.number);
    } else {
      EXPECT_EQ(c.bytes, data.bytes);
    }
  }
  // Byte runs are cut at 1024.
  std::vector<unsigned char> big(3000, 0x41);
  // 3000 bytes go in and 1024 come out: a longer byte run is cut, not refused.
  CSnmpVarBindList list;
  ASSERT_EQ(ZAM_OK, EncodeVarBind(".1.3.6.1.2.1.1.5.0B", CZAMValue(big.data(), 3000),
                                  "ASN_OCTETSTRING", list));
  EXPECT_EQ(1024u, list.Get(0)->Data().bytes.size());
}

// --- gets --------------------------------------------------------------------------------

TEST(SnmpGet, AnswersDefaultsAndErrors) {
  // Row 2.0 holds four bytes that read as a float with the F suffix, row 3.0 only three, and row
  // 4.0 a negative integer. 9.0 is absent.
  SimulatedDevice sim(Row("1.0", "4|Lab printer") + Row("2.0", "4x|4048f5c3") +
                      Row("3.0", "4x|4048f5") + Row("4.0", "2|-3"));
  CZAMDeviceInst* dev = sim.Instance();
  ASSERT_NE(nullptr, dev);
  // The call's arguments, its code, and the texts left in results afterwards.
  struct Case {
    std::vector<Arg> args;
    ZAMResult result;
    Strings texts;
  };
  // A second argument is the default for an absent object. The call still reports ZAM_ERR_NO_SUCH,
  // but results hold the default (here 0), or an empty text when there is none. Missing arguments
  // leave results empty.
  const Case cases[] = {
      {{Oid("1.0").c_str()}, ZAM_OK, {"Lab printer"}},
      {{Oid("4.0").c_str()}, ZAM_OK, {"-3"}},
      {{Oid("2.0F").c_str()}, ZAM_OK, {"3.140000"}},
      {{Oid("9.0").c_str(), 0}, ZAM_ERR_NO_SUCH, {"0"}},
      {{Oid("9.0").c_str()}, ZAM_ERR_NO_SUCH, {""}},
      // A float of the wrong length is an error, not an empty success.
      {{Oid("3.0F").c_str()}, ZAM_ERR_BAD_ASN_TYPE, {}},
      {{}, ZAM_ERR_MISSING_ARGUMENT, {}},
      {{std::vector<CZAMValue>{}}, ZAM_ERR_MISSING_ARGUMENT, {}},
  };
  // The same cases run through every registered name of the plain get, lower case included, so
  // each alias must behave the same.
  for (const char* name : {"Snmp", "SnmpGet", "snmpget", "PortavoSnmpGet"}) {
    for (const Case& c : cases) {
      CZAMValueList results;
      // A stale value goes in first, so each case proves that the call replaces results rather
      // than appending to them.
      results.AddValue(CZAMValue("stale", ZAM_TYPE_STRING));
      EXPECT_EQ(c.result, Call(name, dev, results, c.args)) << name;
      EXPECT_EQ(c.texts, Texts(results)) << name;
    }
  }
}

TEST(SnmpGetMulti, OneRequestForAll) {
  // Row 3.0 holds hex bytes; they are read later through the B suffix on the other OID.
  SimulatedDevice sim(Row("1.0", "4|one") + Row("2.0", "4|two") + Row("3.0", "4x|00ff"));
  CZAMDeviceInst* dev = sim.Instance();
  CZAMValueList results;
  EXPECT_EQ(ZAM_OK, Call("SnmpGetMulti", dev, results, {Oid("1.0").c_str(), Oid("2.0").c_str()}));
  EXPECT_EQ((Strings{"one", "two"}), Texts(results));
  // Both OIDs must go out in a single request, not in one request each.
  ASSERT_EQ(1u, sim.Log().size());
  EXPECT_EQ(2u, sim.Log()[0].oids.size());
  // The kind of the last OID applies to every answer.
  EXPECT_EQ(ZAM_OK, Call("SnmpGetMulti", dev, results, {Oid("3.0").c_str(), Oid("2.0B").c_str()}));
  EXPECT_EQ((std::vector<ZAMValueType>{ZAM_TYPE_BINARY, ZAM_TYPE_BINARY}), Types(results));
  // One unknown OID: a single none value, and success.
  EXPECT_EQ(ZAM_OK, Call("SnmpGetMulti", dev, results, {Oid("1.0").c_str(), Oid("9.0").c_str()}));
  EXPECT_EQ((std::vector<ZAMValueType>{ZAM_TYPE_NONE}), Types(results));
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("SnmpGetMulti", dev, results, {}));
}

// The walk covers the parent, which is the given OID less its last arc, and starts at the given
// OID itself: starting from 20.1.2 yields only 12 and 13.
TEST(SnmpGetSubtree, WalksTheParentByComponents) {
  // .20.1.x is the subtree; .20.10.1 only shares its characters.
  SimulatedDevice sim(Row("20.1.1", "2|11") + Row("20.1.2", "2|12") + Row("20.1.3", "2|13") +
                      Row("20.10.1", "2|99") + Row("21.0", "2|5"));
  CZAMDeviceInst* dev = sim.Instance();
  CZAMValueList results;
  EXPECT_EQ(ZAM_OK, Call("SnmpGetSubtree", dev, results, {Oid("20.1.1").c_str()}));
  EXPECT_EQ((Strings{"11", "12", "13"}), Texts(results));
  EXPECT_EQ(ZAM_OK, Call("SnmpGetSubtree", dev, results, {Oid("20.1.2").c_str()}));
  EXPECT_EQ((Strings{"12", "13"}), Texts(results));
  // The last object of the device: the walk ends at the end of the tree.
  EXPECT_EQ(ZAM_OK, Call("SnmpGetSubtree", dev, results, {Oid("21.0").c_str()}));
  EXPECT_EQ((Strings{"5"}), Texts(results));
  // Nothing lies at or after 20.1.9 within .20.1, so the call reports no such object and results
  // are emptied.
  EXPECT_EQ(ZAM_ERR_NO_SUCH, Call("SnmpGetSubtree", dev, results, {Oid("20.1.9").c_str()}));
  EXPECT_EQ(0, results.Length());
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("SnmpGetSubtree", dev, results, {}));
}

TEST(SnmpOffSetGet, OneValuePerIndex) {
  // Indexes 1, 2 and 7 exist under 30; index 5 does not.
  SimulatedDevice sim(Row("30.1", "4|a") + Row("30.2", "4|b") + Row("30.7", "4|c"));
  CZAMDeviceInst* dev = sim.Instance();
  CZAMValueList results;
  std::vector<CZAMValue> indexes{CZAMValue(2), CZAMValue(5), CZAMValue(7), CZAMValue(1)};
  // Each index replaces the ? in turn. The answers keep the order of the indexes given, not the
  // device's order, and an absent row leaves a none value in its place so that positions still
  // match.
  EXPECT_EQ(ZAM_OK, Call("SnmpOffSetGet", dev, results, {indexes, Oid("30.?").c_str()}));
  EXPECT_EQ((Strings{"b", "", "c", "a"}), Texts(results));
  EXPECT_EQ((std::vector<ZAMValueType>{ZAM_TYPE_STRING, ZAM_TYPE_NONE, ZAM_TYPE_STRING,
                                       ZAM_TYPE_STRING}),
            Types(results));
  // Without the OID template the call fails.
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("SnmpOffSetGet", dev, results, {indexes}));
}

// A column of a table indexed by two components: rows 1.1, 1.2, 2.1, 3.5.
const std::string kIndexedTable = Row("40.1.1.1", "2|1") + Row("40.1.1.2", "2|1") +
                                  Row("40.1.2.1", "2|1") + Row("40.1.3.5", "2|1") +
                                  Row("40.2.1.1", "2|2") + Row("41.0", "2|0");

TEST(SnmpGetIndex, DistinctValuesOfOneComponent) {
  SimulatedDevice sim(kIndexedTable);
  CZAMDeviceInst* dev = sim.Instance();
  struct Case {
    std::string oid;
    int n;
    ZAMResult result;
    Strings texts;
  };
  // An n of 0 and an n of 40 are both refused as bad values. A prefix with no rows, such as
  // 40.1.9, is a success with nothing in results.
  const Case cases[] = {
      {Oid("40.1.1.1"), 2, ZAM_OK, {"1", "2", "3"}},
      {Oid("40.1.1.1"), 1, ZAM_OK, {"1", "2"}},
      {Oid("40.1.3.1"), 1, ZAM_OK, {"5"}},
      {Oid("40.1.9.1"), 1, ZAM_OK, {}},
      {Oid("40.1.1.1"), 0, ZAM_ERR_BAD_VALUE, {}},
      {Oid("40.1.1.1"), 40, ZAM_ERR_BAD_VALUE, {}},
  };
  for (const Case& c : cases) {
    CZAMValueList results;
    EXPECT_EQ(c.result, Call("SnmpGetIndex", dev, results, {c.oid.c_str(), c.n})) << c.oid;
    EXPECT_EQ(c.texts, Texts(results)) << c.oid << " " << c.n;
  }
  CZAMValueList results;
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("SnmpGetIndex", dev, results, {Oid("40.1.1.1").c_str()}));
}

TEST(SnmpTableHasIndex, AnswersTrueOrFalse) {
  SimulatedDevice sim(kIndexedTable);
  CZAMDeviceInst* dev = sim.Instance();
  struct Case {
    std::string oid;
    int n;
    const char* answer;
  };
  const Case cases[] = {
      {Oid("40.1.2.1"), 1, "ZAM_TRUE"},
      {Oid("40.1.3.9"), 1, "ZAM_TRUE"},
      {Oid("40.1.4.1"), 1, "ZAM_FALSE"},
      {Oid("40.1.1.1"), 2, "ZAM_TRUE"},
      {Oid("40.3.1.1"), 2, "ZAM_FALSE"},
      {Oid("40.1.1.1"), 0, "ZAM_TRUE"},
      {Oid("41.0"), 0, "ZAM_FALSE"},  // nothing after the last object
  };
  for (const Case& c : cases) {
    CZAMValueList results;
    EXPECT_EQ(ZAM_OK, Call("SnmpTableHasIndex", dev, results, {c.oid.c_str(), c.n}));
    EXPECT_EQ(Strings{c.answer}, Texts(results)) << c.oid << " " << c.n;
  }
  // No arguments and no device both still give success with a false answer, never an error.
  CZAMValueList results;
  EXPECT_EQ(ZAM_OK, Call("SnmpTableHasIndex", dev, results, {}));
  EXPECT_EQ(Strings{"ZAM_FALSE"}, Texts(results));
  // A failing session still answers.
  EXPECT_EQ(ZAM_OK, Call("SnmpTableHasIndex", nullptr, results, {Oid("40.1.2.1").c_str(), 1}));
  EXPECT_EQ(Strings{"ZAM_FALSE"}, Texts(results));
}

TEST(SnmpGetTable, RowsOfCells) {
  // Column 50 holds color names and column 51 numbers; only rows 1 and 2 of column 51 exist.
  SimulatedDevice sim(Row("50.1", "4|cyan") + Row("50.2", "4|magenta") + Row("50.3", "4|black") +
                      Row("51.1", "2|80") + Row("51.2", "2|20"));
  CZAMDeviceInst* dev = sim.Instance();
  std::vector<CZAMValue> rows{CZAMValue(1), CZAMValue(2)};
  CZAMValueList results;
  EXPECT_EQ(ZAM_OK, Call("SnmpGetTable", dev, results, {rows, "?", Oid("51.?").c_str()}));
  // Each row: its index, then one cell per column ("?" repeats the index).
  EXPECT_EQ((Strings{"2", "3", "1", "1", "80", "2", "2", "20"}), Texts(results));
  // The list opens with the row and column counts, 2 and 3 here, then gives the cells row by row.
  // GetTableValue counts rows and columns from zero, so row 1, column 2 is the 20 of index 2.
  unsigned long r = 0, c = 0;
  ASSERT_EQ(ZAM_OK, results.GetTableSize(r, c));
  EXPECT_EQ(2u, r);
  EXPECT_EQ(3u, c);
  CZAMValue cell;
  ASSERT_EQ(ZAM_OK, results.GetTableValue(1, 2, cell));
  EXPECT_EQ(20, cell.GetInteger());

  // A literal, a translated OID column and a missing cell; a cell whose
  // translation fails stays in its place as a none value.
  std::vector<CZAMValue> three{CZAMValue(1), CZAMValue(2), CZAMValue(3)};
  // Three rows and four columns, so the list opens with 3 and 4. Cells 50.1 and 50.2 go through
  // the colors translation to 3 and 4. In row 3, both the untranslatable 50.3 and the absent 51.3
  // are empty.
  EXPECT_EQ(ZAM_OK, Call("SnmpGetTable", dev, results,
                         {three, "?ink", (Oid("50.?") + ";colors").c_str(), Oid("51.?").c_str()}));
  EXPECT_EQ((Strings{"3", "4", "1", "ink", "3", "80", "2", "ink", "4", "20", "3", "ink", "", ""}),
            Texts(results));
  // A literal whose translation fails ends the walk with its code when no
  // OID column follows in the row.
  EXPECT_EQ(ZAM_ERR_NO_ENTRY,
            Call("SnmpGetTable", dev, results, {rows, Oid("51.?").c_str(), "?nosuch;colors"}));
  // The failure also discards every cell gathered so far.
  EXPECT_EQ(0, results.Length());
  // ... and is cleared by an OID column after it.
  EXPECT_EQ(ZAM_OK,
            Call("SnmpGetTable", dev, results, {rows, "?nosuch;colors", Oid("51.?").c_str()}));
  EXPECT_EQ((Strings{"2", "3", "1", "", "80", "2", "", "20"}), Texts(results));
  // One get per cell: two rows with two OID columns give four requests, and the index column adds
  // none.
  sim.ClearLog();
  EXPECT_EQ(ZAM_OK, Call("SnmpGetTable", dev, results, {rows, Oid("50.?").c_str(), Oid("51.?").c_str()}));
  EXPECT_EQ(4u, sim.Log().size());
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("SnmpGetTable", dev, results, {}));
}

TEST(SnmpExists, TrueFalseOrNone) {
  // One row exists, at 1.0; 2.0 is absent.
  SimulatedDevice sim(Row("1.0", "2|1"));
  CZAMDeviceInst* dev = sim.Instance();
  // Both registered names must answer alike.
  for (const char* name : {"SnmpExists", "PortavoSnmpExists"}) {
    CZAMValueList results;
    EXPECT_EQ(ZAM_OK, Call(name, dev, results, {Oid("1.0").c_str()}));
    EXPECT_EQ(Strings{"ZAM_TRUE"}, Texts(results));
    EXPECT_EQ(ZAM_OK, Call(name, dev, results, {Oid("2.0").c_str()}));
    EXPECT_EQ(Strings{"ZAM_FALSE"}, Texts(results));
  }
  // Short time-outs make the dropped request end quickly. The library-wide settings are restored
  // right after the call, before the result type is checked.
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(20, 20, 0, 0));
  zam::snmp::SimFaults faults;
  faults.dropEvery = 1;
  sim.Faults(faults);
  CZAMValueList results;
  // No answer: a none value, as a failure (what is stored stays).
  EXPECT_EQ(ZAM_ERR_STATUS, Call("SnmpExists", dev, results, {Oid("1.0").c_str()}));
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2));
  EXPECT_EQ((std::vector<ZAMValueType>{ZAM_TYPE_NONE}), Types(results));
}

TEST(GetSnmpStatus, TableOfStates) {
  struct Case {
    // The device status and printer status values that the case's recording holds at the two Host
    // Resources MIB objects, and the status text the function must answer.
    int device;
    int printer;
    const char* status;
  };
  // Unlisted combinations, such as device 6 or printer 0, give OTHER_ALERTS. Device 1, and devices
  // 3 and 5 with some printer values, give ASYNCH_STATUS_UNKNOWN.
  const Case cases[] = {
      {2, 3, "ASYNCH_ONLINE"},          {2, 4, "ASYNCH_PRINTING"},
      {2, 1, "ASYNCH_POWERSAVE_MODE"},  {2, 5, "ASYNCH_POWERSAVE_MODE"},
      {1, 3, "ASYNCH_STATUS_UNKNOWN"},  {3, 3, "WARNING_ALERTS"},
      {3, 1, "ASYNCH_STATUS_UNKNOWN"},  {4, 4, "ASYNCH_PRINTING_TEST_PAGE"},
      {4, 1, "OTHER_ALERTS"},           {5, 1, "CRITICAL_ALERTS"},
      {5, 5, "ASYNCH_WARMUP"},          {5, 3, "ASYNCH_STATUS_UNKNOWN"},
      {6, 3, "OTHER_ALERTS"},           {2, 0, "OTHER_ALERTS"},
      {0, 0, "OTHER_ALERTS"},
  };
  for (const Case& c : cases) {
    SimulatedDevice sim("1.3.6.1.2.1.25.3.2.1.5.1|2|" + std::to_string(c.device) +
                        "\n1.3.6.1.2.1.25.3.5.1.1.1|2|" + std::to_string(c.printer) + "\n");
    CZAMValueList results;
    EXPECT_EQ(ZAM_OK, Call("GetSnmpStatus", sim.Instance(), results, {}));
    EXPECT_EQ(Strings{c.status}, Texts(results)) << c.device << "/" << c.printer;
    // A fresh simulator per case means its log holds only this call's requests.
    ASSERT_EQ(1u, sim.Log().size());  // both in one request
  }
  // The device lacks the objects: the status is left to the card.
  SimulatedDevice lacking("");
  CZAMValueList results;
  EXPECT_EQ(ZAM_OK, Call("GetSnmpStatus", lacking.Instance(), results, {}));
  EXPECT_EQ(Strings{"STATUS_VIA_PORTAVO"}, Texts(results));
  // No answer at all.
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(20, 20, 0, 0));
  zam::snmp::SimFaults faults;
  faults.dropEvery = 1;
  lacking.Faults(faults);
  EXPECT_EQ(ZAM_OK, Call("GetSnmpStatus", lacking.Instance(), results, {}));
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2));
  EXPECT_EQ(Strings{"ASYNCH_COMM_ERROR"}, Texts(results));
}

TEST(SnmpLegacyDeviceModel, ModelCodes) {
  // Codes 4 and 6 must have no model entry; otherwise the two cases below that derive them would
  // not end in ZAM_ERR_NOT_FOUND.
  ASSERT_EQ(nullptr, zam::model::LookupLegacyModel(4));
  ASSERT_EQ(nullptr, zam::model::LookupLegacyModel(6));
  struct Case {
    std::string rows;
    ZAMResult result;
    Strings texts;
  };
  // The three enterprise objects the function reads; each prefix is followed by its value in a
  // case's recording.
  const std::string a = "1.3.6.1.4.1.11.2.4.3.8.3.2.0|2|";
  const std::string c = "1.3.6.1.4.1.11.2.4.3.8.3.3.0|2|";
  const std::string e = "1.3.6.1.4.1.11.2.4.3.8.3.5.0|2|";
  // When the first value is 0, the model comes from the second value alone, and a second value
  // with bit 16 set (0x10000 + 3624) names the same model as 3624. A first value of 2 also needs
  // the third object. Without it, or without the second object, the call fails with ZAM_ERR_STATUS
  // and results stay empty.
  const Case cases[] = {
      {a + "0\n" + c + "3624\n", ZAM_OK, {"Veltra Photo 7468"}},
      {a + "0\n" + c + std::to_string(0x10000 + 3624) + "\n", ZAM_OK, {"Veltra Photo 7468"}},
      {a + "0\n" + c + "1\n", ZAM_OK, {"Lumatek LP 107"}},
      {a + "2\n" + c + "1\n" + e + "1\n", ZAM_ERR_NOT_FOUND, {}},  // becomes 6
      {a + "2\n" + c + "1\n" + e + "0\n", ZAM_ERR_NOT_FOUND, {}},  // becomes 4
      {a + "2\n" + c + "1\n", ZAM_ERR_STATUS, {}},
      {a + "0\n", ZAM_ERR_STATUS, {}},
  };
  for (const Case& k : cases) {
    SimulatedDevice sim(k.rows);
    CZAMValueList results;
    EXPECT_EQ(k.result, Call("SnmpLegacyDeviceModel", sim.Instance(), results, {})) << k.rows;
    EXPECT_EQ(k.texts, Texts(results)) << k.rows;
  }
}

TEST(SnmpModifyOid, FirstPlaceholder) {
  // No device is needed, because the function only rewrites text.
  CZAMValueList results;
  // Only the first ? is replaced; the second one stays. An OID without a ? comes back unchanged,
  // and without the value the call fails.
  EXPECT_EQ(ZAM_OK, Call("SnmpModifyOid", nullptr, results, {"TREE_RES.?.1.?", 4}));
  EXPECT_EQ(Strings{"TREE_RES.4.1.?"}, Texts(results));
  EXPECT_EQ(ZAM_OK, Call("SnmpModifyOid", nullptr, results, {".1.3.6", 4}));
  EXPECT_EQ(Strings{".1.3.6"}, Texts(results));
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("SnmpModifyOid", nullptr, results, {".1.?"}));
}

// --- sets ---------------------------------------------------------------------------------

const std::string kSettable = Row("60.0", "4:writecache|value=old") +
                              Row("61.0", "2:writecache|value=0") + Row("62.0", "4|fixed") +
                              Row("63.0", "2:writecache|value=0") +
                              Row("64.0", "64:writecache|value=0.0.0.0");

// Builds a results list from the given values, in order, because the set functions take their
// input from results.
CZAMValueList Values(std::vector<CZAMValue> values) {
  CZAMValueList list;
  for (const CZAMValue& v : values) list.AddValue(v);
  return list;
}

TEST(SnmpSet, WritesTheFirstValueOfResults) {
  // The cases share one device and run in order, so a case that expects an unchanged line relies
  // on the line the case before it left.
  SimulatedDevice sim(kSettable);
  CZAMDeviceInst* dev = sim.Instance();
  struct Case {
    const char* name;
    std::vector<CZAMValue> results;
    std::vector<Arg> args;
    ZAMResult result;
    std::string line;  // the recording's line afterwards ("" not checked)
  };
  // The colors translation turns magenta into 4. Brown has no entry and writes nothing, which
  // leaves the 4. ZAM_ERR_BAD_ASN_TYPE on the Gauge also leaves the 7 in place.
  const Case cases[] = {
      {"SnmpSet", {CZAMValue("new", ZAM_TYPE_STRING)}, {Oid("60.0").c_str(), "ASN_OCTETSTRING"},
       ZAM_OK, "60.0|4:writecache|value=new"},
      {"PortavoSnmpSet", {CZAMValue("card", ZAM_TYPE_STRING)},
       {Oid("60.0").c_str(), "ASN_OCTETSTRING"}, ZAM_OK, "60.0|4:writecache|value=card"},
      {"SnmpSet", {CZAMValue("magenta", ZAM_TYPE_STRING)},
       {Oid("61.0").c_str(), "ASN_INTEGER", "colors"}, ZAM_OK, "61.0|2:writecache|value=4"},
      {"SnmpSet", {CZAMValue("brown", ZAM_TYPE_STRING)},
       {Oid("61.0").c_str(), "ASN_INTEGER", "colors"}, ZAM_ERR_NO_ENTRY,
       "61.0|2:writecache|value=4"},
      {"SnmpSet", {CZAMValue("broken", ZAM_TYPE_STRING)},
       {Oid("61.0").c_str(), "ASN_INTEGER", "colors"}, ZAM_ERR_NULL_DATA, ""},
      {"SnmpSet", {CZAMValue(7)}, {Oid("61.0").c_str(), "ASN_INTEGER"}, ZAM_OK,
       "61.0|2:writecache|value=7"},
      {"SnmpSet", {CZAMValue(7)}, {Oid("61.0").c_str(), "ASN_GAUGE"}, ZAM_ERR_BAD_ASN_TYPE,
       "61.0|2:writecache|value=7"},
      // Wrong type: badValue, refused.
      {"SnmpSet", {CZAMValue(8)}, {Oid("60.0").c_str(), "ASN_INTEGER"}, ZAM_ERR_SNMP_REFUSED,
       ""},
      // Read-only in SNMPv1: noSuchName.
      {"SnmpSet", {CZAMValue("x", ZAM_TYPE_STRING)}, {Oid("62.0").c_str(), "ASN_OCTETSTRING"},
       ZAM_ERR_NO_SUCH, ""},
      {"SnmpSet", {CZAMValue("192.0.2.77", ZAM_TYPE_STRING)},
       {Oid("64.0").c_str(), "ASN_IPADDRESS"}, ZAM_OK, "64.0|64:writecache|value=192.0.2.77"},
      {"SnmpSet", {CZAMValue()}, {Oid("60.0").c_str(), "ASN_OCTETSTRING"},
       ZAM_ERR_MISSING_ARGUMENT, ""},
      {"SnmpSet", {}, {Oid("60.0").c_str(), "ASN_OCTETSTRING"}, ZAM_ERR_MISSING_ARGUMENT, ""},
      {"SnmpSet", {CZAMValue(1)}, {Oid("60.0").c_str()}, ZAM_ERR_MISSING_ARGUMENT, ""},
  };
  for (const Case& c : cases) {
    // The trace is the expected line, which is empty where the line is not checked.
    SCOPED_TRACE(c.line);
    CZAMValueList results = Values(c.results);
    const Strings before = Texts(results);
    EXPECT_EQ(c.result, Call(c.name, dev, results, c.args));
    // Results are only the set's input: a set function never rewrites them, whether it succeeds or
    // not.
    EXPECT_EQ(before, Texts(results));  // a set leaves results alone
    // sim.Line looks up the recording's line by its OID, which is the part before the first |.
    if (!c.line.empty()) {
      EXPECT_EQ(std::string(kBase + 1) + "." + c.line,
                sim.Line(std::string(kBase + 1) + "." + c.line.substr(0, c.line.find('|'))));
    }
  }
}

// The names in results are translated through the tray bits table into bit numbers, and the bits
// are ORed into one integer: tray1 and tray4 give bits 0 and 3, that is 1 + 8 = 9.
TEST(SnmpSetCombo, BitsByName) {
  SimulatedDevice sim(kSettable);
  CZAMDeviceInst* dev = sim.Instance();
  struct Case {
    std::vector<CZAMValue> names;
    ZAMResult result;
    const char* written;
  };
  const Case cases[] = {
      {{CZAMValue("tray1", ZAM_TYPE_STRING), CZAMValue("tray4", ZAM_TYPE_STRING)}, ZAM_OK, "9"},
      {{CZAMValue("tray2", ZAM_TYPE_STRING)}, ZAM_OK, "2"},
      {{}, ZAM_OK, "0"},
      // An unknown name before the last only loses its bit.
      {{CZAMValue("nosuch", ZAM_TYPE_STRING), CZAMValue("tray4", ZAM_TYPE_STRING)}, ZAM_OK, "8"},
      // Bit numbers outside 0..31 add nothing.
      {{CZAMValue("tray40", ZAM_TYPE_STRING), CZAMValue("tray1", ZAM_TYPE_STRING)}, ZAM_OK, "1"},
      // The last name unknown: nothing is written.
      {{CZAMValue("tray1", ZAM_TYPE_STRING), CZAMValue("nosuch", ZAM_TYPE_STRING)},
       ZAM_ERR_NO_ENTRY, "1"},
  };
  // The cases share the device, so the last case's expected 1 is the value the case before it
  // wrote.
  for (const Case& c : cases) {
    CZAMValueList results = Values(c.names);
    EXPECT_EQ(c.result, Call("SnmpSetCombo", dev, results,
                             {Oid("63.0").c_str(), "ASN_INTEGER", "tray bits"}));
    EXPECT_EQ(std::string(kBase + 1) + ".63.0|2:writecache|value=" + c.written,
              sim.Line(std::string(kBase + 1) + ".63.0"));
  }
  // Without the translation table the call fails.
  CZAMValueList results;
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT,
            Call("SnmpSetCombo", dev, results, {Oid("63.0").c_str(), "ASN_INTEGER"}));
}

// Unlike SnmpSet, these take the value as the third argument. They answer in results whether the
// write went through, replacing anything already there.
TEST(SnmpSetValue, AnswersWhetherItWrote) {
  SimulatedDevice sim(kSettable);
  CZAMDeviceInst* dev = sim.Instance();
  struct Case {
    const char* name;
    std::vector<Arg> args;
    ZAMResult result;
    Strings texts;
  };
  // SnmpSetExists answers true for 60.0 even though an integer there is refused. It answers false,
  // with ZAM_ERR_NO_SUCH, only for the read-only 62.0. A missing value empties results.
  const Case cases[] = {
      {"SnmpSetValue", {Oid("61.0").c_str(), "ASN_INTEGER", 12}, ZAM_OK, {"ZAM_TRUE"}},
      {"SnmpSetValue", {Oid("60.0").c_str(), "ASN_INTEGER", 12}, ZAM_ERR_SNMP_REFUSED,
       {"ZAM_FALSE"}},
      {"SnmpSetExists", {Oid("60.0").c_str(), "ASN_INTEGER", 12}, ZAM_OK, {"ZAM_TRUE"}},
      {"SnmpSetExists", {Oid("62.0").c_str(), "ASN_OCTETSTRING", "x"}, ZAM_ERR_NO_SUCH,
       {"ZAM_FALSE"}},
      {"SnmpSetValue", {Oid("61.0").c_str(), "ASN_INTEGER", CZAMValue()},
       ZAM_ERR_MISSING_ARGUMENT, {}},
      {"SnmpSetExists", {Oid("61.0").c_str(), "ASN_INTEGER"}, ZAM_ERR_MISSING_ARGUMENT, {}},
  };
  for (const Case& c : cases) {
    CZAMValueList results;
    results.AddValue(CZAMValue("stale", ZAM_TYPE_STRING));
    EXPECT_EQ(c.result, Call(c.name, dev, results, c.args)) << c.name;
    EXPECT_EQ(c.texts, Texts(results)) << c.name;
  }
  // Only the first case wrote, so 61.0 holds 12.
  EXPECT_EQ(std::string(kBase + 1) + ".61.0|2:writecache|value=12",
            sim.Line(std::string(kBase + 1) + ".61.0"));
}

TEST(SnmpSetAll, OneValueToSeveralObjects) {
  // 65.0 is added to the writable rows so that one value can reach three integer objects.
  SimulatedDevice sim(kSettable + Row("65.0", "2:writecache|value=0"));
  CZAMDeviceInst* dev = sim.Instance();
  CZAMValueList results = Values({CZAMValue("cyan", ZAM_TYPE_STRING)});
  // 99.0 is absent. Its failure is skipped, the three other objects still get the translated cyan,
  // 3, and results keep the input.
  EXPECT_EQ(ZAM_OK, Call("SnmpSetAll", dev, results,
                         {"ASN_INTEGER", "colors", Oid("61.0").c_str(), Oid("63.0").c_str(),
                          Oid("99.0").c_str(), Oid("65.0").c_str()}));
  for (const char* tail : {".61.0", ".63.0", ".65.0"})
    EXPECT_EQ(std::string(kBase + 1) + tail + "|2:writecache|value=3",
              sim.Line(std::string(kBase + 1) + tail));
  EXPECT_EQ(Strings{"cyan"}, Texts(results));
  // "NONE" (any case): no translation. A refusal ends the loop at once.
  results = Values({CZAMValue(5)});
  EXPECT_EQ(ZAM_ERR_SNMP_REFUSED,
            Call("SnmpSetAll", dev, results,
                 {"ASN_INTEGER", "none", Oid("61.0").c_str(), Oid("60.0").c_str(), Oid("63.0").c_str()}));
  // 61.0 took the 5 before 60.0 refused it. 63.0 comes after the refusal, so it keeps the 3 from
  // the first call.
  EXPECT_EQ(std::string(kBase + 1) + ".61.0|2:writecache|value=5", sim.Line(std::string(kBase + 1) + ".61.0"));
  EXPECT_EQ(std::string(kBase + 1) + ".63.0|2:writecache|value=3", sim.Line(std::string(kBase + 1) + ".63.0"));
  // Nothing written: no OID, no value, a failed translation, every set lost.
  EXPECT_EQ(ZAM_ERR_SET_FAILED, Call("SnmpSetAll", dev, results, {"ASN_INTEGER", "NONE"}));
  CZAMValueList empty;
  EXPECT_EQ(ZAM_ERR_SET_FAILED,
            Call("SnmpSetAll", dev, empty, {"ASN_INTEGER", "NONE", Oid("61.0").c_str()}));
  results = Values({CZAMValue("brown", ZAM_TYPE_STRING)});
  EXPECT_EQ(ZAM_ERR_SET_FAILED,
            Call("SnmpSetAll", dev, results, {"ASN_INTEGER", "colors", Oid("61.0").c_str()}));
  // Short time-outs for the dropped sets; the defaults are restored before anything else is
  // checked.
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(20, 20, 0, 0));
  zam::snmp::SimFaults faults;
  faults.dropEvery = 1;
  sim.Faults(faults);
  results = Values({CZAMValue(1)});
  EXPECT_EQ(ZAM_ERR_SET_FAILED, Call("SnmpSetAll", dev, results,
                                     {"ASN_INTEGER", "NONE", Oid("61.0").c_str(), Oid("63.0").c_str()}));
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2));
}

// IpConfig with the library's own configurator: the three values land in the
// card's configuration objects.
TEST(IpConfig, WritesTheCardsConfiguration) {
  // Three writable card objects holding addresses, each starting at 0.0.0.0. Results give the
  // three values in the order of these objects.
  const std::string rows = "1.3.6.1.4.1.32473.1.1.1.0|64:writecache|value=0.0.0.0\n"
                           "1.3.6.1.4.1.32473.1.1.2.0|64:writecache|value=0.0.0.0\n"
                           "1.3.6.1.4.1.32473.1.1.3.0|64:writecache|value=0.0.0.0\n";
  SimulatedDevice sim(rows, 2);
  ASSERT_EQ(ZAM_OK, sim.Store("ZAM_DISPLAY_NAME", "LX-EAST"));
  CZAMDeviceInst* dev = sim.Instance();
  // Sets the session's two communities; the configurator must send with the second one.
  sim.Communities("public", "didevuvi");  // card level: names without suffix
  CZAMValueList results = Values({CZAMValue("127.0.0.20", ZAM_TYPE_STRING),
                                  CZAMValue("255.255.255.0", ZAM_TYPE_STRING),
                                  CZAMValue("127.0.0.1", ZAM_TYPE_STRING)});
  // All three values go in one set request, sent with that community, and the library then stores
  // the community as ZAM_IPX_SETCOMMUNITYNAME.
  EXPECT_EQ(ZAM_OK, Call("IpConfig", dev, results, {}));
  EXPECT_EQ("1.3.6.1.4.1.32473.1.1.1.0|64:writecache|value=127.0.0.20",
            sim.Line("1.3.6.1.4.1.32473.1.1.1.0"));
  EXPECT_EQ("1.3.6.1.4.1.32473.1.1.2.0|64:writecache|value=255.255.255.0",
            sim.Line("1.3.6.1.4.1.32473.1.1.2.0"));
  EXPECT_EQ("1.3.6.1.4.1.32473.1.1.3.0|64:writecache|value=127.0.0.1",
            sim.Line("1.3.6.1.4.1.32473.1.1.3.0"));
  auto log = sim.Log();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("didevuvi", log[0].community);
  std::string stored;
  EXPECT_TRUE(sim.Stored("ZAM_IPX_SETCOMMUNITYNAME", stored));
  EXPECT_EQ("didevuvi", stored);

  // Not an address: nothing sent, 57. Too few values: 39.
  results = Values({CZAMValue("127.0.0.20", ZAM_TYPE_STRING), CZAMValue("mask", ZAM_TYPE_STRING),
                    CZAMValue("127.0.0.1", ZAM_TYPE_STRING)});
  sim.ClearLog();
  EXPECT_EQ(ZAM_ERR_SET_FAILED, Call("IpConfig", dev, results, {}));
  EXPECT_TRUE(sim.Log().empty());
  results = Values({CZAMValue("127.0.0.20", ZAM_TYPE_STRING)});
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("IpConfig", dev, results, {}));
}

TEST(IpConfig, RefusedByACardWithoutTheObjects) {
  // The one row here is not writable, so the card refuses the set.
  SimulatedDevice sim("1.3.6.1.4.1.32473.1.1.1.0|64|0.0.0.0\n");
  ASSERT_EQ(ZAM_OK, sim.Store("ZAM_DISPLAY_NAME", "LX"));
  CZAMValueList results = Values({CZAMValue("127.0.0.20", ZAM_TYPE_STRING),
                                  CZAMValue("255.0.0.0", ZAM_TYPE_STRING),
                                  CZAMValue("127.0.0.1", ZAM_TYPE_STRING)});
  EXPECT_EQ(ZAM_ERR_SNMP_REFUSED, Call("IpConfig", sim.Instance(), results, {}));
  std::string stored;
  EXPECT_FALSE(sim.Stored("ZAM_IP_SETCOMMUNITYNAME", stored));
}

// Through the whole pipeline: an object read and written by the functions.
TEST(Pipeline, GetAndSetThroughModelFiles) {
  // TS_VALUE and TS_STATUS come from the library's model files. The recording holds the value's
  // object and the two status values 2 and 4, which GetSnmpStatus answers as ASYNCH_PRINTING.
  SimulatedDevice sim(Row("1.0", "4:writecache|value=first") +
                      "1.3.6.1.2.1.25.3.2.1.5.1|2|2\n1.3.6.1.2.1.25.3.5.1.1.1|2|4\n");
  CZAMBinding binding{CZAMObject("TS_VALUE")};
  EXPECT_EQ(ZAM_OK, sim.Device().Get(binding, nullptr));
  EXPECT_EQ(Strings{"first"}, Texts(binding.ValueList()));
  CZAMBinding status{CZAMObject("TS_STATUS")};
  EXPECT_EQ(ZAM_OK, sim.Device().Get(status, nullptr));
  EXPECT_EQ(Strings{"ASYNCH_PRINTING"}, Texts(status.ValueList()));
  CZAMBinding set(CZAMObject("TS_VALUE"), CZAMValue("second", ZAM_TYPE_STRING));
  // Writing and then reading again must show the new value through the same object.
  EXPECT_EQ(ZAM_OK, sim.Device().Set(set));
  EXPECT_EQ(ZAM_OK, sim.Device().Get(binding, nullptr));
  EXPECT_EQ(Strings{"second"}, Texts(binding.ValueList()));
}

TEST(Registration, TheGroupInItsOrder) {
  // The expected order of the table: 21 names, matching the counts checked below.
  const char* const names[] = {
      "Snmp", "SnmpGet", "PortavoSnmpGet", "SnmpOffSetGet", "SnmpGetIndex", "SnmpTableHasIndex",
      "SnmpGetTable", "SnmpExists", "PortavoSnmpExists", "SnmpGetMulti", "SnmpGetSubtree",
      "GetSnmpStatus", "SnmpSet", "SnmpSetCombo", "PortavoSnmpSet", "SnmpSetValue",
      "SnmpSetExists", "SnmpSetAll", "IpConfig", "SnmpModifyOid", "SnmpLegacyDeviceModel"};
  int i = 0;
  // The table ends at a row with a null name. ASSERT_LT stops the loop before it reads past the 21
  // expected names.
  for (const SnmpFunctionRow* row = kSnmpFunctions; row->name; ++row, ++i) {
    ASSERT_LT(i, 21);
    EXPECT_STREQ(names[i], row->name);
    const CZAMAccessFunctionEntry* entry = FindAccessFunction(row->name);
    ASSERT_NE(nullptr, entry) << row->name;
    EXPECT_EQ(row->function, entry->function) << row->name;
  }
  EXPECT_EQ(21, i);
  // Lookup also finds the upper-case SNMPGET, which resolves to the same function as Snmp.
  EXPECT_EQ(FindAccessFunction("Snmp")->function, FindAccessFunction("SNMPGET")->function);
}

}  // namespace

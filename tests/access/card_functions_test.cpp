// The print-server card set against the simulator's SNMP rows (and, for the
// connection table's fall-back and the web-port probe, the simulated card):
// what each function reads, what each write sends, and the edge cases of
// short records and refused writes.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "access/card_functions.h"
#include "access/card_support.h"
#include "frame/platform/snmp/ber.h"

using namespace cardtest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;

// Read and written by the protocol-stack functions as an INTEGER; each set request the stack tests
// record must name it, with a leading dot.
const std::string kStackOid = "1.3.6.1.4.1.11.2.4.3.7.9.0";
const std::string kRecordOid = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.7.3.2.4.0";  // index 2
// Accessory writes go here, not back to the record object; each accessory write that sends
// anything sends exactly one binding to it.
const std::string kWriteOid = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.7.3.2.2.0";
// The directory-service name spans two objects: the write test expects a 260-byte first half and a
// 256-byte second half, 516 bytes in all.
const std::string kNdsFirst = "1.3.6.1.4.1.11.2.4.3.10.10.1.0";
const std::string kNdsSecond = "1.3.6.1.4.1.11.2.4.3.10.10.2.0";
// The connection table spans two objects of whole 56-byte entries; a cut-off tail in the second is
// not read.
const std::string kIpxFirst = "1.3.6.1.4.1.11.2.4.3.10.12.1.0";
const std::string kIpxSecond = "1.3.6.1.4.1.11.2.4.3.10.12.2.0";

// Two lowercase digits per byte, high nibble first, so 0x4A gives "4a". Byte strings are compared
// through Hex so that a failure prints readably.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A recording row of bytes.
std::string Row(const std::string& oid, const std::string& bytes, bool writable = false) {
  // The writable form keeps the written value in its value= field, which is where the stack test
  // later finds "value=8" in the device's line.
  if (writable) return oid + "|4x:writecache|value=" + Hex(bytes) + "\n";
  return oid + "|4x|" + Hex(bytes) + "\n";
}

// One set binding as the simulated agent decoded it.
struct SentBinding {
  // Printed from the decoded OID, so it starts with a dot, as the tests expect.
  std::string oid;
  uint8_t type;
  // Integer bindings are checked through number (the stack writes), octet-string bindings through
  // bytes (the accessory and name writes).
  uint64_t number;
  std::string bytes;
};

// Records every set the device answers.
class SetRecorder {
 public:
  // The hook captures this, so the recorder has to stay alive as long as the device answers
  // requests. Only set requests are recorded, and the response is left as it is.
  explicit SetRecorder(SimulatedDevice& sim) {
    zam::snmp::SimFaults faults;
    faults.rewrite = [this](const zam::snmp::Message& request, zam::snmp::Message&) {
      if (request.pduType != zam::snmp::kPduSet) return;
      // The mutex guards sets_ between the hook and Sets().
      std::lock_guard<std::mutex> lock(m_);
      std::vector<SentBinding> set;
      for (const auto& vb : request.varbinds)
        set.push_back({zam::snmp::OidToText(vb.oid), vb.type, vb.number, vb.bytes});
      // One entry per set request, with its bindings in request order; tests tell "one request
      // with two bindings" apart from "two requests".
      sets_.push_back(set);
    };
    sim.Faults(faults);
  }
  // Returns a copy, so the caller can walk it without holding the lock.
  std::vector<std::vector<SentBinding>> Sets() {
    std::lock_guard<std::mutex> lock(m_);
    return sets_;
  }

 private:
  std::mutex m_;
  std::vector<std::vector<SentBinding>> sets_;
};

// Scale 0 drops the card functions' waits, such as SetProtocolStack's pause between writes. The
// wait test shows the scale is a percentage (10 turns 2 s into 200 ms), so TearDown's 100 restores
// the full wait.
class NoWaits : public ::testing::Test {
 protected:
  void SetUp() override { zam::access::SetCardWaitScale(0); }
  void TearDown() override { zam::access::SetCardWaitScale(100); }
};

// A 15-byte accessory record with byte 13 and byte 1 as given.
std::string Record(uint8_t mode, uint8_t byte13, size_t length = 15) {
  // Zero-filled; the length guards let short records be built, for example 13 bytes with no byte
  // 13 at all.
  std::string r(length, '\0');
  if (length > 1) r[1] = static_cast<char>(mode);
  if (length > 13) r[13] = static_cast<char>(byte13);
  return r;
}

// --- protocol stack ---------------------------------------------------------------

TEST(CardFunctions, GetProtocolStackReadsTheLowFiveBits) {
  struct Case {
    std::string row;
    ZAMResult expected;
    const char* name;
  };
  // The low five bits pick the name, so 10 and 42 give the same answer. 1 alone is AUTO, while
  // another odd value such as 9 (01001), or low bits of zero, is refused. A failure also empties
  // the list.
  const Case cases[] = {
      {kStackOid + "|2|10\n", ZAM_OK, "IPX_TCP"},
      {kStackOid + "|2|42\n", ZAM_OK, "IPX_TCP"},  // 101010: low bits 01010
      {kStackOid + "|2|1\n", ZAM_OK, "AUTO"},
      {kStackOid + "|2|30\n", ZAM_OK, "IPX_TCP_LLC_ATALK"},
      {kStackOid + "|2|9\n", ZAM_ERR_MISSING_ARGUMENT, ""},  // odd, not 1
      {kStackOid + "|2|32\n", ZAM_ERR_MISSING_ARGUMENT, ""},  // low bits 0
      {kStackOid + "|4|TCP\n", ZAM_ERR_STATUS, ""},          // not an INTEGER
      {"", ZAM_ERR_STATUS, ""},                               // no such object
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    SimulatedDevice sim(c.row);
    CZAMValueList results;
    // The stale "old" entry shows that success replaces the list and failure clears it.
    results.AddValue(CZAMValue("old", ZAM_TYPE_STRING));
    EXPECT_EQ(c.expected, Call("GetProtocolStack", sim.Instance(), results, {}));
    EXPECT_EQ(c.expected == ZAM_OK ? Strings{c.name} : Strings{}, Texts(results));
  }
}

TEST_F(NoWaits, SetProtocolStackWritesBothStacksFirstWhenOneGoes) {
  struct Case {
    int32_t current;
    const char* name;
    ZAMResult expected;
    std::vector<uint64_t> written;
  };
  // When a stack is dropped, the first write is the old bits OR the new ones: 8 to "ipx" (2)
  // writes 8|2 = 10, then 2. Names match in any case. An unchanged setting still writes once, and
  // an unknown name writes nothing.
  const Case cases[] = {
      // IPX_TCP to TCP: the intermediate value with both, then the final one.
      {10, "TCP", ZAM_OK, {10, 8}},
      {8, "ipx", ZAM_OK, {10, 2}},
      // Both stay on: one write, the bits above the low 16 kept.
      {0x1000A, "IPX_TCP_ATALK", ZAM_OK, {0x1001A}},
      {10, "IPX_TCP", ZAM_OK, {10}},
      {10, "TCP_IPX", ZAM_ERR_MISSING_ARGUMENT, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row starts at the current value, and the writecache form lets the sets land in it.
    SimulatedDevice sim(kStackOid + "|2:writecache|value=" + std::to_string(c.current) + "\n");
    CZAMDeviceInst* dev = sim.Instance();
    SetRecorder recorder(sim);
    CZAMValueList results;
    results.AddValue(CZAMValue(c.name, ZAM_TYPE_STRING));
    EXPECT_EQ(c.expected, Call("SetProtocolStack", dev, results, {}));
    std::vector<uint64_t> written;
    for (const auto& set : recorder.Sets()) {
      // Each write is its own set request with a single binding.
      ASSERT_EQ(1u, set.size());
      EXPECT_EQ("." + kStackOid, set[0].oid);
      written.push_back(set[0].number);
    }
    EXPECT_EQ(c.written, written);
    // Card level: the names carry no port suffix.
    for (const auto& r : sim.Log()) {
      if (r.pduType == zam::snmp::kPduSet) {
        EXPECT_EQ("didevuvi", r.community);
      }
    }
  }
}

TEST(CardFunctions, SetProtocolStackWaitsBetweenTheTwoWrites) {
  zam::access::SetCardWaitScale(10);  // 200 ms instead of 2 s
  SimulatedDevice sim(kStackOid + "|2:writecache|value=10\n");
  CZAMDeviceInst* dev = sim.Instance();
  CZAMValueList results;
  results.AddValue(CZAMValue("TCP", ZAM_TYPE_STRING));
  // Timed from before the call, so the elapsed time covers the wait between the intermediate 10
  // and the final 8.
  const int64_t start = zam::card::CardClockMs();
  EXPECT_EQ(ZAM_OK, Call("SetProtocolStack", dev, results, {}));
  EXPECT_GE(zam::card::CardClockMs() - start, 200);
  // EXPECT failures don't stop the test, so the scale is put back even when the timing check
  // fails, before the final row check.
  zam::access::SetCardWaitScale(100);
  EXPECT_NE(std::string::npos, sim.Line(kStackOid).find("value=8"));
}

// --- accessory record -----------------------------------------------------------------

TEST(CardFunctions, AccessoryReads) {
  struct Case {
    const char* function;
    std::string record;
    ZAMResult expected;
    Strings texts;
  };
  // Byte 1 holds the mailbox mode. Bits 2-5 of byte 13 hold the stapler count; the 0xC3 case shows
  // its other bits are ignored. Bits 6-7 hold the stacker offset (0x40 on, 0x80 or 0xC0 job
  // separator). The stapler-stacker offset reads bit 7 alone. A stapler record of 13 bytes fails
  // and clears the list, while the mode read of 13 bytes succeeds and leaves the list as it was.
  const Case cases[] = {
      {"GetMBMMode", Record(3, 0), ZAM_OK, {"HCO_MODE_COLLATOR"}},
      {"GetMBMMode", Record(9, 0), ZAM_ERR_STATUS, {"old"}},
      // 13 bytes or fewer: nothing said, the list untouched.
      {"GetMBMMode", Record(3, 0, 13), ZAM_OK, {"old"}},
      {"GetStaplerMode", Record(0, 6 << 2), ZAM_OK, {"STAPLER_SIX_STAPLES"}},
      {"GetStaplerMode", Record(0, (15 << 2) | 0xC3), ZAM_OK, {"STAPLER_NO_STAPLING"}},
      {"GetStaplerMode", Record(0, 4 << 2), ZAM_ERR_STATUS, {}},
      {"GetStaplerMode", Record(0, 6 << 2, 13), ZAM_ERR_STATUS, {}},
      {"GetStaplerMode", Record(0, 6 << 2, 14), ZAM_OK, {"STAPLER_SIX_STAPLES"}},
      {"GetStackerOffset", Record(0, 0x40), ZAM_OK, {"STACKER_OFFSET_ON"}},
      {"GetStackerOffset", Record(0, 0x80), ZAM_OK, {"STACKER_OFFSET_JOB_SEPARATOR"}},
      {"GetStackerOffset", Record(0, 0xC0), ZAM_OK, {"STACKER_OFFSET_JOB_SEPARATOR"}},
      {"GetStackerOffset", Record(0, 0x3F), ZAM_OK, {"STACKER_OFFSET_OFF"}},
      {"GetStaplerStackerOffset", Record(0, 0x80), ZAM_OK, {"STACKER_OFFSET_ON"}},
      {"GetStaplerStackerOffset", Record(0, 0x40), ZAM_OK, {"STACKER_OFFSET_OFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + Hex(c.record));
    SimulatedDevice sim(Row(kRecordOid, c.record));
    CZAMValueList results;
    results.AddValue(CZAMValue("old", ZAM_TYPE_STRING));
    // "2" is the index argument that selects the record object above.
    EXPECT_EQ(c.expected, Call(c.function, sim.Instance(), results, {"2"}));
    EXPECT_EQ(c.texts, Texts(results));
  }
  // No index: a missing argument.
  SimulatedDevice sim(Row(kRecordOid, Record(3, 0)));
  CZAMValueList results;
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("GetStaplerMode", sim.Instance(), results, {}));
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("GetMBMMode", sim.Instance(), results, {}));
}

TEST(CardFunctions, CheckValueOfTheAccessoryRecord) {
  struct Case {
    std::string record;  // 15 bytes
    uint8_t check;
  };
  const std::string ones(15, '\x01');
  std::string counting(15, '\0');
  // i * 17 gives 0x00, 0x11, 0x22 and so on, so every byte differs and each one affects the check.
  for (int i = 0; i < 15; ++i) counting[i] = static_cast<char>(i * 17);
  // Worked by hand from the rule: xor over five groups, +1, six bits.
  const Case cases[] = {
      {std::string(15, '\0'), 1},
      // Each group of 01 01 01 gives 0 ^ (16+0) ^ (4+0) ^ 1 = 21; four such
      // groups cancel, the last (without b2 AND 63) gives 16 ^ 4 = 20; + 1.
      {ones, 21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.check, zam::access::AccessoryCheckValue(
                           reinterpret_cast<const unsigned char*>(c.record.data())))
        << Hex(c.record);
  }
  // Byte 14's low six bits do not count (it is where the value goes).
  std::string a = counting, b = counting;
  // Only byte 14 differs, inside its low six bits, so the two check values must be equal.
  a[14] = static_cast<char>(0x00);
  b[14] = static_cast<char>(0x3F);
  EXPECT_EQ(zam::access::AccessoryCheckValue(reinterpret_cast<const unsigned char*>(a.data())),
            zam::access::AccessoryCheckValue(reinterpret_cast<const unsigned char*>(b.data())));
}

TEST_F(NoWaits, AccessoryWrites) {
  struct Case {
    const char* function;
    std::string record;
    const char* value;
    ZAMResult expected;
    std::string written;  // "" when nothing is written
  };
  // A write sends the whole record with byte 14 replaced by the check value computed over it.
  auto withCheck = [](std::string r) {
    r[14] = static_cast<char>(
        zam::access::AccessoryCheckValue(reinterpret_cast<const unsigned char*>(r.data())));
    return r;
  };
  // Each write below starts from this record, so it shows which bits a setter keeps.
  const std::string base = Record(2, 0xC3);  // offset 3, stapler 0, low bits 11
  // SetMBMMode sends a two-byte value rather than the record. The stapler setter replaces bits 2-5
  // of byte 13 (0xC3 | 2 << 2). The stacker setter forces bits 6-7 to 01 (0xC3 to 0x43). The
  // stapler-stacker setter sets or clears bit 7 only. The remaining cases are refused before any
  // set is sent.
  const Case cases[] = {
      {"SetMBMMode", base, "hco_mode_mailbox", ZAM_OK, std::string("\x01\x04", 2)},
      {"SetMBMMode", base, "HCO_MODE_NONE", ZAM_ERR_MISSING_ARGUMENT, ""},
      {"SetStaplerMode", base, "STAPLER_TWO_STAPLES", ZAM_OK, withCheck(Record(2, 0xC3 | (2 << 2)))},
      {"SetStaplerMode", base, "stapler_custom_stapling", ZAM_OK,
       withCheck(Record(2, 0xC3 | (14 << 2)))},
      {"SetStackerOffset", base, "STACKER_OFFSET_ON", ZAM_OK, withCheck(Record(2, 0x43))},
      {"SetStaplerStackerOffset", Record(2, 0x43), "STACKER_OFFSET_ON", ZAM_OK,
       withCheck(Record(2, 0xC3))},
      {"SetStaplerStackerOffset", base, "STACKER_OFFSET_OFF", ZAM_OK, withCheck(Record(2, 0x43))},
      {"SetStaplerStackerOffset", base, "STACKER_OFFSET_JOB_SEPARATOR", ZAM_ERR_MISSING_ARGUMENT,
       ""},
      // A 14-byte record goes back as 14 bytes (its check byte has no room).
      {"SetStaplerMode", Record(0, 0, 14), "STAPLER_ONE_STAPLE", ZAM_OK, Record(0, 1 << 2, 14)},
      {"SetStaplerMode", Record(0, 0, 13), "STAPLER_ONE_STAPLE", ZAM_ERR_STATUS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.value);
    // The write object starts as an empty writable octet string.
    SimulatedDevice sim(Row(kRecordOid, c.record) + Row(kWriteOid, "", true));
    CZAMDeviceInst* dev = sim.Instance();
    SetRecorder recorder(sim);
    CZAMValueList results;
    results.AddValue(CZAMValue(c.value, ZAM_TYPE_STRING));
    EXPECT_EQ(c.expected, Call(c.function, dev, results, {"2"}));
    const auto sets = recorder.Sets();
    // A refused value or a short record fails before any request, so not even a set is recorded.
    if (c.written.empty()) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    ASSERT_EQ(1u, sets.size());
    ASSERT_EQ(1u, sets[0].size());
    EXPECT_EQ("." + kWriteOid, sets[0][0].oid);
    EXPECT_EQ(Hex(c.written), Hex(sets[0][0].bytes));
  }
}

// A write the agent refuses is judged by reading the setting back; the
// comparison is exact.
TEST_F(NoWaits, RefusedAccessoryWritesAreReadBack) {
  struct Case {
    const char* function;
    std::string writeRow;
    const char* value;
    ZAMResult expected;
    Strings texts;
  };
  // An INTEGER at the write OID: an octet string is refused (badValue).
  const std::string refusing = kWriteOid + "|2:writecache|value=0\n";
  // Two staples in bits 2-5 and 0x40 in the offset bits: the state the read-backs report.
  const std::string record = Record(0, (2 << 2) | 0x40);  // two staples, offset on
  // Refused, but already two staples, so the call succeeds. The lowercase name fails the exact
  // comparison even though setters accept any case, and six staples fails the read-back. Either
  // way the list ends up holding the value read back.
  const Case cases[] = {
      {"SetStaplerMode", refusing, "STAPLER_TWO_STAPLES", ZAM_OK, {"STAPLER_TWO_STAPLES"}},
      {"SetStaplerMode", refusing, "stapler_two_staples", ZAM_ERR_SET_FAILED,
       {"STAPLER_TWO_STAPLES"}},
      {"SetStaplerMode", refusing, "STAPLER_SIX_STAPLES", ZAM_ERR_SET_FAILED,
       {"STAPLER_TWO_STAPLES"}},
      {"SetStackerOffset", refusing, "STACKER_OFFSET_ON", ZAM_OK, {"STACKER_OFFSET_ON"}},
      // No object to write (v1 noSuchName): the stapler functions say so.
      {"SetStaplerMode", "", "STAPLER_TWO_STAPLES", ZAM_ERR_NO_SUCH, {"STAPLER_TWO_STAPLES"}},
      {"SetStaplerStackerOffset", "", "STACKER_OFFSET_ON", ZAM_ERR_NO_SUCH, {"STACKER_OFFSET_ON"}},
      // The stacker offset reads back instead.
      {"SetStackerOffset", "", "STACKER_OFFSET_OFF", ZAM_ERR_SET_FAILED, {"STACKER_OFFSET_ON"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.value);
    SimulatedDevice sim(Row(kRecordOid, record) + c.writeRow);
    CZAMValueList results;
    results.AddValue(CZAMValue(c.value, ZAM_TYPE_STRING));
    EXPECT_EQ(c.expected, Call(c.function, sim.Instance(), results, {"2"}));
    // For ZAM_ERR_NO_SUCH the list's contents are not checked.
    if (c.expected != ZAM_ERR_NO_SUCH) {
      EXPECT_EQ(c.texts, Texts(results));
    }
  }
}

// --- directory-service print server ----------------------------------------------------

std::string NdsRecord(const std::u16string& text, uint32_t count) {
  // A four-byte little-endian count, then UTF-16LE code units, then a two-byte terminator. For
  // example, "CN=PS1.O=Lab" has 12 units, so the count is 12 * 2 + 2 = 26.
  std::string r(4, '\0');
  for (int i = 0; i < 4; ++i) r[i] = static_cast<char>(count >> (8 * i));
  for (char16_t u : text) {
    r += static_cast<char>(u & 0xFF);
    r += static_cast<char>(u >> 8);
  }
  r += std::string(2, '\0');
  return r;
}

TEST(CardFunctions, GetNDSPrintServer) {
  // 200 units give 4 + 400 + 2 = 406 bytes with count 402; the cases split them at 260 across the
  // two objects.
  const std::u16string longName(200, u'n');
  const std::string longRecord = NdsRecord(longName, 402);
  struct Case {
    const char* name;
    std::string rows;
    ZAMResult expected;
    Strings texts;
  };
  // A record of five bytes, or a first object over 260 bytes, reads as $UNCONFIGURED. U+00FC comes
  // back as UTF-8 C3 BC.
  const Case cases[] = {
      {"short name", Row(kNdsFirst, NdsRecord(u"CN=PS1.O=Lab", 26)), ZAM_OK, {"CN=PS1.O=Lab"}},
      {"non-ASCII name", Row(kNdsFirst, NdsRecord(u"Dr\u00fccker", 16)), ZAM_OK,
       {"Dr\xc3\xbc" "cker"}},
      {"five bytes", Row(kNdsFirst, std::string("\x02\x00\x00\x00\x41", 5)), ZAM_OK,
       {"$UNCONFIGURED"}},
      {"over 260 bytes", Row(kNdsFirst, std::string(261, 'a')), ZAM_OK, {"$UNCONFIGURED"}},
      {"over two objects",
       Row(kNdsFirst, longRecord.substr(0, 260)) + Row(kNdsSecond, longRecord.substr(260)),
       ZAM_OK,
       {std::string(200, 'n')}},
      // A length field beyond the record reads no further than the record.
      {"length field too large",
       Row(kNdsFirst, NdsRecord(std::u16string(128, u'x'), 0xFFFFFFFF).substr(0, 260)) +
           Row(kNdsSecond, std::string(300, 'y')),
       ZAM_OK,
       {}},  // checked below
      {"no object", "", ZAM_ERR_STATUS, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDevice sim(c.rows);
    CZAMValueList results;
    const ZAMResult r = Call("GetNDSPrintServer", sim.Instance(), results, {});
    EXPECT_EQ(c.expected, r);
    // The first object holds 4 + 256 bytes (128 'x'), and the second adds U+7979 pairs. After the
    // 128 x's, at most 42 three-byte characters fit (128 + 126 = 254).
    if (std::string(c.name) == "length field too large") {
      // 'yy' pairs are U+7979, three UTF-8 bytes each: cut to 256 bytes on a
      // character boundary.
      const Strings texts = Texts(results);
      ASSERT_EQ(1u, texts.size());
      EXPECT_LE(texts[0].size(), 256u);
      EXPECT_EQ(std::string(128, 'x'), texts[0].substr(0, 128));
      EXPECT_EQ(0u, (texts[0].size() - 128) % 3);
      continue;
    }
    EXPECT_EQ(c.texts, Texts(results));
  }
}

TEST(CardFunctions, SetNDSPrintServer) {
  struct Case {
    std::u16string name;
    ZAMResult expected;
  };
  // 255 units take 4 + 510 + 2 = 516 bytes, which just fits; 256 units need 518, so nothing is
  // sent.
  const Case cases[] = {
      {u"CN=PS1.O=Lab", ZAM_OK},
      {std::u16string(255, u'z'), ZAM_OK},
      // The name and its terminator no longer fit 516 bytes.
      {std::u16string(256, u'z'), ZAM_ERR_VALUE_TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    SimulatedDevice sim(Row(kNdsFirst, "", true) + Row(kNdsSecond, "", true));
    CZAMDeviceInst* dev = sim.Instance();
    // Caps set octet strings at 300 bytes, which both halves (260 and 256) stay under.
    sim.Sim().WithDevice(sim.Index(), [](zam::snmp::SimDevice& d) { d.maxSetOctets = 300; });
    SetRecorder recorder(sim);
    CZAMValueList results;
    std::string utf8(c.name.begin(), c.name.end());  // ASCII names only
    results.AddValue(CZAMValue(utf8.c_str(), ZAM_TYPE_STRING));
    EXPECT_EQ(c.expected, Call("SetNDSPrintServer", dev, results, {}));
    const auto sets = recorder.Sets();
    if (c.expected != ZAM_OK) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    ASSERT_EQ(1u, sets.size());
    ASSERT_EQ(2u, sets[0].size());
    EXPECT_EQ(260u, sets[0][0].bytes.size());
    EXPECT_EQ(256u, sets[0][1].bytes.size());
    // The count is the name's byte length with its terminator, and the record is zero-padded to
    // 516.
    std::string record = NdsRecord(c.name, static_cast<uint32_t>(c.name.size() * 2 + 2));
    record.resize(516, '\0');
    EXPECT_EQ(Hex(record), Hex(sets[0][0].bytes + sets[0][1].bytes));
    // And it reads back.
    CZAMValueList back;
    ASSERT_EQ(ZAM_OK, Call("GetNDSPrintServer", dev, back, {}));
    EXPECT_EQ(Strings{utf8}, Texts(back));
  }
  // An empty result list means there is no value to write.
  SimulatedDevice sim("");
  CZAMValueList empty;
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("SetNDSPrintServer", sim.Instance(), empty, {}));
}

// --- web port -------------------------------------------------------------------------

TEST(CardFunctions, DeviceHasHTTPSupport) {
  // One result list is reused; each call replaces its single boolean.
  SimulatedCard card;
  const int saved = zam::card::CardServicePort("http");
  CZAMValueList results;
  // Something listens: the card's diagnostics port stands in for a web server.
  zam::card::CardSetServicePort("http", card.Card().DiagPort(0));
  EXPECT_EQ(ZAM_OK, Call("DeviceHasHTTPSupport", card.Instance(), results, {}));
  EXPECT_EQ(Strings{"ZAM_TRUE"}, Texts(results));
  // Nothing listens.
  uint16_t closed = 0;
  {
    // The simulator is destroyed at the end of the block, leaving a port that nothing listens on.
    zam::cardsim::CCardSimulator gone;
    closed = gone.RcfgPort(gone.AddCard(0x7F000001, 0, 0));
  }
  zam::card::CardSetServicePort("http", closed);
  EXPECT_EQ(ZAM_OK, Call("DeviceHasHTTPSupport", card.Instance(), results, {}));
  EXPECT_EQ(Strings{"ZAM_FALSE"}, Texts(results));
  // Without a device: false, and success.
  EXPECT_EQ(ZAM_OK, Call("DeviceHasHTTPSupport", nullptr, results, {}));
  EXPECT_EQ(Strings{"ZAM_FALSE"}, Texts(results));
  zam::card::CardSetServicePort("http", saved);
}

// An address with no IPv4 part fails with its own code, and the list still reports false.
TEST(CardFunctions, DeviceHasHTTPSupportWithoutAnAddress) {
  SimulatedDevice sim("");
  sim.address.ip[0] = sim.address.ip[3] = 0;
  sim.address.kinds = UADDR_KIND_IPX;
  sim.Rebuild(1);
  CZAMValueList results;
  EXPECT_EQ(ZAM_ERR_NO_ADDRESS, Call("DeviceHasHTTPSupport", sim.Instance(), results, {}));
  EXPECT_EQ(Strings{"ZAM_FALSE"}, Texts(results));
}

// --- IPX server connection table -------------------------------------------------------

std::string IpxEntry(uint8_t mode, const std::string& name, uint8_t status, uint8_t ncp,
                     uint32_t nds) {
  // Each entry is 56 bytes: byte 0 mode, bytes 1-48 the name cut to 48, byte 49 status, byte 50
  // ncp, and bytes 52-55 a big-endian number. Byte 51 stays zero.
  std::string e(56, '\0');
  e[0] = static_cast<char>(mode);
  e.replace(1, std::min<size_t>(name.size(), 48), name.substr(0, 48));
  e[49] = static_cast<char>(status);
  e[50] = static_cast<char>(ncp);
  for (int i = 0; i < 4; ++i) e[52 + i] = static_cast<char>(nds >> (24 - 8 * i));
  return e;
}

TEST(CardFunctions, CardIpxServerConnectStatsOverSnmp) {
  // Three entries (168 bytes) in the first object: a named one, an unnamed one that the table
  // skips, and one whose 60-character name is cut to 48.
  const std::string first = IpxEntry(0, "FS-ONE", 2, 0x1F, 0x0000000A) + IpxEntry(0, "", 1, 0, 0) +
                            IpxEntry(1, std::string(60, 'L'), 7, 0, 0);
  // A cut-off second entry is not read.
  const std::string second = IpxEntry(0, "FS-TWO", 0, 0, 0) + std::string(30, 'x');
  SimulatedDevice sim(Row(kIpxFirst, first) + Row(kIpxSecond, second));
  CZAMValueList results;
  ASSERT_EQ(ZAM_OK, Call("CardIpxServerConnectStats", sim.Instance(), results, {}));
  // The test family has no translation sections.
  const Strings expected = {"3", "6",
                            "0", "$UNAVAILABLE", "FS-ONE", "$RCFG_CONN_STAT_002", "$UNAVAILABLE",
                            "$UNAVAILABLE",
                            "1", "$UNAVAILABLE", std::string(48, 'L'), "$RCFG_CONN_STAT_007",
                            "$UNAVAILABLE", "$UNAVAILABLE",
                            "2", "$UNAVAILABLE", "FS-TWO", "$RCFG_CONN_STAT_000", "$UNAVAILABLE",
                            "$UNAVAILABLE"};
  EXPECT_EQ(expected, Texts(results));
}

TEST(CardFunctions, CardIpxServerConnectStatsWithNoNamedServerIsEmpty) {
  SimulatedDevice sim(Row(kIpxFirst, IpxEntry(0, "", 1, 0, 0)) + Row(kIpxSecond, ""));
  CZAMValueList results;
  // No named server means not even the row and column counts; the stale entry is removed.
  results.AddValue(CZAMValue("old", ZAM_TYPE_STRING));
  EXPECT_EQ(ZAM_OK, Call("CardIpxServerConnectStats", sim.Instance(), results, {}));
  EXPECT_EQ(Strings{}, Texts(results));
}

TEST(CardFunctions, CardIpxServerConnectStatsFallsBackToTheChannel) {
  // No SNMP rows: the get fails and the card's connection reply is read.
  SimulatedCard card;
  // Only entries 0 and 4 are named, so two rows, numbered 0 and 1. status2 does not appear in the
  // output.
  card.Change([](CardState& s) {
    s.SetEntryName(0, "FS-HEAD");
    s.entries[0].status = 3;
    s.entries[0].status2 = 0x20;
    s.SetEntryName(4, "FS-FIVE");
    s.entries[4].status = 0;
    s.SetEntryName(9, "FS-NOT-READ");  // the second reply is not asked for
  });
  CZAMValueList results;
  ASSERT_EQ(ZAM_OK, Call("CardIpxServerConnectStats", card.Instance(), results, {}));
  const Strings expected = {"2", "6",
                            "0", "$UNAVAILABLE", "FS-HEAD", "$RCFG_CONN_STAT_003", "$UNAVAILABLE",
                            "$UNAVAILABLE",
                            "1", "$UNAVAILABLE", "FS-FIVE", "$RCFG_CONN_STAT_000", "$UNAVAILABLE",
                            "$UNAVAILABLE"};
  EXPECT_EQ(expected, Texts(results));
  // Only command "1" is sent, which is why the name in entry 9 is never read.
  EXPECT_EQ((std::vector<std::string>{"1"}), card.Commands());
  // A silent card: the channel's time-out.
  CardFaults silent;
  silent.silent = true;
  card.Faults(silent);
  // On the time-out the list is left empty.
  EXPECT_EQ(ZAM_ERR_TIMEOUT, Call("CardIpxServerConnectStats", card.Instance(), results, {}));
  EXPECT_EQ(Strings{}, Texts(results));
}

TEST(CardFunctions, WithoutADeviceInstance) {
  const char* reads[] = {"GetProtocolStack", "GetMBMMode", "GetStaplerMode", "GetStackerOffset",
                         "GetStaplerStackerOffset", "GetNDSPrintServer",
                         "CardIpxServerConnectStats"};
  const char* writes[] = {"SetProtocolStack", "SetMBMMode", "SetStaplerMode", "SetStackerOffset",
                          "SetStaplerStackerOffset", "SetNDSPrintServer"};
  for (const char* f : reads) {
    CZAMValueList results;
    EXPECT_EQ(ZAM_ERR_NO_GET_INSTANCE, Call(f, nullptr, results, {"1"})) << f;
  }
  // Each write gets a value, so its failure comes from the missing instance and not from a missing
  // argument.
  for (const char* f : writes) {
    CZAMValueList results;
    results.AddValue(CZAMValue("x", ZAM_TYPE_STRING));
    EXPECT_EQ(ZAM_ERR_NO_SET_INSTANCE, Call(f, nullptr, results, {"1"})) << f;
  }
}

}  // namespace

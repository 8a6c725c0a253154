// The object functions that reach the card over SNMP (IsConnected and the
// password writes), each against a small recording on the in-process
// simulator. What they do is checked by what the simulator received: the
// request kinds, the community names and the bytes of every set.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "access/object_functions.h"
#include "access/snmp_access_support.h"
#include "frame/platform/snmp/ber.h"

using namespace snmpaccesstest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;
using Bytes = std::string;

const char* const kStatusOid = ".1.3.6.1.4.1.11.2.3.9.1.1.2.1.0";
const char* const kPasswordOid = ".1.3.6.1.4.1.11.2.3.9.1.1.13.0";
const char* const kContactPasswordOid = ".1.3.6.1.4.1.11.2.3.9.4.2.1.3.8.3.1.1.0";
const char* const kContactSecurityOid = ".1.3.6.1.4.1.11.2.3.9.4.2.1.3.8.3.1.2.0";

// The card's writable fields, empty at first.
const std::string kCardFields = std::string(kPasswordOid + 1) + "|4:writecache|value=\n" +
                                std::string(kContactPasswordOid + 1) + "|4:writecache|value=\n" +
                                std::string(kContactSecurityOid + 1) + "|4:writecache|value=\n";

// One set request as the simulated agent decoded it.
struct SentSet {
  std::string community;
  std::string oid;
  Bytes bytes;
};

// Records every set the device answers, through the simulator's answer hook.
class SetRecorder {
 public:
  SetRecorder(SimulatedDevice& sim, zam::snmp::SimFaults faults = {}) {
    faults.rewrite = [this](const zam::snmp::Message& request, zam::snmp::Message&) {
      if (request.pduType != zam::snmp::kPduSet) return;
      std::lock_guard<std::mutex> lock(m_);
      for (const auto& vb : request.varbinds)
        sets_.push_back({request.community, zam::snmp::OidToText(vb.oid), vb.bytes});
    };
    sim.Faults(faults);
  }
  std::vector<SentSet> Sets() {
    std::lock_guard<std::mutex> lock(m_);
    return sets_;
  }

 private:
  std::mutex m_;
  std::vector<SentSet> sets_;
};

// The card of the password field: one community name for reads and writes,
// and a field that takes the 256 bytes of the clearing write.
void PasswordCard(SimulatedDevice& sim, const char* community) {
  sim.Communities(community, community);
  sim.Sim().WithDevice(sim.Index(), [](zam::snmp::SimDevice& d) { d.maxSetOctets = 256; });
}

CZAMValueList Values(const std::vector<CZAMValue>& values) {
  CZAMValueList list;
  for (const CZAMValue& v : values) list.AddValue(v);
  return list;
}

CZAMValue Text(const char* text) { return CZAMValue(text, ZAM_TYPE_STRING); }

// The requests of one kind in the device's log.
std::vector<zam::snmp::SimRequest> OfKind(const std::vector<zam::snmp::SimRequest>& log,
                                          uint8_t pduType) {
  std::vector<zam::snmp::SimRequest> out;
  for (const auto& r : log)
    if (r.pduType == pduType) out.push_back(r);
  return out;
}

// --- IsConnected ----------------------------------------------------------------------

TEST(IsConnected, AnyAnswerIsConnectedNoAnswerIsNot) {
  struct Case {
    const char* what;
    std::string rows;
    zam::snmp::SimFaults faults;
    int port;
    const char* community;  // of the one get sent
    const char* answer;
  };
  zam::snmp::SimFaults silent;
  silent.dropEvery = 1;
  zam::snmp::SimFaults genErr;
  genErr.errorStatus = 5;
  const Case cases[] = {
      {"status object present",
       std::string(kStatusOid + 1) + "|2|1\n",
       {},
       1,
       "public",
       "ZAM_TRUE"},
      // A missing object is still an answer from the agent.
      {"status object absent", "", {}, 1, "public", "ZAM_TRUE"},
      {"error status", "", genErr, 1, "public", "ZAM_TRUE"},
      {"port 3 names", "", {}, 3, "public.3", "ZAM_TRUE"},
      {"agent silent", "", silent, 1, "public", "ZAM_FALSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDevice sim(c.rows, c.port);
    CZAMDeviceInst* dev = sim.Instance();
    ASSERT_NE(nullptr, dev);
    sim.Faults(c.faults);
    CZAMValueList results = Values({Text("stale")});
    EXPECT_EQ(ZAM_OK, Call("IsConnected", dev, results, {}));
    EXPECT_EQ(Strings{c.answer}, Texts(results));
    EXPECT_EQ(std::vector<ZAMValueType>{ZAM_TYPE_BOOLEAN}, Types(results));
    const auto gets = OfKind(sim.Log(), zam::snmp::kPduGet);
    ASSERT_FALSE(gets.empty());
    for (const auto& get : gets) {
      EXPECT_EQ(c.community, get.community);
      ASSERT_EQ(1u, get.oids.size());
      EXPECT_EQ(kStatusOid, zam::snmp::OidToText(get.oids[0]));
    }
  }
}

TEST(IsConnected, UnusableAddressIsFalseWithTheSessionsCodeAndSendsNothing) {
  SimulatedDevice sim("", 1, /*loopbackIp=*/false);  // IP 0.0.0.0, no IPX
  CZAMDeviceInst* dev = sim.Instance();
  ASSERT_NE(nullptr, dev);
  CZAMValueList results;
  EXPECT_EQ(ZAM_ERR_STATUS, Call("IsConnected", dev, results, {}));
  EXPECT_EQ(Strings{"ZAM_FALSE"}, Texts(results));
  EXPECT_TRUE(sim.Log().empty());
}

// --- SetPortavoPassword ---------------------------------------------------------------

TEST(SetPortavoPassword, ClearsTheFieldThenWritesTheRecordWithTheReadCommunity) {
  struct Case {
    CZAMValue input;
    int port;
    const char* record;
    const char* community;
  };
  const Case cases[] = {
      {Text("secret"), 1, "SECRET=044;", "public"},
      {Text("MiXed9"), 1, "MIXED9=044;", "public"},
      // An empty password: no suffix, the field is left empty.
      {Text(""), 1, "", "public"},
      {CZAMValue(42), 1, "42=044;", "public"},
      {Text("port"), 2, "PORT=044;", "public.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    SimulatedDevice sim(kCardFields, c.port);
    PasswordCard(sim, c.community);
    CZAMDeviceInst* dev = sim.Instance();
    ASSERT_NE(nullptr, dev);
    SetRecorder recorder(sim);
    CZAMValueList results = Values({c.input, Text("second")});
    const Strings before = Texts(results);
    EXPECT_EQ(ZAM_OK, Call("SetPortavoPassword", dev, results, {}));
    Strings expected = before;
    expected.push_back("ZAM_TRUE");
    EXPECT_EQ(expected, Texts(results));  // the incoming values, then the answer

    const std::vector<SentSet> sets = recorder.Sets();
    ASSERT_EQ(2u, sets.size());
    EXPECT_EQ(Bytes(256, '\0'), sets[0].bytes);
    EXPECT_EQ(c.record, sets[1].bytes);
    for (const SentSet& set : sets) {
      EXPECT_EQ(kPasswordOid, set.oid);
      EXPECT_EQ(c.community, set.community);
    }
    // The record is what the card holds now.
    EXPECT_EQ(std::string(kPasswordOid + 1) + "|4:writecache|value=" + c.record,
              sim.Line(kPasswordOid + 1));
  }
}

TEST(SetPortavoPassword, FailuresAndMissingInput) {
  // The agent refuses the clearing write: no second write, the answer false.
  {
    SimulatedDevice sim(kCardFields);
    PasswordCard(sim, "public");
    CZAMDeviceInst* dev = sim.Instance();
    zam::snmp::SimFaults refuse;
    refuse.errorStatus = 3;  // badValue
    SetRecorder recorder(sim, refuse);
    CZAMValueList results = Values({Text("secret")});
    EXPECT_EQ(ZAM_OK, Call("SetPortavoPassword", dev, results, {}));
    EXPECT_EQ((Strings{"secret", "ZAM_FALSE"}), Texts(results));
    EXPECT_EQ(1u, recorder.Sets().size());
  }
  // A field of at most 255 bytes refuses the clearing write.
  {
    SimulatedDevice sim(kCardFields);
    sim.Communities("public", "public");
    CZAMDeviceInst* dev = sim.Instance();
    CZAMValueList results = Values({Text("secret")});
    EXPECT_EQ(ZAM_OK, Call("SetPortavoPassword", dev, results, {}));
    EXPECT_EQ((Strings{"secret", "ZAM_FALSE"}), Texts(results));
    EXPECT_EQ(1u, OfKind(sim.Log(), zam::snmp::kPduSet).size());
  }
  // A field the card does not have: the first write fails the same way.
  {
    SimulatedDevice sim("");
    PasswordCard(sim, "public");
    CZAMDeviceInst* dev = sim.Instance();
    CZAMValueList results = Values({Text("secret")});
    EXPECT_EQ(ZAM_OK, Call("SetPortavoPassword", dev, results, {}));
    EXPECT_EQ((Strings{"secret", "ZAM_FALSE"}), Texts(results));
    EXPECT_EQ(1u, OfKind(sim.Log(), zam::snmp::kPduSet).size());
  }
  // Nothing to write: 19, no answer added, nothing sent.
  {
    SimulatedDevice sim(kCardFields);
    CZAMDeviceInst* dev = sim.Instance();
    CZAMValueList results;
    EXPECT_EQ(ZAM_ERR_UNDEFINED, Call("SetPortavoPassword", dev, results, {}));
    EXPECT_EQ(0, results.Length());
    EXPECT_TRUE(OfKind(sim.Log(), zam::snmp::kPduSet).empty());
  }
  // No usable address: the session's code before anything is read or sent.
  {
    SimulatedDevice sim(kCardFields, 1, /*loopbackIp=*/false);
    CZAMDeviceInst* dev = sim.Instance();
    CZAMValueList results = Values({Text("secret")});
    EXPECT_EQ(ZAM_ERR_STATUS, Call("SetPortavoPassword", dev, results, {}));
    EXPECT_TRUE(sim.Log().empty());
  }
}

// --- the contact fields -----------------------------------------------------------------

// The 16 bytes of a contact field from its parts.
Bytes Field(std::initializer_list<std::pair<int, Bytes>> parts) {
  Bytes field(16, '\0');
  for (const auto& [at, bytes] : parts) field.replace(static_cast<size_t>(at), bytes.size(), bytes);
  return field;
}

TEST(SetQuilletContactPassword, TwoTextsInTwoEightByteFields) {
  struct Case {
    std::vector<CZAMValue> input;
    ZAMResult result;
    const char* answer;
    Bytes written;  // "" when nothing is sent
  };
  const Case cases[] = {
      {{Text("admin"), Text("pw")}, ZAM_OK, "ZAM_TRUE", Field({{0, "admin"}, {8, "pw"}})},
      // Eight characters fill a field; longer texts are cut after eight.
      {{Text("12345678"), Text("abcdefghijk")}, ZAM_OK, "ZAM_TRUE", "12345678abcdefgh"},
      {{Text(""), Text("")}, ZAM_OK, "ZAM_TRUE", Bytes(16, '\0')},
      {{Text("a"), Text("b"), Text("ignored")}, ZAM_OK, "ZAM_TRUE", Field({{0, "a"}, {8, "b"}})},
      {{Text("alone")}, ZAM_ERR_MISSING_ARGUMENT, "ZAM_FALSE", ""},
      {{}, ZAM_ERR_MISSING_ARGUMENT, "ZAM_FALSE", ""},
  };
  for (const Case& c : cases) {
    SimulatedDevice sim(kCardFields, 2);
    CZAMDeviceInst* dev = sim.Instance();
    ASSERT_NE(nullptr, dev);
    SetRecorder recorder(sim);
    CZAMValueList results = Values(c.input);
    EXPECT_EQ(c.result, Call("SetQuilletContactPassword", dev, results, {}));
    EXPECT_EQ(Strings{c.answer}, Texts(results));
    const std::vector<SentSet> sets = recorder.Sets();
    if (c.written.empty()) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(kContactPasswordOid, sets[0].oid);
    EXPECT_EQ("didevuvi.2", sets[0].community);  // the write community, port suffix
    EXPECT_EQ(c.written, sets[0].bytes);
    // The write community is recorded without the suffix the session added.
    std::string stored;
    EXPECT_TRUE(sim.Stored("ZAM_IP_SETCOMMUNITYNAME", stored));
    EXPECT_EQ("didevuvi", stored);
  }
}

TEST(SetQuilletContactAddressSecurity, NameLevelAndAddressInOneField) {
  struct Case {
    std::vector<CZAMValue> input;
    ZAMResult result;
    const char* answer;
    Bytes written;  // "" when nothing is sent
  };
  const Case cases[] = {
      {{Text("ops"), CZAMValue(7), Text("192.168.1.20")},
       ZAM_OK,
       "ZAM_TRUE",
       Field({{3, "\x07"}, {4, "ops"}, {12, "\xC0\xA8\x01\x14"}})},
      // Only the level's low 8 bits; a level given as text is read as a number.
      {{Text("n"), CZAMValue(0x1FF), Text("1.2.3.4")},
       ZAM_OK,
       "ZAM_TRUE",
       Field({{3, "\xFF"}, {4, "n"}, {12, "\x01\x02\x03\x04"}})},
      {{Text("n"), Text("2"), Text("1.2.3.4")},
       ZAM_OK,
       "ZAM_TRUE",
       Field({{3, "\x02"}, {4, "n"}, {12, "\x01\x02\x03\x04"}})},
      // A name of nine characters is cut after eight; missing address parts
      // are zero, parts after the fourth are ignored, each part's low 8 bits.
      {{Text("ninechars"), CZAMValue(1), Text("10.1")},
       ZAM_OK,
       "ZAM_TRUE",
       Field({{3, "\x01"}, {4, "ninechar"}, {12, Bytes("\x0A\x01\x00\x00", 4)}})},
      {{Text("x"), CZAMValue(1), Text("1.2.3.4.5")},
       ZAM_OK,
       "ZAM_TRUE",
       Field({{3, "\x01"}, {4, "x"}, {12, "\x01\x02\x03\x04"}})},
      {{Text("x"), CZAMValue(1), Text("256.257.0.1")},
       ZAM_OK,
       "ZAM_TRUE",
       Field({{3, "\x01"}, {4, "x"}, {12, Bytes("\x00\x01\x00\x01", 4)}})},
      // A level text that is no number reads as 0; a level without a number
      // at all is an error and nothing is written.
      {{Text("x"), Text("high"), Text("1.2.3.4")},
       ZAM_OK,
       "ZAM_TRUE",
       Field({{4, "x"}, {12, "\x01\x02\x03\x04"}})},
      {{Text("x"), CZAMValue(), Text("1.2.3.4")}, ZAM_ERR_NOT_CONVERTIBLE, "ZAM_FALSE", ""},
      {{Text("x"), CZAMValue(1)}, ZAM_ERR_MISSING_ARGUMENT, "ZAM_FALSE", ""},
      {{Text("x")}, ZAM_ERR_MISSING_ARGUMENT, "ZAM_FALSE", ""},
  };
  for (const Case& c : cases) {
    SimulatedDevice sim(kCardFields);
    CZAMDeviceInst* dev = sim.Instance();
    ASSERT_NE(nullptr, dev);
    SetRecorder recorder(sim);
    CZAMValueList results = Values(c.input);
    EXPECT_EQ(c.result, Call("SetQuilletContactAddressSecurity", dev, results, {}));
    EXPECT_EQ(Strings{c.answer}, Texts(results));
    const std::vector<SentSet> sets = recorder.Sets();
    if (c.written.empty()) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(kContactSecurityOid, sets[0].oid);
    EXPECT_EQ("didevuvi", sets[0].community);
    EXPECT_EQ(c.written, sets[0].bytes);
  }
}

TEST(IsQuilletPasswordSet, ProbesWithTwoEmptyTexts) {
  struct Case {
    const char* what;
    int errorStatus;
    int dropEvery;
    ZAMResult result;
    Strings answer;
  };
  const Case cases[] = {
      {"accepted: no password", 0, 0, ZAM_OK, {"ZAM_FALSE"}},
      {"refused: a password guards it", 3, 0, ZAM_OK, {"ZAM_TRUE"}},
      {"refused as not writable", 17, 0, ZAM_OK, {"ZAM_TRUE"}},
      {"agent failure", 5, 0, ZAM_ERR_STATUS, {"ZAM_FALSE"}},
      {"no answer", 0, 1, ZAM_ERR_STATUS, {"ZAM_FALSE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDevice sim(kCardFields);
    CZAMDeviceInst* dev = sim.Instance();
    ASSERT_NE(nullptr, dev);
    zam::snmp::SimFaults faults;
    faults.errorStatus = c.errorStatus;
    faults.dropEvery = c.dropEvery;
    SetRecorder recorder(sim, faults);
    CZAMValueList results = Values({Text("left over")});
    EXPECT_EQ(c.result, Call("IsQuilletPasswordSet", dev, results, {}));
    EXPECT_EQ(c.answer, Texts(results));
    const auto sets = OfKind(sim.Log(), zam::snmp::kPduSet);
    ASSERT_FALSE(sets.empty());
    for (const auto& set : sets) {
      ASSERT_EQ(1u, set.oids.size());
      EXPECT_EQ(kContactPasswordOid, zam::snmp::OidToText(set.oids[0]));
    }
    for (const SentSet& set : recorder.Sets()) EXPECT_EQ(Bytes(16, '\0'), set.bytes);
  }
}

// --- set expressions and calls without a device ------------------------------------------

TEST(PasswordFunctions, ASetExpressionWritesTheBindingsNewValue) {
  SimulatedDevice sim(kCardFields);
  PasswordCard(sim, "public");
  CZAMBinding binding(CZAMObject("TS_PASSWORD"), Text("open sesame"));
  EXPECT_EQ(ZAM_OK, sim.Device().Set(binding));
  EXPECT_EQ(std::string(kPasswordOid + 1) + "|4:writecache|value=OPEN SESAME=044;",
            sim.Line(kPasswordOid + 1));
}

TEST(PasswordFunctions, WithoutADeviceTheyFailAndSendNothing) {
  struct Case {
    const char* name;
    ZAMResult result;
  };
  const Case cases[] = {
      {"IsConnected", ZAM_ERR_NO_GET_INSTANCE},
      {"SetPortavoPassword", ZAM_ERR_NO_SET_INSTANCE},
      {"SetQuilletContactPassword", ZAM_ERR_NO_SET_INSTANCE},
      {"SetQuilletContactAddressSecurity", ZAM_ERR_NO_SET_INSTANCE},
      {"IsQuilletPasswordSet", ZAM_ERR_NO_SET_INSTANCE},
  };
  for (const Case& c : cases) {
    CZAMValueList results = Values({Text("a"), Text("b"), Text("1.2.3.4")});
    EXPECT_EQ(c.result, Call(c.name, nullptr, results, {})) << c.name;
  }
}

}  // namespace

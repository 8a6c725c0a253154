// The device simulator: recording lines, several devices at once, writes
// surviving in the recording's text form, get-bulk answers (their rounds, the
// end of the recording, the cut to the largest message) and the faults on
// them, and the requests that are not answered.
#include <gtest/gtest.h>

#include <climits>

#include "snmp/snmp_test_util.h"

using namespace zam::snmp;

// Each row feeds one recording line to ParseSnmprecLine; rows that parse must give the listed
// type, number, bytes and writable flag, and rows that fail are checked only for the failure. The
// rows pin the edges: an integer must fit 32-bit signed (-2147483648 passes, 2147483648 fails),
// hex text needs whole pairs of hex digits ("0" and "zz" fail), timeticks stops at 4294967295, and
// a trailing carriage return is dropped.
TEST(Snmprec, LinesTable) {
  // number holds a negative integer as its two's-complement uint64, so -2147483648 is compared as
  // that bit pattern; bytes is empty for the numeric types.
  struct Case { const char* line; bool ok; uint8_t type; uint64_t number; std::string bytes; bool writable; };
  const Case cases[] = {
      {"1.3.6.1.2.1.1.7.0|2|72", true, kTagInteger, 72, "", false},
      {"1.3.6.1.2.1.1.7.0|2|-2147483648", true, kTagInteger, static_cast<uint64_t>(INT64_C(-2147483648)), "", false},
      {"1.3.6.1.2.1.1.7.0|2|2147483648", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.1.0|4|hello | world", true, kTagOctetString, 0, "hello | world", false},
      {"1.3.6.1.2.1.1.1.0|4|", true, kTagOctetString, 0, "", false},
      {"1.3.6.1.2.1.1.1.0|4x|00ff41", true, kTagOctetString, 0, std::string("\x00\xff\x41", 3), false},
      {"1.3.6.1.2.1.1.1.0|4x|0", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.1.0|4x|zz", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.4.0|4:writecache|value=ops", true, kTagOctetString, 0, "ops", true},
      {"1.3.6.1.2.1.1.4.0|4:writecache|ops", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.4.0|4:numeric|value=1", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.3.0|67|4294967295", true, kTagTimeTicks, 4294967295u, "", false},
      {"1.3.6.1.2.1.1.3.0|67|4294967296", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.3.0|65|-1", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.3.0|70|18446744073709551615", true, kTagCounter64, UINT64_MAX, "", false},
      {"1.3.6.1.2.1.4.20.1.1.1|64|192.0.2.1", true, kTagIpAddress, 0, std::string("\xC0\x00\x02\x01", 4), false},
      {"1.3.6.1.2.1.4.20.1.1.1|64x|c0000201", true, kTagIpAddress, 0, std::string("\xC0\x00\x02\x01", 4), false},
      {"1.3.6.1.2.1.4.20.1.1.1|64|192.0.2", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.32473", true, kTagOid, 0, "", false},
      {"1.3.6.1.2.1.1.2.0|6|junk", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.8.0|5|", true, kTagNull, 0, "", false},
      {"1.3.6.1.2.1.1.8.0|99|1", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.8.0|2", false, 0, 0, "", false},
      {"not.an.oid|2|1", false, 0, 0, "", false},
      {"1.3.6.1.2.1.1.7.0|2|72\r", true, kTagInteger, 72, "", false},
  };
  for (const auto& c : cases) {
    SimObject o;
    // ASSERT rather than EXPECT: when the parse result is wrong, the fields of o mean nothing, so
    // the test stops there.
    ASSERT_EQ(ParseSnmprecLine(c.line, o), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(o.value.type, c.type) << c.line;
    EXPECT_EQ(o.value.number, c.number) << c.line;
    EXPECT_EQ(o.value.bytes, c.bytes) << c.line;
    EXPECT_EQ(o.writable, c.writable) << c.line;
  }
}

TEST(Snmprec, BadLineIsNamedAndLoadingStops) {
  SimDevice d;
  std::string error;
  EXPECT_FALSE(d.LoadText("# comment\n\n1.3.6.1.2.1.1.7.0|2|72\n1.3.6.1.2.1.1.8.0|2|x\n", &error));
  // rfind with position 0 only matches at the start, so this checks that the error begins with the
  // line number.
  EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;
  EXPECT_EQ(d.Size(), 1u);
  EXPECT_FALSE(d.LoadFile("/nonexistent/file.snmprec", &error));
}

// A loaded recording written out with ToText and loaded again must give the same text, and the
// writecache flag must survive the trip as writable.
TEST(Snmprec, ShippedRecordingLoadsAndSurvivesItsTextForm) {
  auto d = zamtest::PrinterDevice();
  // Pinned to the shipped printer recording: adding or removing a line there changes this count.
  EXPECT_EQ(d->Size(), 84u);
  SimDevice again;
  std::string error;
  ASSERT_TRUE(again.LoadText(d->ToText(), &error)) << error;
  EXPECT_EQ(again.ToText(), d->ToText());
  Oid contact;
  ASSERT_TRUE(ParseOid("1.3.6.1.2.1.1.4.0", contact));
  ASSERT_NE(again.Find(contact), nullptr);
  EXPECT_TRUE(again.Find(contact)->writable);
}

TEST(SnmpSimulator, ServesSeveralDevicesOnLoopbackAddressesAndPorts) {
  CSnmpSimulator sim;
  auto named = [](const char* name) {
    auto d = std::make_unique<SimDevice>();
    EXPECT_TRUE(d->LoadText(std::string("1.3.6.1.2.1.1.5.0|4:writecache|value=") + name + "\n",
                            nullptr));
    return d;
  };
  // Port 0 lets the simulator choose a port; Port(a) reads back the chosen one so the second
  // device can share it.
  int a = sim.AddDevice(named("first"), 0x7F000001, 0);
  ASSERT_GE(a, 0);
  // A second device on the same port at another loopback address.
  int b = sim.AddDevice(named("second"), 0x7F000002, sim.Port(a));
  ASSERT_GE(b, 0);
  // Same address as the first device but its own port, since port 0 is asked for again.
  int c = sim.AddDevice(named("third"), 0x7F000001, 0);
  ASSERT_GE(c, 0);
  // The same address and port as the first device is refused with -1, and no device is added.
  EXPECT_EQ(sim.AddDevice(named("clash"), 0x7F000001, sim.Port(a)), -1) << "port in use";
  ASSERT_TRUE(sim.Start());
  // Devices can only be added before Start; afterwards AddDevice returns -1.
  EXPECT_EQ(sim.AddDevice(named("late"), 0x7F000001, 0), -1) << "no devices while serving";
  struct Target { const char* address; int index; const char* name; };
  const Target targets[] = {{"127.0.0.1", a, "first"}, {"127.0.0.2", b, "second"},
                            {"127.0.0.1", c, "third"}};
  for (const auto& t : targets) {
    // The arguments follow the order PrinterSim::Client uses: address, read and write communities,
    // a time-out, a retry count, version and port.
    CSnmpClient client(t.address, "public", "private", 200, 1, 0, sim.Port(t.index));
    CSnmpVarBindList l;
    l.Add(CSnmpVarBind(".1.3.6.1.2.1.1.5.0"));
    ASSERT_EQ(client.Get(l), SNMP_OK) << t.name;
    EXPECT_STREQ(l.Get(0)->GetString(), t.name);
    // Request counts are kept per device, so each device has seen exactly the one get sent to it.
    EXPECT_EQ(sim.Requests(t.index), 1u) << t.name;
  }
  // A write shows in the device's recording text.
  CSnmpClient client("127.0.0.2", "public", "private", 200, 1, 0, sim.Port(b));
  CSnmpVarBindList set;
  set.Add(CSnmpVarBind(".1.3.6.1.2.1.1.5.0", ASN_OCTET_STRING, "changed"));
  ASSERT_EQ(client.Set(set, 1), SNMP_OK);
  std::string text;
  // The device was moved into the simulator, so its text is read through WithDevice, which hands
  // the callback the device at that index.
  sim.WithDevice(b, [&](SimDevice& d) { text = d.ToText(); });
  // The set replaced the value and kept the writecache tag, so the written value would load again
  // as writable.
  EXPECT_EQ(text, "1.3.6.1.2.1.1.5.0|4:writecache|value=changed\n");
}

// ---------------------------------------------------------------------------
// Get-bulk
// ---------------------------------------------------------------------------

namespace {

// Two scalars and a table of two columns and two rows.
const char* kSmallRecording =
    "1.3.6.1.2.1.1.1.0|4|descr\n"
    "1.3.6.1.2.1.1.3.0|67|100\n"
    "1.3.6.1.2.1.2.2.1.2.1|4|eth0\n"
    "1.3.6.1.2.1.2.2.1.2.2|4|eth1\n"
    "1.3.6.1.2.1.2.2.1.5.1|66|1000\n"
    "1.3.6.1.2.1.2.2.1.5.2|66|2000\n";

// A get-bulk carries non-repeaters in the error-status field and max-repetitions in the
// error-index field, so the two counts are stored there. The fixed request id 4242 lets the
// answers be matched to the request.
Message BulkRequest(int32_t nonRepeaters, int32_t maxRepetitions,
                    const std::vector<const char*>& oids, int32_t version = kVersion2c) {
  Message m;
  m.version = version;
  m.community = "public";
  m.pduType = kPduGetBulk;
  m.requestId = 4242;
  m.errorStatus = nonRepeaters;
  m.errorIndex = maxRepetitions;
  for (const char* o : oids) {
    VarBindData vb;
    EXPECT_TRUE(ParseOid(o, vb.oid)) << o;
    m.varbinds.push_back(vb);
  }
  return m;
}

// "oid" for a recorded object (whose value must be the recorded one), and
// "oid END" for endOfMibView; OIDs relative to mib-2 (1.3.6.1.2.1).
std::vector<std::string> Render(const SimDevice& d, const Message& reply) {
  std::vector<std::string> out;
  for (const auto& vb : reply.varbinds) {
    std::string name = OidToText(vb.oid);
    const std::string mib2 = ".1.3.6.1.2.1.";
    // Only the mib-2 prefix is stripped, so an OID outside it keeps its leading dot, as in
    // ".1.3.6.1.9 END".
    if (name.rfind(mib2, 0) == 0) name = name.substr(mib2.size());
    if (vb.type == kTagEndOfMibView) {
      out.push_back(name + " END");
      continue;
    }
    // A binding that is neither endOfMibView nor in the recording is shown as "NOT RECORDED", so
    // it cannot match any expected name.
    const SimObject* o = d.Find(vb.oid);
    if (!o) {
      out.push_back(name + " NOT RECORDED");
      continue;
    }
    // Each value is checked against the recording here, so the cases only need to list names.
    EXPECT_EQ(vb.type, o->value.type) << name;
    EXPECT_EQ(vb.number, o->value.number) << name;
    EXPECT_EQ(vb.bytes, o->value.bytes) << name;
    out.push_back(name);
  }
  return out;
}

std::unique_ptr<SimDevice> SmallDevice() {
  auto d = std::make_unique<SimDevice>();
  std::string error;
  EXPECT_TRUE(d->LoadText(kSmallRecording, &error)) << error;
  return d;
}

}  // namespace

// Worked case "non-repeaters first": 1 non-repeater and 2 repetitions over three OIDs. The first
// OID gives its successor 1.1.0. Then each round gives the next object after each of the two
// columns: 2.2.1.2.1 and 2.2.1.5.1, then 2.2.1.2.2 and 2.2.1.5.2. A non-repeater count above the
// binding count makes every binding a non-repeater.
TEST(SimBulk, AnswerTable) {
  struct Case {
    const char* what;
    int32_t nonRepeaters, maxRepetitions;
    std::vector<const char*> oids;
    std::vector<std::string> expected;
  };
  // In "one column ends" the column started at 2.2.1.5.1 reaches 2.2.1.5.2 in round 1. It then
  // gives "2.2.1.5.2 END" in each later round while the other column walks on. With INT32_MAX
  // repetitions and one column, the answer stops after its first END.
  const Case cases[] = {
      {"one column walked", 0, 3, {"1.3.6.1.2.1.2.2.1.2"},
       {"2.2.1.2.1", "2.2.1.2.2", "2.2.1.5.1"}},
      {"non-repeaters first, then the rounds interleaved", 1, 2,
       {"1.3.6.1.2.1.1.1", "1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.5"},
       {"1.1.0", "2.2.1.2.1", "2.2.1.5.1", "2.2.1.2.2", "2.2.1.5.2"}},
      {"non-repeaters larger than the binding count", 5, 10,
       {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.2.2.1.2.1"}, {"1.3.0", "2.2.1.2.2"}},
      {"max-repetitions 0 leaves only the non-repeaters", 1, 0,
       {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.2.2.1.2"}, {"1.3.0"}},
      {"max-repetitions 0 and no non-repeaters", 0, 0, {"1.3.6.1.2.1.1"}, {}},
      {"negative counts are taken as 0", -3, -1, {"1.3.6.1.2.1.1"}, {}},
      {"negative non-repeaters, rounds still run", -1, 2, {"1.3.6.1.2.1.1"},
       {"1.1.0", "1.3.0"}},
      {"no bindings", 0, 10, {}, {}},
      {"an OID past the end is endOfMibView under its own name", 0, 5,
       {"1.3.6.1.2.1.3"}, {"3 END"}},
      {"a non-repeater past the end", 1, 1, {"1.3.6.1.9", "1.3.6.1.2.1.1"},
       {".1.3.6.1.9 END", "1.1.0"}},
      {"repetitions run off the end, named by the last object", 0, 5,
       {"1.3.6.1.2.1.2.2.1.5.1"}, {"2.2.1.5.2", "2.2.1.5.2 END"}},
      {"one column ends while the other goes on", 0, 4,
       {"1.3.6.1.2.1.2.2.1.5.1", "1.3.6.1.2.1.1.3.0"},
       {"2.2.1.5.2", "2.2.1.2.1", "2.2.1.5.2 END", "2.2.1.2.2", "2.2.1.5.2 END", "2.2.1.5.1",
        "2.2.1.5.2 END", "2.2.1.5.2"}},
      {"the largest max-repetitions stops at the end of the recording", 0, INT32_MAX,
       {"1.3"},
       {"1.1.0", "1.3.0", "2.2.1.2.1", "2.2.1.2.2", "2.2.1.5.1", "2.2.1.5.2", "2.2.1.5.2 END"}},
      {"the largest max-repetitions with only non-repeaters", 2, INT32_MAX,
       {"1.3.6.1.2.1.1", "1.3.6.1.2.1.2"}, {"1.1.0", "2.2.1.2.1"}},
      {"the largest non-repeaters", INT32_MAX, 3, {"1.3.6.1.2.1.1.3.0"}, {"2.2.1.2.1"}},
  };
  auto d = SmallDevice();
  for (const auto& c : cases) {
    Message req = BulkRequest(c.nonRepeaters, c.maxRepetitions, c.oids), reply;
    // Every case is a v2c get-bulk, so Answer must produce a reply. Even empty or negative counts
    // give a noError response.
    ASSERT_TRUE(d->Answer(req, reply)) << c.what;
    EXPECT_EQ(reply.pduType, kPduResponse) << c.what;
    EXPECT_EQ(reply.version, kVersion2c) << c.what;
    EXPECT_EQ(reply.requestId, 4242) << c.what;
    EXPECT_EQ(reply.errorStatus, kErrNoError) << c.what;
    EXPECT_EQ(reply.errorIndex, 0) << c.what;
    EXPECT_EQ(Render(*d, reply), c.expected) << c.what;
  }
}

// Every limit between "nothing fits" and "all fits": the answer is the
// longest start of the full answer whose message fits, and fits exactly.
TEST(SimBulk, AnswerIsCutToTheLargestMessage) {
  // The printer recording is asked for 1000 repetitions under 43, so the full answer is long
  // enough to cross every limit tried below.
  auto d = zamtest::PrinterDevice();
  const Message req = BulkRequest(1, 1000, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.43"});
  Message full;
  ASSERT_TRUE(d->Answer(req, full));
  ASSERT_GT(full.varbinds.size(), 40u);
  // Message sizes of each start of the full answer, by the encoder itself.
  std::vector<size_t> sizes;
  // sizes[k] is the encoded size of the reply holding the first k bindings. sizes[0] is the reply
  // with no bindings at all.
  for (size_t k = 0; k <= full.varbinds.size(); ++k) {
    Message part = full;
    part.varbinds.resize(k);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeMessage(part, bytes));
    sizes.push_back(bytes.size());
  }
  // Limits sit on and beside each boundary. Below sizes[0] nothing fits, yet a reply is still
  // expected with no bindings and noError.
  std::vector<size_t> limits = {0, 1, sizes[0] - 1, sizes[0], sizes[0] + 1, sizes[1] - 1,
                                sizes[1], 484, 1000, sizes.back() - 1, sizes.back(),
                                sizes.back() + 1, kMaxMessage, kMaxMessage + 100};
  for (size_t limit : limits) {
    // maxMessage is a plain field read by Answer, so it can be changed between calls on the same
    // device.
    d->maxMessage = limit;
    Message cut;
    ASSERT_TRUE(d->Answer(req, cut)) << limit;
    size_t k = cut.varbinds.size();
    size_t expect = 0;
    while (expect < full.varbinds.size() && sizes[expect + 1] <= limit) ++expect;
    EXPECT_EQ(k, expect) << "limit " << limit;
    EXPECT_EQ(cut.errorStatus, kErrNoError) << limit;
    // The cut answer must be a prefix of the full answer, in the same order.
    for (size_t i = 0; i < k; ++i) EXPECT_EQ(cut.varbinds[i].oid, full.varbinds[i].oid) << limit;
  }
}

namespace {

// One received reply. port is its source port, decoded is false when the bytes do not parse, and
// size is the raw datagram length.
struct Datagram {
  uint16_t port = 0;
  bool decoded = false;
  Message msg;
  size_t size = 0;
};

// Sends a request and collects what comes back until quietMs pass without a
// datagram.
std::vector<Datagram> Exchange(uint16_t port, const Message& req, int quietMs,
                               int64_t* firstAfterMs = nullptr) {
  UdpSocket s;
  EXPECT_TRUE(s.Open());
  // 65536 bytes is enough for any UDP payload, so no reply is truncated.
  std::vector<uint8_t> out, in(65536);
  EXPECT_TRUE(EncodeMessage(req, out));
  // The clock starts before sending, so firstAfterMs includes any delay the simulator adds.
  const int64_t start = MonotonicMs();
  EXPECT_TRUE(s.SendTo(zamtest::kLoopback, port, out.data(), out.size()));
  std::vector<Datagram> got;
  for (;;) {
    uint32_t ip;
    Datagram d;
    // Each wait lasts up to quietMs. A result of zero or less ends collection, so every call takes
    // at least quietMs after the last datagram.
    long n = s.ReceiveFrom(in.data(), in.size(), quietMs, ip, d.port);
    if (n <= 0) break;
    // Only the arrival time of the first datagram is recorded.
    if (got.empty() && firstAfterMs) *firstAfterMs = MonotonicMs() - start;
    d.size = static_cast<size_t>(n);
    d.decoded = DecodeMessage(in.data(), d.size, d.msg);
    got.push_back(std::move(d));
  }
  return got;
}

}  // namespace

// The simulator's faults shape bulk answers as they shape the others; v1
// get-bulk and PDUs that are not requests get no answer at all.
TEST(SimBulk, FaultsAndUnansweredRequestsOverUdp) {
  struct Case {
    const char* what;
    SimFaults faults;
    Message request;
    size_t datagrams;    // how many come back
    bool firstBroken;    // the first is malformed, from another port or another id
    int32_t status;      // error status of the last
  };
  // Each SimFaults starts from its defaults and has one fault set, so every case tests a single
  // fault.
  SimFaults none, drop, delay, malformed, stray, wrongId, error;
  drop.dropEvery = 1;
  delay.delayMs = 150;
  malformed.malformedFirst = true;
  stray.strayFirst = true;
  wrongId.wrongIdFirst = true;
  error.errorStatus = kErrGenErr;
  const Message bulk = BulkRequest(0, 10, {"1.3.6.1.2.1.43"});
  Message v1Bulk = BulkRequest(0, 10, {"1.3.6.1.2.1.43"}, kVersion1);
  Message v3 = bulk;
  v3.version = 3;
  v3.pduType = kPduGet;
  // A response PDU sent to the agent is not a request, so it must get no reply.
  Message response = bulk;
  response.pduType = kPduResponse;
  Message trap = bulk;
  trap.pduType = 0xA7;
  Message inform = bulk;
  inform.pduType = 0xA6;
  const Case cases[] = {
      {"no fault", none, bulk, 1, false, kErrNoError},
      {"dropped", drop, bulk, 0, false, kErrNoError},
      {"delayed", delay, bulk, 1, false, kErrNoError},
      {"malformed copy first", malformed, bulk, 2, true, kErrNoError},
      {"stray copy first", stray, bulk, 2, true, kErrNoError},
      {"wrong id first", wrongId, bulk, 2, true, kErrNoError},
      {"error status", error, bulk, 1, false, kErrGenErr},
      {"get-bulk in a v1 message", none, v1Bulk, 0, false, kErrNoError},
      {"get-bulk in a v1 message, error fault", error, v1Bulk, 0, false, kErrNoError},
      {"version 3", none, v3, 0, false, kErrNoError},
      {"a response", none, response, 0, false, kErrNoError},
      {"a trap", error, trap, 0, false, kErrNoError},
      {"an inform", none, inform, 0, false, kErrNoError},
  };
  zamtest::PrinterSim agent;
  const uint16_t port = static_cast<uint16_t>(agent.port());
  for (const auto& c : cases) {
    // Faults are replaced on the same running agent before each case, so a fault from one case
    // does not carry into the next.
    agent.sim.SetFaults(agent.index, c.faults);
    int64_t after = -1;
    // 300 ms of quiet after the last datagram ends the collection. This is long enough for the 150
    // ms delayed answer.
    std::vector<Datagram> got = Exchange(port, c.request, 300, &after);
    ASSERT_EQ(got.size(), c.datagrams) << c.what;
    if (got.empty()) continue;
    const Datagram& last = got.back();
    ASSERT_TRUE(last.decoded) << c.what;
    EXPECT_EQ(last.port, port) << c.what;
    // The good answer is the last datagram; a broken copy, when asked for, comes before it.
    EXPECT_EQ(last.msg.requestId, c.request.requestId) << c.what;
    EXPECT_EQ(last.msg.pduType, kPduResponse) << c.what;
    EXPECT_EQ(last.msg.errorStatus, c.status) << c.what;
    if (c.status == kErrNoError) {
      // 10 bindings match the max-repetitions of 10 for the single column. The first is the first
      // object under 43 in the printer recording.
      ASSERT_EQ(last.msg.varbinds.size(), 10u) << c.what;
      EXPECT_EQ(OidToText(last.msg.varbinds[0].oid), ".1.3.6.1.2.1.43.5.1.1.1.1") << c.what;
    } else {
      // An error answer carries the request's bindings.
      ASSERT_EQ(last.msg.varbinds.size(), 1u) << c.what;
      // The genErr answer echoes the request's single binding in place of a walk.
      EXPECT_EQ(last.msg.varbinds[0].oid, c.request.varbinds[0].oid) << c.what;
    }
    if (c.faults.delayMs) {
      // 10 ms of slack allows for timer granularity on the measured delay.
      EXPECT_GE(after, c.faults.delayMs - 10) << c.what;
    }
    if (c.firstBroken) {
      const Datagram& first = got.front();
      // Any one of the three defects is enough to count the first datagram as broken.
      const bool broken = !first.decoded || first.port != port ||
                          first.msg.requestId != c.request.requestId;
      EXPECT_TRUE(broken) << c.what;
    }
  }
}

// Over the wire the answer stays within the device's largest message and is
// never tooBig, however many repetitions are asked for; a get whose answer
// cannot fit is tooBig.
// Faults that start after a number of clean answers, counted again each time
// faults are set: what a walk sees when its agent goes bad in the middle.
TEST(SimBulk, FaultsStartAfterTheCleanRequests) {
  // cleanFirst answers that many requests before dropEvery=1 drops each one, and SetFaults
  // restarts the count. With clean 3, requests 0 to 2 are answered and requests 3 and 4 are
  // dropped; with clean 0, both requests are dropped.
  zamtest::PrinterSim agent;
  const uint16_t port = static_cast<uint16_t>(agent.port());
  const Message bulk = BulkRequest(0, 10, {"1.3.6.1.2.1.43"});
  SimFaults faults;
  faults.dropEvery = 1;
  for (int clean : {0, 1, 3}) {
    faults.cleanFirst = clean;
    agent.sim.SetFaults(agent.index, faults);
    // Two requests past the clean ones show that the dropping continues after it starts.
    for (int i = 0; i < clean + 2; ++i) {
      const size_t expected = i < clean ? 1 : 0;
      // Long enough for an answer on a loaded machine when one is due.
      EXPECT_EQ(expected, Exchange(port, bulk, expected ? 500 : 150, nullptr).size())
          << clean << " clean, request " << i;
    }
  }
}

// The recording holds 3000 objects with 40-byte values, so a walk of 100000 repetitions is far
// larger than any of the limits tried.
TEST(SimBulk, LargestMessageOverUdp) {
  auto device = std::make_unique<SimDevice>();
  std::string text;
  for (int i = 1; i <= 3000; ++i)
    text += "1.3.6.1.4.1.32473.9.1.1.2." + std::to_string(i) + "|4|" + std::string(40, 'r') +
            "\n";
  ASSERT_TRUE(device->LoadText(text, nullptr));
  CSnmpSimulator sim;
  int index = sim.AddDevice(std::move(device), zamtest::kLoopback, 0);
  ASSERT_GE(index, 0);
  ASSERT_TRUE(sim.Start());
  const uint16_t port = sim.Port(index);
  // The limits tried are 484, 1472 and the largest message the simulator handles.
  for (size_t limit : {size_t{484}, size_t{1472}, kMaxMessage}) {
    // The limit is changed through WithDevice while the simulator is serving, because the device
    // belongs to it.
    sim.WithDevice(index, [&](SimDevice& d) { d.maxMessage = limit; });
    std::vector<Datagram> got =
        Exchange(port, BulkRequest(0, 100000, {"1.3.6.1.4.1.32473.9"}), 300);
    ASSERT_EQ(got.size(), 1u) << limit;
    ASSERT_TRUE(got[0].decoded) << limit;
    EXPECT_EQ(got[0].msg.errorStatus, kErrNoError) << limit;
    EXPECT_LE(got[0].size, limit);
    // Nearly full: one more binding of this recording would not have fit.
    EXPECT_GT(got[0].size + 80, limit);
    EXPECT_GT(got[0].msg.varbinds.size(), 0u) << limit;
  }
  // A get of more than fits in 484 bytes: tooBig without bindings.
  sim.WithDevice(index, [&](SimDevice& d) { d.maxMessage = 484; });
  // Starting from a get-bulk with counts 0 leaves error status and index at 0 once the type
  // becomes get.
  Message get = BulkRequest(0, 0, {});
  get.pduType = kPduGet;
  // 20 values of 40 bytes are 800 bytes before any encoding, which is more than the 484-byte
  // limit.
  for (int i = 1; i <= 20; ++i) {
    VarBindData vb;
    ASSERT_TRUE(ParseOid("1.3.6.1.4.1.32473.9.1.1.2." + std::to_string(i), vb.oid));
    get.varbinds.push_back(vb);
  }
  std::vector<Datagram> got = Exchange(port, get, 300);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].decoded);
  EXPECT_EQ(got[0].msg.errorStatus, kErrTooBig);
  // tooBig carries no bindings, unlike the genErr answer above, which echoes the request's
  // bindings.
  EXPECT_TRUE(got[0].msg.varbinds.empty());
}

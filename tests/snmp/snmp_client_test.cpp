// The SNMP client against the in-process simulator serving the printer
// recording: answers, result codes, fault handling and time bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "frame/hooks.h"
#include "frame/platform/snmp/udp.h"
#include "snmp/snmp_test_util.h"

using namespace zam::snmp;
using zamtest::PrinterSim;

namespace {

const char* kSysDescr = ".1.3.6.1.2.1.1.1.0";
const char* kSysContact = ".1.3.6.1.2.1.1.4.0";
const char* kSysName = ".1.3.6.1.2.1.1.5.0";
const char* kSysServices = ".1.3.6.1.2.1.1.7.0";
const char* kMissing = ".1.3.6.1.2.1.1.99.0";

// Builds a list of names without values. Such bindings have type ASN_NULL, which is what a get
// request sends.
CSnmpVarBindList Names(std::initializer_list<const char*> oids) {
  CSnmpVarBindList l;
  for (const char* o : oids) l.Add(CSnmpVarBind(o));
  return l;
}

// Elapsed time is measured on the steady clock, which changes to the system clock cannot move.
long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

// Each parameterized test gets a fresh simulator. It runs once with version 0, named v1, and once
// with version 1, named v2c.
class SnmpClientTest : public ::testing::TestWithParam<int> {
 protected:
  PrinterSim agent;
  int version() const { return GetParam(); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Versions, SnmpClientTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "v1" : "v2c"; });

// Seven names of different types, with sysServices asked first, so the answers must follow the
// request order, not tree order.
TEST_P(SnmpClientTest, GetAnswersInRequestOrderWithTypes) {
  auto c = agent.Client(version());
  CSnmpVarBindList l = Names({kSysServices, kSysDescr, ".1.3.6.1.2.1.1.2.0",
                              ".1.3.6.1.2.1.1.3.0", ".1.3.6.1.2.1.4.20.1.1.192.0.2.42",
                              ".1.3.6.1.2.1.2.2.1.6.1", ".1.3.6.1.2.1.43.8.2.1.10.1.3"});
  ASSERT_EQ(c->Get(l), SNMP_OK);
  ASSERT_EQ(l.Length(), 7);
  EXPECT_STREQ(l.Get(0)->GetOid(), kSysServices);
  EXPECT_EQ(l.Get(0)->GetType(), ASN_INTEGER);
  EXPECT_EQ(l.Get(0)->GetInteger(), 72);
  EXPECT_EQ(l.Get(1)->GetType(), ASN_OCTET_STRING);
  EXPECT_STREQ(l.Get(1)->GetString(), "Lumen LX-3200dn Network Printer, firmware 2.14.7");
  EXPECT_EQ(l.Get(2)->GetType(), ASN_OBJECT_ID);
  EXPECT_STREQ(l.Get(2)->GetString(), ".1.3.6.1.4.1.32473.2.3200");
  EXPECT_EQ(l.Get(3)->GetType(), ASN_TIMETICKS);
  EXPECT_EQ(l.Get(3)->GetUnsigned(), 8640123u);
  EXPECT_EQ(l.Get(4)->GetType(), ASN_IPADDRESS);
  EXPECT_EQ(l.Get(4)->GetUnsigned(), 0xC000022Au);
  EXPECT_EQ(l.Get(5)->GetLength(), 6);
  EXPECT_EQ(l.Get(5)->GetValue()[5], 0x2A);
  // -3 read back as unsigned gives its 32-bit two's complement.
  EXPECT_EQ(l.Get(6)->GetInteger(), -3);
  EXPECT_EQ(l.Get(6)->GetUnsigned(), 0xFFFFFFFDu);
}

// Starting from .1.3, each GetNext replaces the name in the list with the next one in the
// recording. Each answer must sort strictly after the one before it.
TEST_P(SnmpClientTest, GetNextWalksTheWholeRecordingInOrder) {
  auto c = agent.Client(version());
  CSnmpVarBindList l = Names({".1.3"});
  std::string previous;
  int count = 0;
  SnmpResult r;
  while ((r = c->GetNext(l)) == SNMP_OK) {
    std::string oid = l.Get(0)->GetOid();
    ASSERT_NE(oid, previous);
    Oid a, b;
    if (!previous.empty()) {
      ASSERT_TRUE(ParseOid(previous, a));
      ASSERT_TRUE(ParseOid(oid, b));
      ASSERT_LT(CompareOid(a, b), 0) << previous << " then " << oid;
    }
    previous = oid;
    ++count;
    // Stops the walk from running forever if the client keeps returning names without reaching the
    // end.
    ASSERT_LT(count, 1000);
  }
  // In both versions the end of the tree comes back as SNMP_NO_SUCH. The recording holds 84
  // objects.
  EXPECT_EQ(r, SNMP_NO_SUCH) << "end of the tree";
  EXPECT_EQ(count, 84);
  EXPECT_EQ(previous, ".1.3.6.1.2.1.43.16.5.1.2.1.1");
  // The failed request left the last answer in place.
  EXPECT_STREQ(l.Get(0)->GetString(), "READY");
}

TEST_P(SnmpClientTest, MissingObjectIsNoSuchAndLeavesTheListUnchanged) {
  auto c = agent.Client(version());
  // Three kinds of missing name: an unknown leaf, an instance past an existing one, and a name
  // beyond the recording. The request fails as a whole, so even the existing first name stays
  // unfilled.
  for (const char* missing : {kMissing, ".1.3.6.1.2.1.1.1.1", ".1.3.6.1.9"}) {
    CSnmpVarBindList l = Names({kSysDescr, missing});
    EXPECT_EQ(c->Get(l), SNMP_NO_SUCH) << missing;
    EXPECT_STREQ(l.Get(1)->GetOid(), missing);
    EXPECT_EQ(l.Get(0)->GetType(), ASN_NULL) << "not filled on failure";
  }
}

TEST_P(SnmpClientTest, SetWritesAWritableObject) {
  auto c = agent.Client(version());
  CSnmpVarBindList set;
  set.Add(CSnmpVarBind(kSysContact, ASN_OCTET_STRING, "Ada <ada@example.com>"));
  set.Add(CSnmpVarBind(kSysName, ASN_OCTET_STRING, "renamed"));
  // Both writes go in one set, and a get afterwards must return the new values.
  ASSERT_EQ(c->Set(set, 1), SNMP_OK);
  CSnmpVarBindList get = Names({kSysContact, kSysName});
  ASSERT_EQ(c->Get(get), SNMP_OK);
  EXPECT_STREQ(get.Get(0)->GetString(), "Ada <ada@example.com>");
  EXPECT_STREQ(get.Get(1)->GetString(), "renamed");
}

TEST_P(SnmpClientTest, RefusedSetsAndTheirCodes) {
  const bool v1 = version() == 0;
  // The flag is Set's second argument: 1 sends with the write community, and 0 with the read
  // community, as the read-community case shows.
  struct Case { const char* what; CSnmpVarBind vb; int flag; SnmpResult v1Code; SnmpResult v2Code; };
  const Case cases[] = {
      // v1 agents report a read-only or unknown object as noSuchName.
      {"read-only object", CSnmpVarBind(kSysDescr, ASN_OCTET_STRING, "x"), 1, SNMP_NO_SUCH,
       SNMP_REFUSED},
      {"missing object", CSnmpVarBind(kMissing, ASN_OCTET_STRING, "x"), 1, SNMP_NO_SUCH,
       SNMP_REFUSED},
      {"wrong type", CSnmpVarBind(kSysContact, ASN_INTEGER, 5u), 1, SNMP_REFUSED, SNMP_REFUSED},
      {"read community", CSnmpVarBind(kSysContact, ASN_OCTET_STRING, "x"), 0, SNMP_NO_SUCH,
       SNMP_REFUSED},
  };
  auto c = agent.Client(version());
  for (const auto& tc : cases) {
    CSnmpVarBindList l;
    l.Add(tc.vb);
    // This valid binding shares each request with a failing one, so it must never be written.
    l.Add(CSnmpVarBind(kSysName, ASN_OCTET_STRING, "must-not-stick"));
    EXPECT_EQ(c->Set(l, tc.flag), v1 ? tc.v1Code : tc.v2Code) << tc.what;
  }
  // A refused set writes nothing, not even its valid bindings.
  CSnmpVarBindList get = Names({kSysName});
  ASSERT_EQ(c->Get(get), SNMP_OK);
  // sysName still has the recording's value after all four refusals.
  EXPECT_STREQ(get.Get(0)->GetString(), "LX3200-2F-EAST");
}

TEST_P(SnmpClientTest, WrongCommunityTimesOutWithinTheRetries) {
  auto c = agent.Client(version(), "nobody", "nobody");
  // The agent ignores a wrong community. The client waits 100 ms, then retries once with the wait
  // doubled to 200 ms, so at least 300 ms pass in all.
  c->SetTimeout(100, 200);
  c->SetRetries(1, 5);
  CSnmpVarBindList l = Names({kSysDescr});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c->Get(l), SNMP_TIMEOUT);
  long ms = ElapsedMs(start);
  EXPECT_GE(ms, 290);
  EXPECT_LT(ms, 1500);
  EXPECT_EQ(agent.sim.Requests(agent.index), 2u) << "one try and one retry";
}

TEST(SnmpClient, ClosedPortTimesOut) {
  // A port nobody listens on: the ICMP error is not an answer.
  UdpSocket probe;
  ASSERT_TRUE(probe.Open());
  ASSERT_TRUE(probe.Bind(zamtest::kLoopback, 0));
  // Binding a socket and then closing it yields a port nothing listens on.
  int port = probe.LocalPort();
  probe.Close();
  CSnmpClient c("127.0.0.1", "public", "private", 100, 1, 0, port);
  CSnmpVarBindList l = Names({kSysDescr});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.Get(l), SNMP_TIMEOUT);
  EXPECT_LT(ElapsedMs(start), 1500);
  // The lower bound shows the client kept waiting for an answer rather than giving up early.
  EXPECT_GE(ElapsedMs(start), 190);
}

TEST(SnmpClient, RetriesDoubleTheWaitUpToTheSecondTimeout) {
  PrinterSim agent;
  SimFaults drop;
  drop.dropEvery = 1;
  agent.sim.SetFaults(agent.index, drop);
  auto c = agent.Client();
  // dropEvery 1 drops every request. Three retries make four sends, and the waits add up to 800
  // ms, which is where the 790 ms bound comes from.
  c->SetTimeout(100, 250);  // waits 100, 200, 250, 250
  c->SetRetries(3, 0);
  CSnmpVarBindList l = Names({kSysDescr});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c->Get(l), SNMP_TIMEOUT);
  long ms = ElapsedMs(start);
  EXPECT_GE(ms, 790);
  EXPECT_LT(ms, 2000);
  EXPECT_EQ(agent.sim.Requests(agent.index), 4u);
}

TEST(SnmpClient, AgentFaultsAreSurvivedOrReported) {
  struct Case { const char* what; SimFaults faults; SnmpResult want; };
  // f builds a SimFaults by passing a default one to a lambda that sets its fields.
  auto f = [](auto set) { SimFaults x; set(x); return x; };
  const Case cases[] = {
      {"every second request dropped", f([](SimFaults& x) { x.dropEvery = 2; }), SNMP_OK},
      {"malformed answer first", f([](SimFaults& x) { x.malformedFirst = true; }), SNMP_OK},
      {"answer from another port first", f([](SimFaults& x) { x.strayFirst = true; }), SNMP_OK},
      {"answer with another id first", f([](SimFaults& x) { x.wrongIdFirst = true; }), SNMP_OK},
      {"all of them", f([](SimFaults& x) {
         x.malformedFirst = x.strayFirst = x.wrongIdFirst = true;
       }), SNMP_OK},
      {"delayed within the time-out", f([](SimFaults& x) { x.delayMs = 30; }), SNMP_OK},
      {"tooBig", f([](SimFaults& x) { x.errorStatus = 1; }), SNMP_TOO_BIG},
      {"noSuchName", f([](SimFaults& x) { x.errorStatus = 2; }), SNMP_NO_SUCH},
      {"badValue", f([](SimFaults& x) { x.errorStatus = 3; }), SNMP_REFUSED},
      {"readOnly", f([](SimFaults& x) { x.errorStatus = 4; }), SNMP_REFUSED},
      {"genErr", f([](SimFaults& x) { x.errorStatus = 5; }), SNMP_GEN_ERR},
      {"noAccess", f([](SimFaults& x) { x.errorStatus = 6; }), SNMP_REFUSED},
      {"wrongType", f([](SimFaults& x) { x.errorStatus = 7; }), SNMP_REFUSED},
      {"commitFailed", f([](SimFaults& x) { x.errorStatus = 14; }), SNMP_GEN_ERR},
      {"notWritable", f([](SimFaults& x) { x.errorStatus = 17; }), SNMP_REFUSED},
      {"unknown status 99", f([](SimFaults& x) { x.errorStatus = 99; }), SNMP_GEN_ERR},
  };
  // Each case gets a fresh simulator and four requests. Faults that hit only the first answer must
  // be passed over while the client keeps waiting, and each error status must map to the same
  // result code every time.
  for (const auto& tc : cases) {
    PrinterSim agent;
    agent.sim.SetFaults(agent.index, tc.faults);
    auto c = agent.Client();
    for (int i = 0; i < 4; ++i) {
      CSnmpVarBindList l = Names({kSysName});
      ASSERT_EQ(c->Get(l), tc.want) << tc.what << ", request " << i;
      if (tc.want == SNMP_OK) {
        EXPECT_STREQ(l.Get(0)->GetString(), "LX3200-2F-EAST") << tc.what;
      }
    }
    if (tc.faults.errorStatus) {
      // GetLastErrorStatus keeps the agent's raw status, including the unknown 99.
      EXPECT_EQ(c->GetLastErrorStatus(), tc.faults.errorStatus) << tc.what;
    }
  }
}

TEST(SnmpClient, OnlyMalformedAnswersGiveBadResponse) {
  // An agent that answers with the right id but a binding the request did
  // not ask for, every time.
  PrinterSim agent;
  agent.sim.WithDevice(agent.index, [](SimDevice& d) { d.readCommunity = "public"; });
  UdpSocket rogue;
  ASSERT_TRUE(rogue.Open());
  ASSERT_TRUE(rogue.Bind(zamtest::kLoopback, 0));
  std::atomic<bool> stop{false};
  std::thread responder([&] {
    std::vector<uint8_t> buf(65536), out;
    while (!stop) {
      uint32_t ip;
      uint16_t port;
      long n = rogue.ReceiveFrom(buf.data(), buf.size(), 50, ip, port);
      Message m;
      // Datagrams that do not decode are skipped; any that do decode get an answer.
      if (n <= 0 || !DecodeMessage(buf.data(), static_cast<size_t>(n), m)) continue;
      m.pduType = kPduResponse;
      // Echoes the request back as a response with the right request id, but with an extra arc on
      // the first name.
      m.varbinds[0].oid.push_back(7);  // not the name asked for
      if (EncodeMessage(m, out)) rogue.SendTo(ip, port, out.data(), out.size());
    }
  });
  CSnmpClient c("127.0.0.1", "public", "private", 100, 1, 0, rogue.LocalPort());
  CSnmpVarBindList l = Names({kSysDescr});
  // The client treats this as a wrong answer, not a lost one, so the result is SNMP_BAD_RESPONSE
  // rather than a time-out.
  EXPECT_EQ(c.Get(l), SNMP_BAD_RESPONSE);
  stop = true;
  responder.join();
}

TEST(SnmpClient, LateAnswerToAnEarlierRequestIsNeverTaken) {
  PrinterSim agent;
  SimFaults slow;
  slow.delayMs = 250;
  agent.sim.SetFaults(agent.index, slow);
  auto c = agent.Client();
  // The 250 ms delay outlasts the single 100 ms wait, so the first get times out while its answer
  // is still on the way.
  c->SetTimeout(100, 100);
  c->SetRetries(0, 0);
  CSnmpVarBindList first = Names({kSysDescr});
  EXPECT_EQ(c->Get(first), SNMP_TIMEOUT);
  agent.sim.SetFaults(agent.index, SimFaults());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the late answer is queued
  CSnmpVarBindList second = Names({kSysName});
  // The second get receives the late answer first and must drop it before it takes its own answer.
  ASSERT_EQ(c->Get(second), SNMP_OK);
  EXPECT_STREQ(second.Get(0)->GetOid(), kSysName);
  EXPECT_STREQ(second.Get(0)->GetString(), "LX3200-2F-EAST");
}

TEST(SnmpClient, AddressesWithoutTransport) {
  PrinterSim agent;
  auto c = agent.Client();
  UADDR a{};
  a.length = sizeof a;
  a.kinds = UADDR_KIND_IPX;
  a.node[5] = 1;
  // An address whose only kind is IPX gives no transport, and every request fails the same way
  // afterwards.
  EXPECT_EQ(c->SetAddress(&a), SNMP_NO_TRANSPORT);
  CSnmpVarBindList l = Names({kSysDescr});
  EXPECT_EQ(c->Get(l), SNMP_NO_TRANSPORT);
  EXPECT_EQ(c->GetNext(l), SNMP_NO_TRANSPORT);
  EXPECT_EQ(c->Set(l, 1), SNMP_NO_TRANSPORT);
  EXPECT_EQ(c->SetAddress(nullptr), SNMP_NO_TRANSPORT);
  a.kinds = UADDR_KIND_IP;  // IP kind with 0.0.0.0
  EXPECT_EQ(c->SetAddress(&a), SNMP_NO_TRANSPORT);
  a.kinds = UADDR_KIND_IP | UADDR_KIND_IPX;
  a.ip[0] = 127;
  a.ip[3] = 1;
  EXPECT_EQ(c->SetAddress(&a), SNMP_OK);
  EXPECT_EQ(c->Get(l), SNMP_OK);
  // Host names are not resolved, so address text that is not an IP address gives no transport.
  CSnmpClient bad("printer.example", "public", "private", 100, 0, 0, agent.port());
  EXPECT_EQ(bad.Get(l), SNMP_NO_TRANSPORT) << "no name resolution";
  // The constructor's port is 0 here and the port is written after a colon in the address text;
  // the port from the text is used.
  CSnmpClient withPort(("127.0.0.1:" + std::to_string(agent.port())).c_str(), "public",
                       "private", 100, 0, 0, 0);
  CSnmpVarBindList l2 = Names({kSysDescr});
  EXPECT_EQ(withPort.Get(l2), SNMP_OK) << "port in the address text";
}

TEST(SnmpClient, RequestsThatCannotBeBuilt) {
  PrinterSim agent;
  auto c = agent.Client();
  CSnmpVarBindList empty;
  // Requests are refused before sending: an empty list, a binding whose name does not parse, and a
  // set whose 70000-byte value cannot fit in a datagram.
  EXPECT_EQ(c->Get(empty), SNMP_BAD_REQUEST);
  for (const char* oid : {"", "1", "1.3.x", "not an oid"}) {
    CSnmpVarBindList l = Names({kSysDescr, oid});
    EXPECT_EQ(c->Get(l), SNMP_BAD_REQUEST) << oid;
  }
  CSnmpVarBindList big;
  std::string huge(70000, 'x');
  big.Add(CSnmpVarBind(kSysContact, ASN_OCTET_STRING, huge.c_str()));
  EXPECT_EQ(c->Set(big, 1), SNMP_BAD_REQUEST);
  EXPECT_EQ(agent.sim.Requests(agent.index), 0u) << "nothing was sent";
}

TEST(SnmpClient, ProcessWideAgentPort) {
  PrinterSim agent;
  // A port of 0 makes the client use the process-wide agent port. The change made after
  // construction still takes effect on the next request.
  CSnmpClient c("127.0.0.1", "public", "private", 100, 1, 0, 0);
  ASSERT_EQ(SnmpGetAgentPort(), 161);
  ASSERT_EQ(SnmpSetAgentPort(agent.port()), 0);
  CSnmpVarBindList l = Names({kSysDescr});
  EXPECT_EQ(c.Get(l), SNMP_OK);
  // Out-of-range ports return -1 and leave the current setting as it was.
  EXPECT_EQ(SnmpSetAgentPort(0), -1);
  EXPECT_EQ(SnmpSetAgentPort(70000), -1);
  EXPECT_EQ(SnmpGetAgentPort(), agent.port());
  // Start-up takes the port from the environment.
  ASSERT_EQ(setenv("ZAM_SNMP_PORT", "16161", 1), 0);
  EXPECT_EQ(zam::hooks::SNMP_startup(), 0);
  EXPECT_EQ(SnmpGetAgentPort(), 16161);
  ASSERT_EQ(setenv("ZAM_SNMP_PORT", "junk", 1), 0);
  EXPECT_EQ(zam::hooks::SNMP_startup(), 0);
  EXPECT_EQ(SnmpGetAgentPort(), 16161) << "an unusable setting is ignored";
  unsetenv("ZAM_SNMP_PORT");
  // The port is process-wide, so the test restores 161 for the tests that follow.
  SnmpSetAgentPort(161);
}

TEST(SnmpClient, CommunityNames) {
  PrinterSim agent;
  // The agent accepts only the new names. SetCommunityName replaces both names of a client built
  // with others, and querySetCommunity returns the write name.
  agent.sim.WithDevice(agent.index, [](SimDevice& d) {
    d.readCommunity = "public.2";
    d.writeCommunity = "didevuvi.2";
  });
  auto c = agent.Client(0, "public", "private");
  c->SetCommunityName("public.2", "didevuvi.2");
  EXPECT_STREQ(c->querySetCommunity(), "didevuvi.2");
  CSnmpVarBindList l;
  l.Add(CSnmpVarBind(kSysName, ASN_OCTET_STRING, "two"));
  EXPECT_EQ(c->Set(l, 1), SNMP_OK);
  CSnmpVarBindList g = Names({kSysName});
  EXPECT_EQ(c->Get(g), SNMP_OK);
  EXPECT_STREQ(g.Get(0)->GetString(), "two");
}

TEST(SnmpVarBind, ConstructionFromTypedValues) {
  struct Case {
    const char* what;
    CSnmpVarBind vb;
    bool valid;
    SnmpAsnType type;
    uint32_t unsignedValue;
    const char* text;
  };
  const unsigned char bytes[] = {0x01, 0x15, 'h', 'i'};
  // "ip text" stores four bytes in network order, and counter64 gives its low 32 bits through
  // GetUnsigned. Exception types are marked invalid at construction.
  const Case cases[] = {
      {"oid only", CSnmpVarBind("1.3.6.1"), true, ASN_NULL, 0, ""},
      {"bad oid", CSnmpVarBind("1.3.6.x"), false, ASN_NULL, 0, ""},
      {"null oid", CSnmpVarBind(static_cast<const char*>(nullptr)), false, ASN_NULL, 0, ""},
      {"integer text", CSnmpVarBind("1.3.6", ASN_INTEGER, "-5"), true, ASN_INTEGER, 0xFFFFFFFBu,
       "-5"},
      {"integer too big", CSnmpVarBind("1.3.6", ASN_INTEGER, "2147483648"), false, ASN_INTEGER,
       0, "0"},
      {"integer not a number", CSnmpVarBind("1.3.6", ASN_INTEGER, "5x"), false, ASN_INTEGER, 0,
       "0"},
      {"integer number", CSnmpVarBind("1.3.6", ASN_INTEGER, 0xFFFFFFFFu), true, ASN_INTEGER,
       0xFFFFFFFFu, "-1"},
      {"counter", CSnmpVarBind("1.3.6", ASN_COUNTER, 4000000000u), true, ASN_COUNTER,
       4000000000u, "4000000000"},
      {"counter64 largest", CSnmpVarBind("1.3.6", ASN_COUNTER64, "18446744073709551615"), true,
       ASN_COUNTER64, 0xFFFFFFFFu, "18446744073709551615"},
      {"counter64 too big", CSnmpVarBind("1.3.6", ASN_COUNTER64, "18446744073709551616"), false,
       ASN_COUNTER64, 0, nullptr},
      {"timeticks text", CSnmpVarBind("1.3.6", ASN_TIMETICKS, "100"), true, ASN_TIMETICKS, 100,
       "100"},
      {"ip text", CSnmpVarBind("1.3.6", ASN_IPADDRESS, "10.1.2.3"), true, ASN_IPADDRESS,
       0x0A010203u, "\x0A\x01\x02\x03"},
      {"ip text bad", CSnmpVarBind("1.3.6", ASN_IPADDRESS, "10.1.2.300"), false, ASN_IPADDRESS,
       0, nullptr},
      {"ip number", CSnmpVarBind("1.3.6", ASN_IPADDRESS, 0xC0A80001u), true, ASN_IPADDRESS,
       0xC0A80001u, nullptr},
      {"octets", CSnmpVarBind("1.3.6", ASN_OCTET_STRING, bytes, 4), true, ASN_OCTET_STRING, 0,
       "\x01\x15hi"},
      {"octets negative length", CSnmpVarBind("1.3.6", ASN_OCTET_STRING, bytes, -1), false,
       ASN_OCTET_STRING, 0, ""},
      {"oid value", CSnmpVarBind("1.3.6", ASN_OBJECT_ID, "1.3.6.1.4"), true, ASN_OBJECT_ID, 0,
       ".1.3.6.1.4"},
      {"exception is never sent", CSnmpVarBind("1.3.6", ASN_NO_SUCH_OBJECT, ""), false,
       ASN_NO_SUCH_OBJECT, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.vb.IsValid(), c.valid) << c.what;
    EXPECT_EQ(c.vb.GetType(), c.type) << c.what;
    // Invalid bindings keep their type, but their values are not checked.
    if (!c.valid) continue;
    EXPECT_EQ(c.vb.GetUnsigned(), c.unsignedValue) << c.what;
    // Text is compared as the raw bytes of GetValue over GetLength; a null text skips this check.
    if (c.text) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.vb.GetValue()),
                            static_cast<size_t>(c.vb.GetLength())),
                std::string(c.text))
          << c.what;
    }
  }
}

// The list's copy constructor copies each binding, Add returns the new length, and Get outside 0
// to Length()-1 returns null.
TEST(SnmpVarBindList, CopiesAndBounds) {
  CSnmpVarBindList a;
  CSnmpVarBind vb(kSysDescr);
  EXPECT_EQ(a.Add(vb), 1);
  EXPECT_EQ(a.Add(CSnmpVarBind(kSysName)), 2);
  CSnmpVarBindList b(a);
  b.Get(0)->SetData(CSnmpVarBind(kSysContact, ASN_OCTET_STRING, "x").Data());
  EXPECT_STREQ(a.Get(0)->GetOid(), kSysDescr) << "the copy is deep";
  EXPECT_STREQ(vb.GetOid(), kSysDescr) << "the list holds its own copy";
  EXPECT_EQ(a.Get(2), nullptr);
  EXPECT_EQ(a.Get(-1), nullptr);
  a.RemoveAll();
  EXPECT_EQ(a.Length(), 0);
  EXPECT_EQ(b.Length(), 2);
}

// The lock counts holds per thread: two locks need two unlocks, and unlocking with no hold returns
// 1. A thread that does not hold the lock cannot release it.
TEST(ArpLock, IsReentrantAndOwnedByItsThread) {
  EXPECT_EQ(zam::hooks::PTS_UnlockArp(), 1) << "not held";
  EXPECT_EQ(zam::hooks::PTS_LockArp(), 0);
  EXPECT_EQ(zam::hooks::PTS_LockArp(), 0);
  int otherUnlock = -1;
  std::thread([&] { otherUnlock = zam::hooks::PTS_UnlockArp(); }).join();
  EXPECT_EQ(otherUnlock, 1) << "another thread cannot release it";
  EXPECT_EQ(zam::hooks::PTS_UnlockArp(), 0);
  EXPECT_EQ(zam::hooks::PTS_UnlockArp(), 0);
  EXPECT_EQ(zam::hooks::PTS_UnlockArp(), 1);
}

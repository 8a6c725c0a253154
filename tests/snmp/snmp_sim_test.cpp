// The device simulator: recording lines, several devices at once, writes
// surviving in the recording's text form.
#include <gtest/gtest.h>

#include "snmp/snmp_test_util.h"

using namespace zam::snmp;

TEST(Snmprec, LinesTable) {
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
  EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;
  EXPECT_EQ(d.Size(), 1u);
  EXPECT_FALSE(d.LoadFile("/nonexistent/file.snmprec", &error));
}

TEST(Snmprec, ShippedRecordingLoadsAndSurvivesItsTextForm) {
  auto d = zamtest::PrinterDevice();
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
  int a = sim.AddDevice(named("first"), 0x7F000001, 0);
  ASSERT_GE(a, 0);
  // A second device on the same port at another loopback address.
  int b = sim.AddDevice(named("second"), 0x7F000002, sim.Port(a));
  ASSERT_GE(b, 0);
  int c = sim.AddDevice(named("third"), 0x7F000001, 0);
  ASSERT_GE(c, 0);
  EXPECT_EQ(sim.AddDevice(named("clash"), 0x7F000001, sim.Port(a)), -1) << "port in use";
  ASSERT_TRUE(sim.Start());
  EXPECT_EQ(sim.AddDevice(named("late"), 0x7F000001, 0), -1) << "no devices while serving";
  struct Target { const char* address; int index; const char* name; };
  const Target targets[] = {{"127.0.0.1", a, "first"}, {"127.0.0.2", b, "second"},
                            {"127.0.0.1", c, "third"}};
  for (const auto& t : targets) {
    CSnmpClient client(t.address, "public", "private", 200, 1, 0, sim.Port(t.index));
    CSnmpVarBindList l;
    l.Add(CSnmpVarBind(".1.3.6.1.2.1.1.5.0"));
    ASSERT_EQ(client.Get(l), SNMP_OK) << t.name;
    EXPECT_STREQ(l.Get(0)->GetString(), t.name);
    EXPECT_EQ(sim.Requests(t.index), 1u) << t.name;
  }
  // A write shows in the device's recording text.
  CSnmpClient client("127.0.0.2", "public", "private", 200, 1, 0, sim.Port(b));
  CSnmpVarBindList set;
  set.Add(CSnmpVarBind(".1.3.6.1.2.1.1.5.0", ASN_OCTET_STRING, "changed"));
  ASSERT_EQ(client.Set(set, 1), SNMP_OK);
  std::string text;
  sim.WithDevice(b, [&](SimDevice& d) { text = d.ToText(); });
  EXPECT_EQ(text, "1.3.6.1.2.1.1.5.0|4:writecache|value=changed\n");
}

TEST(SnmpSimulator, UnsupportedRequestsAnswerGenErrAndOtherVersionsNothing) {
  zamtest::PrinterSim agent;
  UdpSocket s;
  ASSERT_TRUE(s.Open());
  Message m;
  m.version = kVersion2c;
  m.community = "public";
  m.pduType = kPduGetBulk;
  m.requestId = 77;
  VarBindData vb;
  ASSERT_TRUE(ParseOid("1.3.6", vb.oid));
  m.varbinds.push_back(vb);
  std::vector<uint8_t> out, in(65536);
  ASSERT_TRUE(EncodeMessage(m, out));
  ASSERT_TRUE(s.SendTo(zamtest::kLoopback, static_cast<uint16_t>(agent.port()), out.data(),
                       out.size()));
  uint32_t ip;
  uint16_t port;
  long n = s.ReceiveFrom(in.data(), in.size(), 1000, ip, port);
  ASSERT_GT(n, 0);
  Message reply;
  ASSERT_TRUE(DecodeMessage(in.data(), static_cast<size_t>(n), reply));
  EXPECT_EQ(reply.requestId, 77);
  EXPECT_EQ(reply.errorStatus, kErrGenErr);
  m.version = 3;
  m.pduType = kPduGet;
  ASSERT_TRUE(EncodeMessage(m, out));
  ASSERT_TRUE(s.SendTo(zamtest::kLoopback, static_cast<uint16_t>(agent.port()), out.data(),
                       out.size()));
  EXPECT_EQ(s.ReceiveFrom(in.data(), in.size(), 200, ip, port), 0) << "no answer";
}

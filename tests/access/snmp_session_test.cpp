// OID texts and SNMP sessions: alias expansion, index placeholders, result
// mapping, and sessions judged by what the simulated device received
// (community names, port suffixes, card level, unusable addresses, the
// library-wide time-outs and retries), the write-community record and
// CZAMDevice::GetSnmpClient.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "access/ipconfig.h"
#include "access/snmp_functions.h"
#include "access/snmp_session.h"
#include "access/snmp_access_support.h"

using namespace snmpaccesstest;
using namespace zam::access;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

TEST(ExpandOid, AliasesAndKinds) {
  struct Case {
    const char* in;
    const char* out;
    OidValueKind kind;
  };
  const Case cases[] = {
      {"TREE_RES.3.5.1.1.1", ".1.3.6.1.2.1.25.3.5.1.1.1", KIND_DEFAULT},
      {"TREE_MIB2", ".1.3.6.1.2.1", KIND_DEFAULT},
      {"TREE_QX.2.4.3.8.3.3.0", ".1.3.6.1.4.1.11.2.4.3.8.3.3.0", KIND_DEFAULT},
      {"TREE_QX.2.4.3.10.10.1.0B", ".1.3.6.1.4.1.11.2.4.3.10.10.1.0", KIND_BINARY},
      {"TREE_ZQL.1.4.1.7.3.?.4.0", ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.7.3.?.4.0", KIND_DEFAULT},
      {"TREE_STD.5.1.1.17.1", ".1.3.6.1.2.1.43.5.1.1.17.1", KIND_DEFAULT},
      {"TREE_SCANNER.1.0F", ".1.3.6.1.4.1.11.2.3.9.5.1.0", KIND_FLOAT},
      {".1.3.6.1.2.1.1.5.0P", ".1.3.6.1.2.1.1.5.0", KIND_ZQL_STRING},
      {".1.3.6.1.2.1.1.5.0U", ".1.3.6.1.2.1.1.5.0", KIND_RAW_STRING},
      {".1.3.6.1.2.1.1.5.0", ".1.3.6.1.2.1.1.5.0", KIND_DEFAULT},
      // Prefix only: no dot is needed after the alias.
      {"TREE_STD5", ".1.3.6.1.2.1.435", KIND_DEFAULT},
      // Case-sensitive, and only text starting with "T" is looked at.
      {"tree_res.3.2", "tree_res.3.2", KIND_DEFAULT},
      {"xTREE_RES.1", "xTREE_RES.1", KIND_DEFAULT},
      {"TREE_UNKNOWN.1", "TREE_UNKNOWN.1", KIND_DEFAULT},
      // Not an OID: passed on, a trailing kind letter still taken off.
      {"hello", "hello", KIND_DEFAULT},
      {"PUB", "PU", KIND_BINARY},
      {"", "", KIND_DEFAULT},
      {"B", "", KIND_BINARY},
  };
  for (const Case& c : cases) {
    CCString out("stale");
    OidValueKind kind = KIND_RAW_STRING;
    EXPECT_EQ(ZAM_OK, ExpandOid(out, c.in, kind)) << c.in;
    EXPECT_EQ(std::string(c.out), out.str()) << c.in;
    EXPECT_EQ(c.kind, kind) << c.in;
  }
}

TEST(FillOidIndex, FirstPlaceholderOnly) {
  struct Case {
    const char* in;
    int32_t index;
    const char* out;
  };
  const Case cases[] = {
      {".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.7.3.?.4.0", 2,
       ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.7.3.2.4.0"},
      {".1.2.?.?", 7, ".1.2.7.?"},
      {".1.2.?", -12, ".1.2.-12"},
      {".1.2.3", 5, ".1.2.3"},
      {"?", 2147483647, "2147483647"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    CCString oid(c.in);
    EXPECT_EQ(ZAM_OK, FillOidIndex(oid, c.index));
    EXPECT_EQ(std::string(c.out), oid.str()) << c.in;
  }
  // Expansion first, then the index, as the functions do.
  CCString expanded;
  OidValueKind kind;
  ExpandOid(expanded, "TREE_ZQL.1.4.1.7.3.?.4.0", kind);
  FillOidIndex(expanded, 2);
  EXPECT_EQ(".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.7.3.2.4.0", expanded.str());
}

TEST(MapSnmpResult, Table) {
  const std::pair<SnmpResult, ZAMResult> cases[] = {
      {SNMP_OK, ZAM_OK},
      {SNMP_NO_SUCH, ZAM_ERR_NO_SUCH},
      {SNMP_REFUSED, ZAM_ERR_SNMP_REFUSED},
      {SNMP_TIMEOUT, ZAM_ERR_STATUS},
      {SNMP_BAD_RESPONSE, ZAM_ERR_STATUS},
      {SNMP_NO_TRANSPORT, ZAM_ERR_STATUS},
      {SNMP_GEN_ERR, ZAM_ERR_STATUS},
      {SNMP_TOO_BIG, ZAM_ERR_STATUS},
      {static_cast<SnmpResult>(12345), ZAM_ERR_STATUS},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, MapSnmpResult(c.first)) << c.first;
}

const char* const kWritable =
    "1.3.6.1.4.1.32473.9.1.0|4:writecache|value=before\n";

// The communities a get and a set carry, as the simulator received them, for
// each port, level and community objects stored for the device.
TEST(SessionCommunities, AsReceivedByTheDevice) {
  struct Case {
    int port;
    bool card;
    const char* storedRead;  // null: nothing stored (defaults)
    const char* storedWrite;
    const char* wireRead;
    const char* wireWrite;
  };
  const Case cases[] = {
      {1, false, nullptr, nullptr, "public", "didevuvi"},
      {2, false, nullptr, nullptr, "public.2", "didevuvi.2"},
      {3, false, nullptr, nullptr, "public.3", "didevuvi.3"},
      {2, true, nullptr, nullptr, "public", "didevuvi"},
      {1, false, "office", "admin123", "office", "admin123"},
      {2, false, "office", "admin123", "office.2", "admin123.2"},
      {4, true, "office", "admin123", "office", "admin123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " card " << c.card);
    SimulatedDevice sim(kWritable, c.port);
    CZAMDeviceInst* instance = sim.Instance();
    ASSERT_NE(nullptr, instance);
    sim.Communities(c.wireRead, c.wireWrite);
    if (c.storedRead) {
      ASSERT_EQ(ZAM_OK, sim.Store("ZAM_GETCOMMUNITYNAME", c.storedRead));
      ASSERT_EQ(ZAM_OK, sim.Store("ZAM_SETCOMMUNITYNAME", c.storedWrite));
    }
    CZAMValueList results;
    EXPECT_EQ(ZAM_OK, Call(c.card ? "PortavoSnmpGet" : "SnmpGet", instance, results,
                           {".1.3.6.1.4.1.32473.9.1.0"}));
    EXPECT_EQ(std::vector<std::string>{"before"}, Texts(results));
    results.RemoveAll();
    results.AddValue(CZAMValue("after", ZAM_TYPE_STRING));
    EXPECT_EQ(ZAM_OK, Call(c.card ? "PortavoSnmpSet" : "SnmpSet", instance, results,
                           {".1.3.6.1.4.1.32473.9.1.0", "ASN_OCTETSTRING"}));
    auto log = sim.Log();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(c.wireRead, log[0].community);
    EXPECT_EQ(zam::snmp::kPduGet, log[0].pduType);
    EXPECT_EQ(c.wireWrite, log[1].community);
    EXPECT_EQ(zam::snmp::kPduSet, log[1].pduType);
    EXPECT_EQ("1.3.6.1.4.1.32473.9.1.0|4:writecache|value=after",
              sim.Line("1.3.6.1.4.1.32473.9.1.0"));
  }
}

// A community object whose value is a number gives its digits as the name.
TEST(SessionCommunities, NumberValueGivesItsDigits) {
  SimulatedDevice sim(kWritable, 2);
  ASSERT_NE(nullptr, sim.Instance());
  CZAMBinding binding(CZAMObject("ZAM_GETCOMMUNITYNAME"));
  binding.AddValue(CZAMValue(17));
  ASSERT_EQ(ZAM_OK, sim.Device().SetDb(binding));
  sim.Communities("17.2", "didevuvi.2");
  CZAMValueList results;
  EXPECT_EQ(ZAM_OK, Call("SnmpGet", sim.Instance(), results, {".1.3.6.1.4.1.32473.9.1.0"}));
  auto log = sim.Log();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("17.2", log[0].community);  // an integer has a text: its digits
}

// Addresses 0.0.0.0 and 192.0.0.192 do not count as IP addresses: without an
// IPX address nothing is sent and every port-level function gives 14.
TEST(SessionAddress, UnusableAddressSendsNothing) {
  struct Case {
    uint8_t ip[4];
    uint32_t kinds;
    bool sessionOpens;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, UADDR_KIND_IP, false},
      {{192, 0, 0, 192}, UADDR_KIND_IP, false},
      // An IPX address keeps the session; the client has no IPX transport,
      // so each function meets a failed request.
      {{192, 0, 0, 192}, UADDR_KIND_IP | UADDR_KIND_IPX, true},
      {{0, 0, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    SimulatedDevice sim(kWritable);
    std::memcpy(sim.address.ip, c.ip, 4);
    sim.address.kinds = c.kinds;
    sim.Rebuild(1);
    CZAMDeviceInst* instance = sim.Instance();
    ASSERT_NE(nullptr, instance);
    for (const char* name : {"SnmpGet", "SnmpGetSubtree", "SnmpGetMulti", "GetSnmpStatus",
                             "SnmpExists", "SnmpGetIndex", "SnmpLegacyDeviceModel"}) {
      CZAMValueList results;
      const ZAMResult got = Call(name, instance, results, {".1.3.6.1.4.1.32473.9.1.0", 1});
      if (!c.sessionOpens) {
        EXPECT_EQ(ZAM_ERR_STATUS, got) << name;
      }
    }
    CZAMValueList status;
    Call("GetSnmpStatus", instance, status, {});
    if (c.sessionOpens) {
      EXPECT_EQ(std::vector<std::string>{"STATUS_VIA_PORTAVO"}, Texts(status));
    }
    CZAMValueList results;
    results.AddValue(CZAMValue("x", ZAM_TYPE_STRING));
    EXPECT_EQ(ZAM_ERR_STATUS,
              Call("SnmpSet", instance, results, {".1.3.6.1.4.1.32473.9.1.0", "ASN_OCTETSTRING"}));
    EXPECT_TRUE(sim.Log().empty());
    EXPECT_EQ(0u, sim.Sim().Requests(sim.Index()));
  }
}

// IpConfig keeps the IP kind of 192.0.0.192: the configurator is reached with
// a client aimed at that address (a stand-in configurator, so that nothing
// leaves the machine).
class RecordingConfigurator : public IpConfigurator {
 public:
  int ConfigIP(CSnmpClient& client, const UADDR&, const char* first, const char* second,
               const char* third, const char* displayName) override {
    ++calls;
    ip = client.GetAddressIp();
    write = client.querySetCommunity();
    texts = {first, second, third, displayName};
    return answer;
  }
  int calls = 0;
  uint32_t ip = 0;
  std::string write;
  std::vector<std::string> texts;
  int answer = 0;
};

TEST(SessionAddress, IpConfigStillReachesAnUnusableAddress) {
  SimulatedDevice sim(kWritable, 3);
  const uint8_t unusable[4] = {192, 0, 0, 192};
  std::memcpy(sim.address.ip, unusable, 4);
  sim.Rebuild(3);
  ASSERT_EQ(ZAM_OK, sim.Store("ZAM_DISPLAY_NAME", "LX-EAST"));
  RecordingConfigurator fake;
  IpConfigurator* before = InstallIpConfigurator(&fake);
  CZAMValueList results;
  for (const char* v : {"127.0.0.9", "255.0.0.0", "127.0.0.1"})
    results.AddValue(CZAMValue(v, ZAM_TYPE_STRING));
  EXPECT_EQ(ZAM_OK, Call("IpConfig", sim.Instance(), results, {}));
  InstallIpConfigurator(before);
  EXPECT_EQ(1, fake.calls);
  EXPECT_EQ(0xC00000C0u, fake.ip);
  EXPECT_EQ("didevuvi", fake.write);  // card level: no port suffix
  EXPECT_EQ((std::vector<std::string>{"127.0.0.9", "255.0.0.0", "127.0.0.1", "LX-EAST"}),
            fake.texts);
  // A port-level function on the same device sends nothing.
  CZAMValueList got;
  EXPECT_EQ(ZAM_ERR_STATUS, Call("SnmpGet", sim.Instance(), got, {".1.3.6.1.4.1.32473.9.1.0"}));
  std::string stored;
  EXPECT_TRUE(sim.Stored("ZAM_IP_SETCOMMUNITYNAME", stored));
  EXPECT_EQ("didevuvi", stored);
}

// The library-wide settings reach every session: a device that never answers
// receives 1 + retries copies of a request.
TEST(SessionSettings, RetriesAsReceived) {
  for (int retries : {0, 2}) {
    SimulatedDevice sim(kWritable);
    ASSERT_NE(nullptr, sim.Instance());
    zam::snmp::SimFaults faults;
    faults.dropEvery = 1;
    sim.Faults(faults);
    ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(20, 40, retries, retries));
    CZAMValueList results;
    EXPECT_EQ(ZAM_ERR_STATUS, Call("SnmpGet", sim.Instance(), results, {".1.3.6.1.4.1.32473.9.1.0"}));
    EXPECT_EQ(static_cast<size_t>(1 + retries), sim.Log().size()) << retries;
  }
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2));
}

TEST(GetSnmpClient, ConfiguresTheCallersClient) {
  SimulatedDevice sim(kWritable, 2);
  ASSERT_NE(nullptr, sim.Instance());  // identified once, so the handle below is not
  ASSERT_EQ(ZAM_OK, sim.Store("ZAM_SETCOMMUNITYNAME", "admin"));
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(150, 900, 3, 4));
  CSnmpClient client("127.0.0.9", "x", "y", 5000, 0, 0, 0);
  EXPECT_EQ(ZAM_OK, sim.Device().GetSnmpClient(client));
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2));
  sim.ClearLog();
  EXPECT_STREQ("public.2", client.queryGetCommunity());
  EXPECT_STREQ("admin.2", client.querySetCommunity());
  EXPECT_EQ(0x7F000001u, client.GetAddressIp());
  EXPECT_EQ(150, client.GetTimeoutFirst());
  EXPECT_EQ(900, client.GetTimeoutSecond());
  EXPECT_EQ(3, client.GetRetries());
  EXPECT_EQ(4, client.GetCardRetries());
  sim.Communities("public.2", "admin.2");
  CSnmpVarBindList list;
  list.Add(CSnmpVarBind(".1.3.6.1.4.1.32473.9.1.0"));
  EXPECT_EQ(SNMP_OK, client.Get(list));
  ASSERT_EQ(1u, sim.Log().size());
  EXPECT_EQ("public.2", sim.Log()[0].community);

  CZAMDevice invalid;
  EXPECT_EQ(ZAM_ERR_INVALID_STATE, invalid.GetSnmpClient(client));

  SimulatedDevice unusable(kWritable);
  unusable.address.ip[0] = 0;
  unusable.address.ip[3] = 0;
  unusable.Rebuild(1);
  EXPECT_EQ(ZAM_ERR_STATUS, unusable.Device().GetSnmpClient(client));
}

// After a successful set the write community is stored without the suffix
// the session appended, and only that suffix.
TEST(RecordSetCommunity, StripsOnlyTheSessionsSuffix) {
  struct Case {
    int port;
    bool card;
    const char* storedWrite;
    const char* recorded;
  };
  const Case cases[] = {
      {2, false, nullptr, "didevuvi"},
      {1, false, nullptr, "didevuvi"},
      {1, false, "admin123", "admin123"},
      {3, false, "admin123", "admin123"},
      {3, false, "net.2", "net.2"},
      {5, true, "admin7", "admin7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " " << (c.storedWrite ? c.storedWrite : ""));
    SimulatedDevice sim(kWritable, c.port);
    ASSERT_NE(nullptr, sim.Instance());
    std::string wire = c.storedWrite ? c.storedWrite : "didevuvi";
    if (!c.card && c.port > 1) wire += "." + std::to_string(c.port);
    const std::string read = c.port > 1 ? "public." + std::to_string(c.port) : "public";
    sim.Communities(read.c_str(), wire.c_str());
    if (c.storedWrite) {
      ASSERT_EQ(ZAM_OK, sim.Store("ZAM_SETCOMMUNITYNAME", c.storedWrite));
    }
    CZAMValueList results;
    results.AddValue(CZAMValue("after", ZAM_TYPE_STRING));
    ASSERT_EQ(ZAM_OK, Call(c.card ? "PortavoSnmpSet" : "SnmpSet", sim.Instance(), results,
                           {".1.3.6.1.4.1.32473.9.1.0", "ASN_OCTETSTRING"}));
    for (const char* object : {"ZAM_IP_SETCOMMUNITYNAME", "ZAM_IPX_SETCOMMUNITYNAME"}) {
      std::string stored;
      EXPECT_TRUE(sim.Stored(object, stored)) << object;
      EXPECT_EQ(c.recorded, stored) << object;
    }
  }
}

TEST(RecordSetCommunity, FailedSetRecordsNothing) {
  SimulatedDevice sim("1.3.6.1.4.1.32473.9.2.0|4|read-only\n");
  sim.Communities("public", "didevuvi");
  ASSERT_EQ(ZAM_OK, sim.Store("ZAM_IP_SETCOMMUNITYNAME", "kept"));
  CZAMValueList results;
  results.AddValue(CZAMValue("x", ZAM_TYPE_STRING));
  EXPECT_NE(ZAM_OK, Call("SnmpSet", sim.Instance(), results,
                         {".1.3.6.1.4.1.32473.9.2.0", "ASN_OCTETSTRING"}));
  std::string stored;
  EXPECT_TRUE(sim.Stored("ZAM_IP_SETCOMMUNITYNAME", stored));
  EXPECT_EQ("kept", stored);
  EXPECT_FALSE(sim.Stored("ZAM_IPX_SETCOMMUNITYNAME", stored));
}

// A session closed and the next one opened on the same thread start alike:
// nothing of the earlier device's settings shows.
TEST(SessionReuse, NothingCarriesOver) {
  SimulatedDevice second(kWritable, 1);
  {
    SimulatedDevice first(kWritable, 6);
    ASSERT_NE(nullptr, first.Instance());
    ASSERT_EQ(ZAM_OK, first.Store("ZAM_GETCOMMUNITYNAME", "other"));
    first.Communities("other.6", "didevuvi.6");
    CZAMValueList results;
    Call("SnmpGet", first.Instance(), results, {".1.3.6.1.4.1.32473.9.1.0"});
    ASSERT_EQ(1u, first.Log().size());
    EXPECT_EQ("other.6", first.Log()[0].community);
  }
  SnmpSetAgentPort(second.Sim().Port(second.Index()));
  CZAMValueList results;
  EXPECT_EQ(ZAM_OK, Call("SnmpGet", second.Instance(), results, {".1.3.6.1.4.1.32473.9.1.0"}));
  ASSERT_EQ(1u, second.Log().size());
  EXPECT_EQ("public", second.Log()[0].community);
}

// Each call opens and closes a session, but the socket under it is kept per
// thread: the device sees every request of one thread come from one port,
// and another thread's from a port of its own.
TEST(SessionReuse, OneSocketPerThread) {
  SimulatedDevice sim(kWritable, 1);
  ASSERT_NE(nullptr, sim.Instance());
  auto get = [&] {
    CZAMValueList results;
    return Call("SnmpGet", sim.Instance(), results, {".1.3.6.1.4.1.32473.9.1.0"});
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ZAM_OK, get());
  ZAMResult other = ZAM_ERR_INVALID_STATE;
  std::thread([&] { other = get(); }).join();
  ASSERT_EQ(ZAM_OK, other);
  ASSERT_EQ(ZAM_OK, get());
  const auto log = sim.Log();
  ASSERT_EQ(5u, log.size());
  const uint16_t mine = log[0].fromPort;
  EXPECT_NE(0, mine);
  for (size_t i : {1u, 2u, 4u}) EXPECT_EQ(mine, log[i].fromPort) << "request " << i;
  EXPECT_NE(mine, log[3].fromPort) << "the other thread's request";
}

TEST(Session, WithoutDeviceFails) {
  SnmpSession session;
  EXPECT_EQ(ZAM_ERR_INVALID_STATE, OpenSnmpSession(nullptr, session, false));
  CloseSnmpSession(session);
  EXPECT_FALSE(session);
  CloseSnmpSession(session);  // closing twice is harmless
  // Every device-bound function refuses to run without a device.
  for (const SnmpFunctionRow* row = kSnmpFunctions; row->name; ++row) {
    const std::string name = row->name;
    if (name == "SnmpModifyOid") continue;
    // SnmpSetAll reports every failure as "nothing written"; SnmpTableHasIndex
    // always answers.
    const ZAMResult expected = name == "SnmpSetAll"          ? ZAM_ERR_SET_FAILED
                               : name == "SnmpTableHasIndex" ? ZAM_OK
                                                             : ZAM_ERR_INVALID_STATE;
    CZAMValueList results;
    results.AddValue(CZAMValue("1", ZAM_TYPE_STRING));
    EXPECT_EQ(expected, Call(row->name, nullptr, results, {".1.3.6.1.2.1.1.5.0", "ASN_INTEGER", 1}))
        << row->name;
  }
}

}  // namespace

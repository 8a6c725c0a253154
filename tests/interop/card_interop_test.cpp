// The Kestrel NC card family read end to end through CZAMDevice with snmpsim
// serving the card's SNMP rows (sim/kestrel_nc40.snmprec) and the simulated
// card serving its configuration channel, both on loopback. Skips when
// snmpsim is not installed; the same objects on our own simulator are in
// tests/access/card_model_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "access/card_functions.h"
#include "access/snmp_access_support.h"
#include "frame/platform/card/card_transport.h"
#include "frame/platform/snmp/udp.h"
#include "testsupport/card_sim.h"
#include "testsupport/process.h"

using namespace snmpaccesstest;
using namespace zam::snmp;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;

// The test skips when snmpsimd is not at this fixed path.
const char* kSnmpsimd = "/usr/bin/snmpsimd";

int FreeUdpPort() {
  zam::snmp::UdpSocket s;
  if (!s.Open() || !s.Bind(0x7F000001, 0)) return 0;
  return s.LocalPort();
}

// Polls sysDescr.0 with the community "public" until one get succeeds or the deadline passes. A
// fresh binding list is built on every attempt. Nothing sleeps between attempts.
bool WaitForAgent(int port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  CSnmpClient c("127.0.0.1", "public", "public", 200, 0, 0, port);
  while (std::chrono::steady_clock::now() < deadline) {
    CSnmpVarBindList l;
    l.Add(CSnmpVarBind(".1.3.6.1.2.1.1.1.0"));
    if (c.Get(l) == SNMP_OK) return true;
  }
  return false;
}

TEST(CardInterop, KestrelOnSnmpsim) {
  if (!ExecutableExists(kSnmpsimd)) GTEST_SKIP() << kSnmpsimd << " is not installed";
  const std::string dir = zamtest::ScratchDir("card_snmpsim");
  std::filesystem::create_directories(dir + "/data");
  std::filesystem::create_directories(dir + "/cache");
  // The community is the recording's file name; a link adds the sessions'
  // default write community.
  std::filesystem::copy_file(zamtest::SourcePath("sim/kestrel_nc40.snmprec"),
                             dir + "/data/public.snmprec");
  std::filesystem::create_symlink("public.snmprec", dir + "/data/didevuvi.snmprec");
  OpenUpDirectory(dir);
  const int port = FreeUdpPort();
  ASSERT_NE(0, port);
  std::vector<std::string> args = {
      kSnmpsimd, "--data-dir=" + dir + "/data", "--cache-dir=" + dir + "/cache",
      "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port), "--logging-method=null"};
  // When the test runs as root, snmpsimd is told to run as nobody/nogroup.
  if (RunningAsRoot()) {
    args.push_back("--process-user=nobody");
    args.push_back("--process-group=nogroup");
  }
  ChildProcess agent;
  ASSERT_TRUE(agent.Start(args, {}, dir + "/out"));
  // snmpsimd can be slow to start, so the wait allows up to 60 seconds. Its output goes to
  // dir/out, which the failure message names.
  ASSERT_TRUE(WaitForAgent(port, 60000)) << "see " << dir << "/out";

  zam::cardsim::CCardSimulator card;
  // Adds one simulated card on loopback. A negative index means it could not be added.
  const int index = card.AddCard(0x7F000001, 0, 0);
  ASSERT_GE(index, 0);
  // The card's name and first entry name set here are the texts that NC_CARD_NAME and
  // NC_QUEUE_SERVERS must show below.
  card.WithCard(index, [](zam::cardsim::CardState& s, zam::cardsim::CardFaults&) {
    s.name = "NC40-LAB";
    s.SetEntryName(0, "FS-NORTH");
    s.entries[0].status = 0;
  });
  ASSERT_TRUE(card.Start());
  // These are process-wide settings. They are saved here so that the end of the test can put them
  // back after pointing them at snmpsim and at the simulated card.
  const int savedAgent = SnmpGetAgentPort();
  const int savedRcfg = zam::card::CardServicePort("rcfg");
  const int savedHttp = zam::card::CardServicePort("http");
  SnmpSetAgentPort(port);
  zam::card::CardSetServicePort("rcfg", card.RcfgPort(index));
  zam::card::CardSetServicePort("http", card.DiagPort(index));

  // The device's address is 127.0.0.1. Its node bytes identify it in the database.
  UADDR address{};
  address.length = 28;
  address.kinds = UADDR_KIND_IP;
  address.ip[0] = 127;
  address.ip[3] = 1;
  address.node[0] = 0x02;
  address.node[5] = 0x40;
  CZAMDatabase database;
  const ZAMResult added = database.AddDevice(address, 1);
  // ZAM_DEVICE_EXISTS is also accepted, so a device with this address left in the database still
  // passes.
  ASSERT_TRUE(added == ZAM_OK || added == ZAM_DEVICE_EXISTS) << added;

  struct Case {
    const char* object;
    Strings texts;
  };
  // Each object is read through its own fresh CZAMDevice. Entries starting with "$" are compared
  // as literal text, exactly as the read returns them.
  const Case cases[] = {
      {"ZAM_DEVICEMODEL", {"Kestrel NC-40"}},
      {"NC_CARD_NAME", {"NC40-LAB"}},
      {"NC_QUEUE_SERVERS", {"1", "4", "0", "0", "0", "FS-NORTH"}},
      {"NC_PROTOCOL_STACK", {"IPX_TCP"}},
      {"NC_MAILBOX_MODE", {"HCO_MODE_MAILBOX"}},
      {"NC_STAPLER_MODE", {"STAPLER_TWO_STAPLES"}},
      {"NC_STACKER_OFFSET", {"STACKER_OFFSET_ON"}},
      {"NC_NDS_PRINT_SERVER", {"CN=NC40-PS.OU=Lab.O=Kestrel"}},
      {"NC_HAS_WEB_PAGES", {"ZAM_TRUE"}},
      {"NC_IPX_SERVERS",
       {"2", "6", "0", "$IPX_MODE_QUEUE_SERVER", "FS-NORTH", "$RCFG_CONN_STAT_000",
        "$NCP_CONNECTED", "$NDS_LOGGED_IN", "1", "$IPX_MODE_QUEUE_SERVER", "FS-SOUTH",
        "$RCFG_CONN_STAT_002", "$NCP_NO_QUEUE", "$NDS_NOT_USED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    CZAMDevice device(address, 1);
    CZAMBinding binding{CZAMObject(c.object)};
    EXPECT_EQ(ZAM_OK, device.Get(binding, 0, nullptr));
    EXPECT_EQ(c.texts, Texts(binding.ValueList()));
  }
  // A write snmpsim takes: the mailbox mode at the accessory's write object.
  {
    // The card wait scale is 0 only for this write. It is set to 100 again right after.
    zam::access::SetCardWaitScale(0);
    CZAMDevice device(address, 1);
    CZAMBinding binding{CZAMObject("NC_MAILBOX_MODE")};
    binding.AddValue(CZAMValue("HCO_MODE_SEPARATOR", ZAM_TYPE_STRING));
    EXPECT_EQ(ZAM_OK, device.Set(binding));
    zam::access::SetCardWaitScale(100);
  }

  // The database is emptied and the card stopped before the saved ports are restored, so nothing
  // is left pointing at this test's agents.
  database.RemoveAll();
  card.Stop();
  SnmpSetAgentPort(savedAgent);
  zam::card::CardSetServicePort("rcfg", savedRcfg);
  zam::card::CardSetServicePort("http", savedHttp);
}

}  // namespace

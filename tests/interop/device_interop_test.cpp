// The sample printer family read and written end to end through CZAMDevice:
// identification, status, the supplies table, the console display, a set the
// agent accepts and one it refuses. The agents are net-snmp's snmpd (the
// LX-3200dn of snmpd.conf.in), snmpsim serving the LX-5100dtn recording, and
// our own simulator serving the same recording, so that the path runs even
// where neither agent is installed. Agents run on loopback ports and are
// stopped by process id; a suite skips only when its agent is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "access/snmp_access_support.h"
#include "frame/platform/snmp/udp.h"
#include "testsupport/agents.h"

using namespace snmpaccesstest;
using namespace zam::snmp;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;

const char* const kSnmpd = kSnmpdPath;
const char* const kSnmpsimd = kSnmpsimdPath;

// What one agent's printer must show.
struct Expected {
  const char* model;
  const char* modelFile;  // first file of the chain
  const char* status;
  Strings firstSupply;  // table size and the first row, localised in English
  Strings console;
  // The set the agent refuses: object, value, code.
  const char* refusedObject;
  std::string refusedValue;
  ZAMResult refusedCode;
};

std::atomic<unsigned> g_node{0x9000};

// A database device at 127.0.0.1 (port 1) whose agent listens on agentPort.
class AgentDevice {
 public:
  explicit AgentDevice(int agentPort) : savedPort_(SnmpGetAgentPort()) {
    SnmpSetAgentPort(agentPort);
    address_.length = 28;
    address_.kinds = UADDR_KIND_IP;
    address_.ip[0] = 127;
    address_.ip[3] = 1;
    const unsigned n = g_node++;
    address_.node[0] = 0x02;
    address_.node[1] = 0xAD;
    address_.node[4] = static_cast<uint8_t>(n >> 8);
    address_.node[5] = static_cast<uint8_t>(n);
    ZAMResult added = CZAMDatabase().AddDevice(address_, 1);
    EXPECT_TRUE(added == ZAM_OK || added == ZAM_DEVICE_EXISTS) << added;
    device_ = std::make_unique<CZAMDevice>(address_, 1);
  }
  ~AgentDevice() { SnmpSetAgentPort(savedPort_); }
  CZAMDevice& operator*() { return *device_; }
  CZAMDevice* operator->() { return device_.get(); }

 private:
  int savedPort_;
  UADDR address_{};
  std::unique_ptr<CZAMDevice> device_;
};

Strings Get(CZAMDevice& device, const char* object, ZAMResult* code = nullptr) {
  CZAMBinding binding{CZAMObject(object)};
  ZAMResult r = device.Get(binding, -2, "en");
  if (code) *code = r;
  EXPECT_TRUE(code != nullptr || r == ZAM_OK) << object << " " << r;
  return Texts(binding.ValueList());
}

// The value of oid as the agent holds it, read by a bare client: type and text.
std::pair<int, std::string> AgentValue(int port, const char* oid) {
  CSnmpClient c("127.0.0.1", "public", "public", 1000, 1, 0, port);
  CSnmpVarBindList l;
  l.Add(CSnmpVarBind(oid));
  if (c.Get(l) != SNMP_OK) return {-1, ""};
  return {l.Get(0)->GetType(), std::string(l.Get(0)->GetString().c_str())};
}

void ReadAndWrite(int port, const Expected& e, const std::string& tag) {
  AgentDevice device(port);
  ASSERT_TRUE(device->IsValid());
  EXPECT_EQ(Strings{e.model}, Get(*device, "ZAM_DEVICEMODEL"));
  const Strings files = Get(*device, "ZAM_FILE_TREE");
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(e.modelFile, files[0]);
  EXPECT_EQ(Strings{"ZAM_TRUE"}, Get(*device, "ZAM_PRINTER_IS_STDMIB"));
  EXPECT_EQ(Strings{"ZAM_TRUE"}, Get(*device, "ZAM_DEVICE_IS_CONNECTED"));
  EXPECT_EQ(Strings{e.status}, Get(*device, "LX_STATUS_CODE"));
  Strings supplies = Get(*device, "LX_SUPPLIES");
  supplies.resize(std::min(supplies.size(), e.firstSupply.size()));
  EXPECT_EQ(e.firstSupply, supplies);
  EXPECT_EQ(e.console, Get(*device, "LX_CONSOLE_DISPLAY"));

  // Writes go with the write community the device's database holds.
  CZAMBinding community(CZAMObject("ZAM_SETCOMMUNITYNAME"), CZAMValue("private", ZAM_TYPE_STRING));
  ASSERT_EQ(ZAM_OK, device->SetDb(community));

  // Accepted: the agent holds the new text as an OCTET STRING.
  const std::string location = "Room " + tag;
  CZAMBinding set(CZAMObject("ZAM_SYSTEM_LOCATION"), CZAMValue(location.c_str(), ZAM_TYPE_STRING));
  EXPECT_EQ(ZAM_OK, device->Set(set));
  EXPECT_EQ(0u, set.GetError());
  EXPECT_EQ((std::pair<int, std::string>{ASN_OCTET_STRING, location}),
            AgentValue(port, ".1.3.6.1.2.1.1.6.0"));
  EXPECT_EQ(Strings{location}, Get(*device, "ZAM_SYSTEM_LOCATION"));

  // Refused: a clear code, and what the database held before stays.
  const Strings before = Get(*device, e.refusedObject);
  ASSERT_EQ(1u, before.size());
  CZAMBinding refused(CZAMObject(e.refusedObject),
                      CZAMValue(e.refusedValue.c_str(), ZAM_TYPE_STRING));
  const ZAMResult r = device->Set(refused);
  const ZAMResult code = refused.GetError() != 0 ? static_cast<ZAMResult>(refused.GetError()) : r;
  EXPECT_EQ(e.refusedCode, code);
  CZAMBinding stored{CZAMObject(e.refusedObject)};
  ASSERT_EQ(ZAM_OK, device->GetDb(stored));
  EXPECT_EQ(before, Texts(stored.ValueList()));
}

// LX-5100dtn, as the recording holds it (shared by snmpsim and our simulator).
Expected Lx5100(const char* refusedObject, std::string refusedValue, ZAMResult refusedCode) {
  return {"Lumen LX-5100dtn",
          "lumen_lx_5100dtn\\lumen_lx_5100dtn.zam",
          "WARNING_ALERTS",
          {"5", "5", "1", "Consumable", "Cyan Toner LX-C51", "100", "64"},
          {"Yellow toner low", "Ready to print"},
          refusedObject,
          std::move(refusedValue),
          refusedCode};
}

}  // namespace

// --- snmpd ----------------------------------------------------------------------------

TEST(DeviceInterop, SnmpdLx3200) {
  if (!ExecutableExists(kSnmpd)) GTEST_SKIP() << kSnmpd << " is not installed";
  const std::string dir = zamtest::ScratchDir("device_snmpd");
  const int port = FreeLoopbackPort();
  ASSERT_NE(0, port);
  ChildProcess agent;
  ASSERT_TRUE(StartSnmpd(agent, zamtest::SourcePath("tests/interop/snmpd.conf.in"), dir, port));
  ASSERT_TRUE(WaitForAgent(port, "public", 15000)) << "see " << dir << "/snmpd.log";
  // sysName is a DisplayString of at most 255 characters: a longer one is
  // refused (wrongLength, badValue in SNMPv1).
  const Expected e{"Lumen LX-3200dn",
                   "lumen_lx\\lumen_lx.zam",
                   "ASYNCH_ONLINE",
                   {"2", "5", "1", "Consumable", "Black Toner Cartridge LX-T32", "12000", "4380"},
                   {"READY"},
                   "ZAM_DISPLAY_NAME",
                   std::string(300, 'n'),
                   ZAM_ERR_SNMP_REFUSED};
  ReadAndWrite(port, e, "snmpd");
}

// --- snmpsim and our simulator on the same recording ---------------------------------

TEST(DeviceInterop, SnmpsimLx5100) {
  if (!ExecutableExists(kSnmpsimd)) GTEST_SKIP() << kSnmpsimd << " is not installed";
  const std::string dir = zamtest::ScratchDir("device_snmpsim");
  std::filesystem::create_directories(dir + "/data");
  // The community is the recording's file name; a link adds "private".
  std::filesystem::copy_file(zamtest::SourcePath("sim/lumen_lx5100.snmprec"),
                             dir + "/data/public.snmprec");
  std::filesystem::create_symlink("public.snmprec", dir + "/data/private.snmprec");
  const int port = FreeLoopbackPort();
  ASSERT_NE(0, port);
  ChildProcess agent;
  ASSERT_TRUE(StartSnmpsimd(agent, dir, port));
  ASSERT_TRUE(WaitForAgent(port, "public", 60000)) << "see " << dir << "/out";
  // prtGeneralPrinterName is read-only in the recording.
  ReadAndWrite(port, Lx5100("LX_PRINTER_NAME", "renamed", ZAM_ERR_NO_SUCH), "snmpsim");
}

TEST(DeviceInterop, OurSimulatorLx5100) {
  auto device = std::make_unique<zam::snmp::SimDevice>();
  std::string error;
  ASSERT_TRUE(device->LoadFile(zamtest::SourcePath("sim/lumen_lx5100.snmprec"), &error)) << error;
  device->writeCommunity = "private";
  zam::snmp::CSnmpSimulator sim;
  const int index = sim.AddDevice(std::move(device), 0x7F000001, 0);
  ASSERT_GE(index, 0);
  ASSERT_TRUE(sim.Start());
  ReadAndWrite(sim.Port(index), Lx5100("LX_PRINTER_NAME", "renamed", ZAM_ERR_NO_SUCH), "ours");
  sim.Stop();
}

// --- every set entry of the sample tree, on the fleet's recordings ------------------

// Each entry writes the type its agent holds: our simulator refuses a value of
// another syntax, as snmpd and snmpsim do, so a wrong or missing type fails.
TEST(DeviceInterop, SampleSetEntriesWriteTheAgentsType) {
  struct Case {
    const char* recording;
    const char* object;
    CZAMValue value;
    const char* line;  // the recording's line afterwards
  };
  const Case cases[] = {
      {"sim/fleet/corvale_ink_cx5.snmprec", "ZAM_SYSTEM_CONTACT",
       CZAMValue("Lab desk", ZAM_TYPE_STRING), "1.3.6.1.2.1.1.4.0|4:writecache|value=Lab desk"},
      {"sim/fleet/corvale_ink_cx5.snmprec", "ZAM_DISPLAY_NAME",
       CZAMValue("CX5-NEW", ZAM_TYPE_STRING), "1.3.6.1.2.1.1.5.0|4:writecache|value=CX5-NEW"},
      {"sim/fleet/corvale_ink_cx5.snmprec", "ZAM_SYSTEM_LOCATION",
       CZAMValue("Lab", ZAM_TYPE_STRING), "1.3.6.1.2.1.1.6.0|4:writecache|value=Lab"},
      {"sim/fleet/corvale_ink_cx5.snmprec", "CX_NOZZLE_CHECK", CZAMValue(1),
       "1.3.6.1.4.1.61212.3.4.0|2:writecache|value=1"},
      // Booleans, the way the get side answers them, and plain numbers.
      {"sim/fleet/corvale_ink_cx5.snmprec", "CX_QUIET_MODE", CZAMValue(false),
       "1.3.6.1.4.1.61212.3.5.0|2:writecache|value=0"},
      {"sim/fleet/corvale_ink_cx5.snmprec", "CX_QUIET_MODE", CZAMValue(1),
       "1.3.6.1.4.1.61212.3.5.0|2:writecache|value=1"},
      {"sim/fleet/lumatek_lp_2400.snmprec", "ZAM_DISPLAY_NAME",
       CZAMValue("Front desk", ZAM_TYPE_STRING),
       "1.3.6.1.4.1.61211.2.1.1.0|4:writecache|value=Front desk"},
      {"sim/fleet/lumatek_lp_2400.snmprec", "LP_ECONOMY_MODE", CZAMValue(true),
       "1.3.6.1.4.1.61211.2.4.1.0|2:writecache|value=1"},
      {"sim/fleet/lumatek_lp_3600.snmprec", "LP_ECONOMY_MODE",
       CZAMValue("ZAM_TRUE", ZAM_TYPE_STRING), "1.3.6.1.4.1.61211.2.4.1.0|2:writecache|value=1"},
      {"sim/fleet/lumatek_lp_3600.snmprec", "ZAM_SYSTEM_CONTACT",
       CZAMValue("Desk 2", ZAM_TYPE_STRING), "1.3.6.1.2.1.1.4.0|4:writecache|value=Desk 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.recording) + " " + c.object);
    auto recorded = std::make_unique<SimDevice>();
    std::string error;
    ASSERT_TRUE(recorded->LoadFile(zamtest::SourcePath(c.recording), &error)) << error;
    recorded->writeCommunity = "private";
    CSnmpSimulator sim;
    const int index = sim.AddDevice(std::move(recorded), 0x7F000001, 0);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(sim.Start());
    {
      AgentDevice device(sim.Port(index));
      CZAMBinding community(CZAMObject("ZAM_SETCOMMUNITYNAME"),
                            CZAMValue("private", ZAM_TYPE_STRING));
      ASSERT_EQ(ZAM_OK, device->SetDb(community));
      CZAMBinding set(CZAMObject(c.object), c.value);
      EXPECT_EQ(ZAM_OK, device->Set(set));
      EXPECT_EQ(0u, set.GetError());
    }
    std::string text;
    sim.WithDevice(index, [&](SimDevice& d) { text = d.ToText(); });
    const std::string oid = std::string(c.line).substr(0, std::string(c.line).find('|'));
    const size_t at = text.find(oid + "|");
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(c.line, text.substr(at, text.find('\n', at) - at));
    sim.Stop();
  }
}

// Sequential SNMP GET round trips against one agent, three ways:
//   ours     CSnmpClient::Get of one binding (encode, send, wait, decode)
//   netsnmp  net-snmp's library, snmp_synch_response with a fresh PDU
//   floor    a GET encoded once, sent on a bare UDP socket; only the request
//            id of the answer is checked (the id is patched in place)
// each against two agents started by the benchmark: snmpd (the interop
// configuration) and our simulator serving the printer recording (forked
// into its own process). The closing table gives, per agent, ours/netsnmp
// and ours/floor, and the simulator's answers per second against snmpd's
// (from the floor figures).
//
// Run pinned, so that agent and client share one CPU:
//   taskset -c 0 build/bench/bench/snmp_client_bench
// and unpinned for comparison. Nothing here passes or fails on time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "frame/platform/snmp/ber.h"
#include "ratio_main.h"
#include "testsupport/agents.h"
#include "frame/platform/snmp/snmp_client.h"
#include "testsupport/snmp_sim.h"
#include "frame/platform/snmp/udp.h"

#if ZAM_HAVE_NETSNMP
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#endif

using namespace zam::snmp;

namespace {

const char* kOid = ".1.3.6.1.2.1.1.1.0";
constexpr uint32_t kLoopback = 0x7F000001;

struct Agent {
  const char* name;
  int port = 0;
  bool up = false;
};
Agent g_sim{"sim"};
Agent g_snmpd{"snmpd"};

bool Answers(int port) {
  CSnmpClient c("127.0.0.1", "public", "private", 200, 0, 0, port);
  for (int i = 0; i < 50; ++i) {
    CSnmpVarBindList l;
    l.Add(CSnmpVarBind(kOid));
    if (c.Get(l) == SNMP_OK) return true;
  }
  return false;
}

void BM_Ours(benchmark::State& state, Agent* agent) {
  if (!agent->up) {
    state.SkipWithError("agent not running");
    return;
  }
  CSnmpClient c("127.0.0.1", "public", "private", 1000, 1, 0, agent->port);
  CSnmpVarBindList l;
  l.Add(CSnmpVarBind(kOid));
  for (auto _ : state) {
    if (c.Get(l) != SNMP_OK) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(l.Get(0)->GetLength());
  }
}

#if ZAM_HAVE_NETSNMP
void BM_NetSnmp(benchmark::State& state, Agent* agent) {
  if (!agent->up) {
    state.SkipWithError("agent not running");
    return;
  }
  netsnmp_session session;
  snmp_sess_init(&session);
  std::string peer = "127.0.0.1:" + std::to_string(agent->port);
  session.peername = const_cast<char*>(peer.c_str());
  session.version = SNMP_VERSION_1;
  static char community[] = "public";
  session.community = reinterpret_cast<u_char*>(community);
  session.community_len = std::strlen(community);
  session.timeout = 1000000;
  session.retries = 1;
  netsnmp_session* ss = snmp_open(&session);
  if (!ss) {
    state.SkipWithError("snmp_open failed");
    return;
  }
  oid name[MAX_OID_LEN];
  size_t nameLen = MAX_OID_LEN;
  read_objid(kOid, name, &nameLen);
  for (auto _ : state) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name, nameLen);
    netsnmp_pdu* response = nullptr;
    int status = snmp_synch_response(ss, pdu, &response);
    if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) {
      if (response) snmp_free_pdu(response);
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(response->variables->val_len);
    snmp_free_pdu(response);
  }
  snmp_close(ss);
}
#endif

// Reads the request id of an answer: the least decoding possible.
bool AnswerId(const uint8_t* data, size_t size, int32_t& id) {
  BerCursor top(data, size);
  const uint8_t* c;
  size_t n;
  uint8_t tag;
  if (!top.Expect(kTagSequence, c, n)) return false;
  BerCursor body(c, n);
  if (!body.Expect(kTagInteger, c, n) || !body.Expect(kTagOctetString, c, n)) return false;
  if (!body.ReadElement(tag, c, n)) return false;
  BerCursor pdu(c, n);
  int64_t v;
  if (!pdu.Expect(kTagInteger, c, n) || !DecodeInteger(c, n, v)) return false;
  id = static_cast<int32_t>(v);
  return true;
}

void BM_Floor(benchmark::State& state, Agent* agent) {
  if (!agent->up) {
    state.SkipWithError("agent not running");
    return;
  }
  Message m;
  m.community = "public";
  m.requestId = 0x01000000;  // four content bytes, patched below
  VarBindData vb;
  ParseOid(kOid, vb.oid);
  m.varbinds.push_back(vb);
  std::vector<uint8_t> packet;
  EncodeMessage(m, packet);
  // The id's content bytes follow "02 04" after the PDU header.
  size_t idAt = 0;
  for (size_t i = 0; i + 6 <= packet.size(); ++i)
    if (packet[i] == 0x02 && packet[i + 1] == 0x04 && packet[i + 2] == 0x01) {
      idAt = i + 2;
      break;
    }
  UdpSocket s;
  s.Open();
  std::vector<uint8_t> buf(65536);
  int32_t id = 0x01000000;
  for (auto _ : state) {
    ++id;
    packet[idAt] = static_cast<uint8_t>(id >> 24);
    packet[idAt + 1] = static_cast<uint8_t>(id >> 16);
    packet[idAt + 2] = static_cast<uint8_t>(id >> 8);
    packet[idAt + 3] = static_cast<uint8_t>(id);
    s.SendTo(kLoopback, static_cast<uint16_t>(agent->port), packet.data(), packet.size());
    for (;;) {
      uint32_t ip;
      uint16_t port;
      long got = s.ReceiveFrom(buf.data(), buf.size(), 1000, ip, port);
      int32_t answer;
      if (got <= 0) {
        state.SkipWithError("no answer");
        return;
      }
      if (AnswerId(buf.data(), static_cast<size_t>(got), answer) && answer == id) break;
    }
  }
}

// Collects mean real times per benchmark name for the closing table.

}  // namespace

int main(int argc, char** argv) {
  // Agents first, before any thread exists: the simulator is forked.
  ChildProcess sim, snmpd;
  g_sim.port = FreeLoopbackPort();
  sim.Fork([] {
    CSnmpSimulator s;
    auto d = std::make_unique<SimDevice>();
    if (!d->LoadFile(std::string(ZAM_SOURCE_DIR) + "/sim/printer.snmprec", nullptr)) return 1;
    if (s.AddDevice(std::move(d), kLoopback, static_cast<uint16_t>(g_sim.port)) < 0) return 1;
    s.Run();
    return 0;
  });
  g_sim.up = Answers(g_sim.port);

  std::string dir = std::filesystem::temp_directory_path() /
                    ("zam-bench-snmpd-" + std::to_string(SimProcessId()));
  if (ExecutableExists(kSnmpdPath)) {
    g_snmpd.port = FreeLoopbackPort();
    StartSnmpd(snmpd, std::string(ZAM_SOURCE_DIR) + "/tests/interop/snmpd.conf.in", dir,
               g_snmpd.port);
    for (int i = 0; i < 50 && !g_snmpd.up; ++i) {
      g_snmpd.up = Answers(g_snmpd.port);
      if (!g_snmpd.up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
#if ZAM_HAVE_NETSNMP
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  setenv("MIBS", "", 1);
  init_snmp("zam-bench");
#endif

  for (Agent* a : {&g_snmpd, &g_sim}) {
    std::string n = a->name;
    benchmark::RegisterBenchmark(("ours/" + n).c_str(), BM_Ours, a)->UseRealTime();
#if ZAM_HAVE_NETSNMP
    benchmark::RegisterBenchmark(("netsnmp/" + n).c_str(), BM_NetSnmp, a)->UseRealTime();
#endif
    benchmark::RegisterBenchmark(("floor/" + n).c_str(), BM_Floor, a)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  zambench::MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nper request, microseconds (ratio)\n");
  for (const char* agent : {"snmpd", "sim"}) {
    auto get = [&](const char* way) {
      auto it = reporter.ns.find(std::string(way) + "/" + agent);
      return it == reporter.ns.end() ? 0.0 : it->second / 1000.0;
    };
    double ours = get("ours"), net = get("netsnmp"), floor = get("floor");
    std::printf("%-6s ours %.1f  netsnmp %.1f  floor %.1f   ours/netsnmp %.3f  ours/floor %.3f\n",
                agent, ours, net, floor, net > 0 ? ours / net : 0.0,
                floor > 0 ? ours / floor : 0.0);
  }
  auto fs = reporter.ns.find("floor/sim"), fd = reporter.ns.find("floor/snmpd");
  if (fs != reporter.ns.end() && fd != reporter.ns.end())
    std::printf("answers per second: sim %.0f  snmpd %.0f   sim/snmpd %.2f\n", 1e9 / fs->second,
                1e9 / fd->second, fd->second / fs->second);
  snmpd.Stop();
  sim.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}

// The SNMP access functions against bare SNMP clients, one agent for all: our
// simulator, forked into its own process, serving the printer recording plus
// a 1,000-row subtree.
//   pipeline_get  CZAMDevice::Get of an object whose definition is one
//                 Snmp(<sysDescr.0>) with the "no_cache" policy: database
//                 look-up, evaluation, session set-up (community objects),
//                 one GET, value checks, for every call
//   client_get    CSnmpClient::Get of the same OID, one client kept
//   alternating   one of each in turn, timed apart (the ratio least
//                 disturbed by the machine's other load)
//   subtree       SnmpGetSubtree of the 1,000 rows on the device's run-time
//                 instance (one GET and 1,000 GETNEXTs, values decoded)
//   netsnmp_walk  net-snmp's library walking the same rows with GETNEXT,
//                 one PDU per row (as snmpwalk does without GETBULK)
// Each runs five times; from the medians the closing lines give
// pipeline_get/client_get (the pipeline's cost over a bare get) and the rows
// per second of subtree against netsnmp_walk.
//
// Run pinned, so that agent and caller share one CPU, as the client
// benchmark is:
//   taskset -c 0 build/rel/bench/snmp_access_bench
// Nothing here passes or fails on time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "device/device_inst.h"
#include "expr/registry.h"
#include "ratio_main.h"
#include "testsupport/agents.h"
#include "frame/platform/snmp/snmp_client.h"
#include "testsupport/snmp_sim.h"
#include "frame/platform/snmp/udp.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/object.h"
#include "zam/value_list.h"

#if ZAM_HAVE_NETSNMP
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#endif

using namespace zam::snmp;
namespace fs = std::filesystem;

namespace {

const char* const kOid = ".1.3.6.1.2.1.1.1.0";
const char* const kRowsOid = ".1.3.6.1.4.1.32473.9.70.1";
constexpr int kRows = 1000;
// The machine is shared: each benchmark runs this many times and the median
// of its runs counts.
constexpr int kRepetitions = 5;
constexpr uint32_t kLoopback = 0x7F000001;
int g_port = 0;
std::unique_ptr<CZAM> g_library;

class OpenDevice : public CZAMDevice {
 public:
  explicit OpenDevice(const CZAMDevice& device) { Clone(device); }
  CZAMDeviceInst* Instance() {
    return CreateDeviceInstance() == ZAM_OK ? GetDeviceInstance() : nullptr;
  }
};

std::unique_ptr<CZAMDevice> MakeDevice() {
  UADDR address{};
  address.length = 28;
  address.kinds = UADDR_KIND_IP;
  address.ip[0] = 127;
  address.ip[3] = 1;
  address.node[0] = 0x02;
  address.node[5] = 0x42;
  CZAMDatabase().AddDevice(address, 1);
  return std::make_unique<CZAMDevice>(address, 1);
}

void BM_PipelineGet(benchmark::State& state) {
  auto device = MakeDevice();
  CZAMBinding binding{CZAMObject("BENCH_DESCRIPTION")};
  if (device->Get(binding, 0, nullptr) != ZAM_OK) {
    state.SkipWithError("pipeline get failed");
    return;
  }
  for (auto _ : state) {
    if (device->Get(binding, 0, nullptr) != ZAM_OK) {
      state.SkipWithError("pipeline get failed");
      break;
    }
    benchmark::DoNotOptimize(binding.ValueList().Length());
  }
}

void BM_ClientGet(benchmark::State& state) {
  CSnmpClient client("127.0.0.1", "public", "didevuvi", 1000, 1, 0, g_port);
  CSnmpVarBindList list;
  list.Add(CSnmpVarBind(kOid));
  for (auto _ : state) {
    if (client.Get(list) != SNMP_OK) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(list.Get(0)->GetLength());
  }
}

// The two gets alternate within one loop, each timed on its own, so that
// the load other programs put on the machine falls on both alike. Each run
// gives the ratio of the summed times as a counter; its median is printed.

void BM_Alternating(benchmark::State& state) {
  auto device = MakeDevice();
  CZAMBinding binding{CZAMObject("BENCH_DESCRIPTION")};
  CSnmpClient client("127.0.0.1", "public", "didevuvi", 1000, 1, 0, g_port);
  CSnmpVarBindList list;
  list.Add(CSnmpVarBind(kOid));
  using Clock = std::chrono::steady_clock;
  Clock::duration pipeline{}, bare{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const ZAMResult got = device->Get(binding, 0, nullptr);
    const Clock::time_point t1 = Clock::now();
    const SnmpResult answered = client.Get(list);
    const Clock::time_point t2 = Clock::now();
    if (got != ZAM_OK || answered != SNMP_OK) {
      state.SkipWithError("get failed");
      return;
    }
    pipeline += t1 - t0;
    bare += t2 - t1;
  }
  if (bare.count() > 0)
    state.counters["pipeline/client"] =
        std::chrono::duration<double>(pipeline) / std::chrono::duration<double>(bare);
}

void BM_Subtree(benchmark::State& state) {
  auto device = MakeDevice();
  OpenDevice open(*device);
  CZAMDeviceInst* instance = open.Instance();
  const CZAMAccessFunctionEntry* entry = FindAccessFunction("SnmpGetSubtree");
  if (!instance || !entry) {
    state.SkipWithError("no instance");
    return;
  }
  CZAMValueList arg;
  arg.AddValue(CZAMValue((std::string(kRowsOid) + ".1").c_str(), ZAM_TYPE_STRING));
  CZAMValueList* args[ZAM_MAX_ACCESS_ARGS] = {&arg};
  CZAMValueList results;
  for (auto _ : state) {
    if (CallAccessFunction(entry, instance, results, args) != ZAM_OK ||
        results.Length() != kRows) {
      state.SkipWithError("walk failed");
      break;
    }
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                              benchmark::Counter::kIsRate);
}

#if ZAM_HAVE_NETSNMP
void BM_NetSnmpWalk(benchmark::State& state) {
  netsnmp_session session;
  snmp_sess_init(&session);
  std::string peer = "127.0.0.1:" + std::to_string(g_port);
  session.peername = const_cast<char*>(peer.c_str());
  session.version = SNMP_VERSION_1;
  static char community[] = "public";
  session.community = reinterpret_cast<u_char*>(community);
  session.community_len = 6;
  session.timeout = 1000000;
  session.retries = 1;
  netsnmp_session* ss = snmp_open(&session);
  if (!ss) {
    state.SkipWithError("snmp_open failed");
    return;
  }
  oid root[MAX_OID_LEN];
  size_t rootLen = MAX_OID_LEN;
  read_objid(kRowsOid, root, &rootLen);
  for (auto _ : state) {
    oid name[MAX_OID_LEN];
    size_t nameLen = rootLen;
    std::copy(root, root + rootLen, name);
    int rows = 0;
    for (;;) {
      netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
      snmp_add_null_var(pdu, name, nameLen);
      netsnmp_pdu* response = nullptr;
      int status = snmp_synch_response(ss, pdu, &response);
      if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) {
        if (response) snmp_free_pdu(response);
        break;
      }
      netsnmp_variable_list* v = response->variables;
      if (v->name_length < rootLen ||
          snmp_oid_compare(root, rootLen, v->name, rootLen) != 0) {
        snmp_free_pdu(response);
        break;
      }
      benchmark::DoNotOptimize(*v->val.integer);
      std::copy(v->name, v->name + v->name_length, name);
      nameLen = v->name_length;
      ++rows;
      snmp_free_pdu(response);
    }
    if (rows != kRows) {
      state.SkipWithError("walk failed");
      break;
    }
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                              benchmark::Counter::kIsRate);
  snmp_close(ss);
}
#endif

// The model tree: the sample tree plus the benchmark's family, identified by
// the recording's hrDeviceDescr.
std::string MakeModelRoot() {
  std::string root = (fs::temp_directory_path() /
                      ("zam-bench-access-" + std::to_string(SimProcessId())))
                         .string();
  fs::remove_all(root);
  fs::create_directories(root);
  fs::copy(std::string(ZAM_SOURCE_DIR) + "/models", root + "/models",
           fs::copy_options::recursive);
  fs::create_directories(root + "/models/bench_snmp");
  std::ofstream(root + "/models/bench_snmp/bench_snmp.zam")
      << "[conditional]\nInherit=generic\n\n[objects]\nBENCH_DESCRIPTION=Snmp(" << kOid
      << ")\n\n[object cache info]\nBENCH_DESCRIPTION=no_cache\n";
  fs::create_directories(root + "/data");
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  // The agent first, before any thread exists: the simulator is forked.
  ChildProcess sim;
  g_port = FreeLoopbackPort();
  sim.Fork([] {
    CSnmpSimulator s;
    auto d = std::make_unique<SimDevice>();
    if (!d->LoadFile(std::string(ZAM_SOURCE_DIR) + "/sim/printer.snmprec", nullptr)) return 1;
    std::string rows = "1.3.6.1.2.1.25.3.2.1.3.1|4|Bench Snmp\n";
    for (int i = 1; i <= kRows; ++i)
      rows += std::string(kRowsOid + 1) + "." + std::to_string(i) + "|2|" + std::to_string(i) + "\n";
    if (!d->LoadText(rows, nullptr)) return 1;
    d->writeCommunity = "didevuvi";
    if (s.AddDevice(std::move(d), kLoopback, static_cast<uint16_t>(g_port)) < 0) return 1;
    s.Run();
    return 0;
  });
  SnmpSetAgentPort(g_port);
  {
    CSnmpClient probe("127.0.0.1", "public", "didevuvi", 200, 0, 0, g_port);
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) {
      CSnmpVarBindList l;
      l.Add(CSnmpVarBind(kOid));
      up = probe.Get(l) == SNMP_OK;
    }
    if (!up) std::fprintf(stderr, "the simulator does not answer\n");
  }
  const std::string root = MakeModelRoot();
  g_library = std::make_unique<CZAM>((root + "/models/").c_str(), (root + "/data/").c_str(),
                                     nullptr, 0, 0, 0);
#if ZAM_HAVE_NETSNMP
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  setenv("MIBS", "", 1);
  init_snmp("zam-bench");
#endif
  benchmark::RegisterBenchmark("pipeline_get", BM_PipelineGet)
      ->UseRealTime()
      ->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("client_get", BM_ClientGet)
      ->UseRealTime()
      ->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("alternating", BM_Alternating)
      ->UseRealTime()
      ->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("subtree", BM_Subtree)
      ->UseRealTime()
      ->Repetitions(kRepetitions);
#if ZAM_HAVE_NETSNMP
  benchmark::RegisterBenchmark("netsnmp_walk", BM_NetSnmpWalk)
      ->UseRealTime()
      ->Repetitions(kRepetitions);
#endif
  benchmark::Initialize(&argc, argv);
  zambench::MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double pipeline = reporter.At("pipeline_get"), client = reporter.At("client_get");
  const double subtree = reporter.At("subtree"), walk = reporter.At("netsnmp_walk");
  std::printf("\npipeline_get %.1f us, client_get %.1f us: pipeline/client %.3f (target <= 1.3)\n",
              pipeline / 1000, client / 1000, client > 0 ? pipeline / client : 0.0);
  const auto alternating = reporter.counters["alternating"].find("pipeline/client");
  if (alternating != reporter.counters["alternating"].end())
    std::printf("alternating pipeline and client gets: pipeline/client %.3f (target <= 1.3)\n",
                alternating->second);
  if (subtree > 0 && walk > 0)
    std::printf("rows per second: subtree %.0f, netsnmp walk %.0f: subtree/netsnmp %.3f "
                "(target >= 1.0)\n",
                kRows * 1e9 / subtree, kRows * 1e9 / walk, walk / subtree);
  CZAMDatabase().RemoveAll();
  g_library.reset();
  sim.Stop();
  fs::remove_all(root);
  return 0;
}

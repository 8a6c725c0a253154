// Walks of a 10,000-row table by three kinds of client on two agents, both
// started by the benchmark on loopback ports: our simulator, and net-snmp's
// snmpd serving the same table.
//
// The table (one column of 10,000 text rows below .1.3.6.1.4.1.32473.9.1.1.2)
// is generated when the benchmark starts, into the build tree: a recording for
// the simulator (forked into its own process) and an snmpd configuration
// holding the same objects as "override" lines (the way snmpd serves objects
// of its configuration). One iteration is one whole walk of the table:
//   zam_bulk/<agent>      the library's walk: the SnmpGetSubtree access
//                         function on a device's run-time instance, with
//                         walks by get-bulk of 10 (CZAM::SetSNMPBulk)
//   snmpbulkwalk/<agent>  net-snmp's snmpbulkwalk tool, max-repetitions 10
//                         (its default), output to /dev/null; one process per
//                         walk, as the tool is used
//   zam_next/<agent>      the same access function walking by get-next
//   netsnmp_next/<agent>  net-snmp's library walking by get-next, one PDU per
//                         row (snmp_synch_response), in this process
//   bulk10/<agent>, bulk50/<agent>, next/<agent>
//                         a bare client written with the BER codec on a UDP
//                         socket: get-bulk of 10 and 50, and get-next; the
//                         agents' own speed, the client's cost kept small
// Each walk must bring back every row, or the benchmark stops with an error.
// The closing tables give rows per second of our walks against net-snmp's on
// each agent, and answers per second of the simulator against snmpd.
// Run it pinned, so that agent and client share one CPU, and unpinned:
//   taskset -c 0 build/rel/bench/snmp_bulk_bench
// Nothing here passes or fails on time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device/device_inst.h"
#include "expr/registry.h"
#include "frame/platform/snmp/ber.h"
#include "frame/platform/snmp/snmp_client.h"
#include "frame/platform/snmp/udp.h"
#include "testsupport/process.h"
#include "testsupport/snmp_sim.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/value_list.h"

#if ZAM_HAVE_NETSNMP
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#endif

using namespace zam::snmp;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr size_t kRows = 10000;
// The column walked; its rows are kColumn.1 to kColumn.10000.
const char* const kColumn = "1.3.6.1.4.1.32473.9.1.1.2";
constexpr int kBulk = 10;

struct Agent {
  const char* name;
  int port = 0;
  bool up = false;
};
Agent g_sim{"sim"};
Agent g_snmpd{"snmpd"};
std::string g_dir;
std::unique_ptr<CZAM> g_library;

int FreePort() {
  UdpSocket s;
  if (!s.Open() || !s.Bind(kLoopback, 0)) return 0;
  return s.LocalPort();
}

// The table as a recording and as snmpd "override" lines: the same OIDs,
// types and values. The recording also names the device, so that the
// library identifies it without a model of its own.
void WriteTable(const std::string& recording, const std::string& snmpdConf, int snmpdPort) {
  std::ofstream rec(recording), conf(snmpdConf);
  conf << "agentAddress udp:127.0.0.1:" << snmpdPort << "\n"
       << "rocommunity public 127.0.0.1\n"
       << "maxGetbulkResponses 1000\n";
  rec << "1.3.6.1.2.1.1.1.0|4|bulk benchmark table\n";
  char text[16];
  for (size_t r = 1; r <= kRows; ++r) {
    std::snprintf(text, sizeof text, "row %05zu", r);
    rec << kColumn << "." << r << "|4|" << text << "\n";
    conf << "override ." << kColumn << "." << r << " octet_str \"" << text << "\"\n";
  }
}

// One bare client walking the table; buffers kept between walks.
class Walker {
 public:
  explicit Walker(int port) : port_(static_cast<uint16_t>(port)), in_(65536) {
    socket_.Open();
    ParseOid(kColumn, root_);
    request_.version = kVersion2c;
    request_.community = "public";
    request_.varbinds.resize(1);
  }

  // Walks the whole table; false when an answer does not come or is wrong.
  // maxRepetitions 0 walks with get-next.
  bool Walk(int32_t maxRepetitions, size_t& rows, size_t& answers) {
    rows = answers = 0;
    request_.pduType = maxRepetitions ? kPduGetBulk : kPduGetNext;
    request_.errorStatus = 0;
    request_.errorIndex = maxRepetitions;
    request_.varbinds[0].oid = root_;
    for (;;) {
      if (!Exchange()) return false;
      ++answers;
      if (answer_.errorStatus != kErrNoError || answer_.varbinds.empty()) return false;
      for (const VarBindData& vb : answer_.varbinds) {
        if (vb.type == kTagEndOfMibView || !InTable(vb.oid)) return true;
        ++rows;
      }
      request_.varbinds[0].oid = answer_.varbinds.back().oid;
    }
  }

 private:
  bool InTable(const Oid& oid) const {
    return oid.size() > root_.size() && std::equal(root_.begin(), root_.end(), oid.begin());
  }
  bool Exchange() {
    request_.requestId = ++id_;
    const VarBindData* vb = &request_.varbinds[0];
    const uint8_t* data;
    size_t size;
    if (!EncodeMessageInPlace(request_, &vb, 1, true, scratch_, data, size)) return false;
    if (!socket_.SendTo(kLoopback, port_, data, size)) return false;
    for (;;) {
      uint32_t ip;
      uint16_t port;
      long got = socket_.ReceiveFrom(in_.data(), in_.size(), 2000, ip, port);
      if (got <= 0) return false;
      if (DecodeMessage(in_.data(), static_cast<size_t>(got), answer_) &&
          answer_.requestId == id_)
        return true;
    }
  }

  UdpSocket socket_;
  uint16_t port_;
  Oid root_;
  Message request_, answer_;
  std::vector<uint8_t> scratch_, in_;
  int32_t id_ = 1;
};

void Rates(benchmark::State& state, size_t rows, size_t answers) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                benchmark::Counter::kIsRate);
  if (answers > 0)
    state.counters["answers/s"] = benchmark::Counter(static_cast<double>(answers),
                                                     benchmark::Counter::kIsRate);
}

void BM_Bare(benchmark::State& state, Agent* agent, int32_t maxRepetitions) {
  if (!agent->up) {
    state.SkipWithError("agent not running");
    return;
  }
  Walker w(agent->port);
  size_t rows = 0, answers = 0, totalRows = 0, totalAnswers = 0;
  for (auto _ : state) {
    if (!w.Walk(maxRepetitions, rows, answers) || rows != kRows) {
      state.SkipWithError(("walk failed after " + std::to_string(rows) + " rows").c_str());
      return;
    }
    totalRows += rows;
    totalAnswers += answers;
  }
  Rates(state, totalRows, totalAnswers);
}

// A device of the library at 127.0.0.1; the agent's port is the process-wide
// setting, changed per benchmark.
class OpenDevice : public CZAMDevice {
 public:
  OpenDevice(const UADDR& address, int type) : CZAMDevice(address, type) {}
  CZAMDeviceInst* Instance() {
    return CreateDeviceInstance() == ZAM_OK ? GetDeviceInstance() : nullptr;
  }
};

std::unique_ptr<OpenDevice> MakeDevice() {
  UADDR address{};
  address.length = 28;
  address.kinds = UADDR_KIND_IP;
  address.ip[0] = 127;
  address.ip[3] = 1;
  address.node[0] = 0x02;
  address.node[5] = 0x01;
  CZAMDatabase().AddDevice(address, 1);
  return std::make_unique<OpenDevice>(address, 1);
}

void BM_Library(benchmark::State& state, Agent* agent, int maxRepetitions) {
  if (!agent->up) {
    state.SkipWithError("agent not running");
    return;
  }
  SnmpSetAgentPort(agent->port);
  CZAM::SetSNMPBulk(maxRepetitions);
  auto device = MakeDevice();
  CZAMDeviceInst* instance = device->Instance();
  const CZAMAccessFunctionEntry* entry = FindAccessFunction("SnmpGetSubtree");
  if (!instance || !entry) {
    state.SkipWithError("no device instance");
    return;
  }
  CZAMValueList arg;
  arg.AddValue(CZAMValue((std::string(kColumn) + ".1").c_str(), ZAM_TYPE_STRING));
  CZAMValueList* args[ZAM_MAX_ACCESS_ARGS] = {&arg};
  CZAMValueList results;
  size_t rows = 0;
  for (auto _ : state) {
    if (CallAccessFunction(entry, instance, results, args) != ZAM_OK ||
        static_cast<size_t>(results.Length()) != kRows) {
      state.SkipWithError(("walk failed after " + std::to_string(results.Length()) + " rows")
                              .c_str());
      break;
    }
    rows += kRows;
  }
  CZAM::SetSNMPBulk(0);
  Rates(state, rows, 0);
}

// snmpbulkwalk, one process per walk. Its rows are counted once before the
// timing starts (WalkToolRows).
std::vector<std::string> BulkwalkCommand(const Agent& agent) {
  return {"/usr/bin/snmpbulkwalk", "-v2c", "-c", "public", "-Cr" + std::to_string(kBulk),
          "-On", "-t", "2", "-r", "1", "-m", "",
          "127.0.0.1:" + std::to_string(agent.port), std::string(".") + kColumn};
}

size_t WalkToolRows(const Agent& agent) {
  const std::string out = g_dir + "/bulkwalk-" + agent.name + ".out";
  ChildProcess tool;
  if (!tool.Start(BulkwalkCommand(agent), {"SNMPCONFPATH=" + g_dir + "/none"}, out) ||
      tool.Wait(60000) != 0)
    return 0;
  std::ifstream in(out);
  size_t rows = 0;
  // One line per row; past the end of an agent's tree the tool also prints
  // the last OID with "No more variables left".
  for (std::string line; std::getline(in, line);)
    if (line.rfind(std::string(".") + kColumn + ".", 0) == 0 &&
        line.find(" = STRING: ") != std::string::npos)
      ++rows;
  return rows;
}

void BM_Bulkwalk(benchmark::State& state, Agent* agent) {
  if (!agent->up || !ExecutableExists("/usr/bin/snmpbulkwalk")) {
    state.SkipWithError("agent or snmpbulkwalk missing");
    return;
  }
  const size_t rows = WalkToolRows(*agent);
  if (rows != kRows) {
    state.SkipWithError(("snmpbulkwalk gave " + std::to_string(rows) + " rows").c_str());
    return;
  }
  size_t total = 0;
  for (auto _ : state) {
    ChildProcess tool;
    if (!tool.Start(BulkwalkCommand(*agent), {"SNMPCONFPATH=" + g_dir + "/none"}, "") ||
        tool.Wait(60000) != 0) {
      state.SkipWithError("snmpbulkwalk failed");
      return;
    }
    total += kRows;
  }
  Rates(state, total, 0);
}

#if ZAM_HAVE_NETSNMP
void BM_NetSnmpNext(benchmark::State& state, Agent* agent) {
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
  session.community_len = 6;
  session.timeout = 2000000;
  session.retries = 1;
  netsnmp_session* ss = snmp_open(&session);
  if (!ss) {
    state.SkipWithError("snmp_open failed");
    return;
  }
  oid root[MAX_OID_LEN];
  size_t rootLen = MAX_OID_LEN;
  read_objid((std::string(".") + kColumn).c_str(), root, &rootLen);
  size_t total = 0;
  for (auto _ : state) {
    oid name[MAX_OID_LEN];
    size_t nameLen = rootLen;
    std::copy(root, root + rootLen, name);
    size_t rows = 0;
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
      if (v->name_length < rootLen || snmp_oid_compare(root, rootLen, v->name, rootLen) != 0) {
        snmp_free_pdu(response);
        break;
      }
      benchmark::DoNotOptimize(v->val.string);
      std::copy(v->name, v->name + v->name_length, name);
      nameLen = v->name_length;
      ++rows;
      snmp_free_pdu(response);
    }
    if (rows != kRows) {
      state.SkipWithError(("walk failed after " + std::to_string(rows) + " rows").c_str());
      break;
    }
    total += rows;
  }
  Rates(state, total, 0);
  snmp_close(ss);
}
#endif

// Keeps rows/s and answers/s per benchmark name for the closing tables.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::pair<double, double>> rates;  // rows/s, answers/s
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      // With repetitions the median stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto rows = r.counters.find("rows/s"), answers = r.counters.find("answers/s");
      rates[r.run_name.function_name] = {
          rows != r.counters.end() ? rows->second.value : 0.0,
          answers != r.counters.end() ? answers->second.value : 0.0};
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

bool Answers(int port) {
  Walker w(port);
  size_t rows, answers;
  for (int i = 0; i < 100; ++i) {
    if (w.Walk(50, rows, answers) && rows == kRows) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  g_dir = std::string(ZAM_BINARY_DIR) + "/bench-bulk-" + std::to_string(SimProcessId());
  fs::create_directories(g_dir + "/persist");
  fs::create_directories(g_dir + "/data");
  fs::create_directories(g_dir + "/none");
  g_sim.port = FreePort();
  g_snmpd.port = FreePort();
  WriteTable(g_dir + "/table.snmprec", g_dir + "/snmpd.conf", g_snmpd.port);

  // Agents first, before any thread exists: the simulator is forked.
  ChildProcess sim, snmpd;
  sim.Fork([&] {
    CSnmpSimulator s;
    auto d = std::make_unique<SimDevice>();
    if (!d->LoadFile(g_dir + "/table.snmprec", nullptr)) return 1;
    if (s.AddDevice(std::move(d), kLoopback, static_cast<uint16_t>(g_sim.port)) < 0) return 1;
    s.Run();
    return 0;
  });
  if (ExecutableExists("/usr/sbin/snmpd")) {
    snmpd.Start({"/usr/sbin/snmpd", "-f", "-C", "-c", g_dir + "/snmpd.conf", "-m", "", "-Lf",
                 "/dev/null", "-p", g_dir + "/snmpd.pid"},
                {"SNMP_PERSISTENT_DIR=" + g_dir + "/persist"}, "");
  }
  g_sim.up = Answers(g_sim.port);
  g_snmpd.up = snmpd.Running() && Answers(g_snmpd.port);

  g_library = std::make_unique<CZAM>((std::string(ZAM_SOURCE_DIR) + "/models/").c_str(),
                                     (g_dir + "/data/").c_str(), nullptr, 0, 0, 0);
  g_library->SetSNMPInfo(2000, 2000, 1, 1);
#if ZAM_HAVE_NETSNMP
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  setenv("MIBS", "", 1);
  init_snmp("zam-bench");
#endif

  Agent* const agents[] = {&g_snmpd, &g_sim};
  auto add = [](const std::string& name, auto&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), args...)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  for (Agent* a : agents) {
    const std::string at = std::string("/") + a->name;
    add("zam_bulk" + at, BM_Library, a, kBulk);
    add("snmpbulkwalk" + at, BM_Bulkwalk, a);
    add("zam_next" + at, BM_Library, a, 0);
#if ZAM_HAVE_NETSNMP
    add("netsnmp_next" + at, BM_NetSnmpNext, a);
#endif
  }
  const std::pair<const char*, int32_t> modes[] = {{"bulk10", 10}, {"bulk50", 50}, {"next", 0}};
  for (const auto& [mode, reps] : modes)
    for (Agent* a : agents) add(std::string(mode) + "/" + a->name, BM_Bare, a, reps);
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto rate = [&](const std::string& name, bool answers) {
    auto it = reporter.rates.find(name);
    if (it == reporter.rates.end()) return 0.0;
    return answers ? it->second.second : it->second.first;
  };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\nwalk of %zu rows, rows/s      ours          net-snmp      ours/net-snmp\n",
              kRows);
  for (Agent* a : agents) {
    const std::string at = std::string("/") + a->name;
    for (const auto& [ours, theirs, label] :
         {std::tuple{"zam_bulk", "snmpbulkwalk", "bulk 10 "}, {"zam_next", "netsnmp_next", "get-next"}}) {
      const double o = rate(ours + at, false), t = rate(theirs + at, false);
      if (o > 0 && t > 0)
        std::printf("%s on %-6s        %10.0f    %10.0f      %.2f\n", label, a->name, o, t,
                    ratio(o, t));
    }
  }
  std::printf("\nagents, answers/s           sim           snmpd         sim/snmpd\n");
  for (const auto& [mode, reps] : modes) {
    const double s = rate(std::string(mode) + "/sim", true);
    const double d = rate(std::string(mode) + "/snmpd", true);
    if (s > 0 && d > 0)
      std::printf("%-8s                %10.0f    %10.0f      %.2f\n", mode, s, d, ratio(s, d));
  }
  CZAMDatabase().RemoveAll();
  g_library.reset();
  snmpd.Stop();
  sim.Stop();
  fs::remove_all(g_dir);
  return 0;
}

// Walks of a 10,000-row table: our simulator against net-snmp's snmpd serving
// the same table, both started by the benchmark on loopback ports.
//
// The table (two columns of 5,000 rows each: a text and an integer, below
// .1.3.6.1.4.1.32473.9) is generated when the benchmark starts, into the
// build tree: a recording for the simulator (forked into its own process) and
// an snmpd configuration holding the same objects as "override" lines (the
// way snmpd serves objects of its configuration). One iteration is one whole
// walk of the table from the same client, written with the BER codec on a
// bare UDP socket:
//   bulk10/<agent>, bulk50/<agent>  get-bulk, max-repetitions 10 (net-snmp's
//                                   snmpbulkwalk default) and 50
//   next/<agent>                    get-next, one object per request
// Each walk must bring back every row, or the benchmark stops with an error.
// The closing table gives answers per second and rows per second per agent,
// and the simulator's rate as a ratio to snmpd's. Run it pinned, so that
// agent and client share one CPU, and unpinned:
//   taskset -c 0 build/rel/bench/snmp_bulk_bench
// Nothing here passes or fails on time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "frame/platform/snmp/ber.h"
#include "frame/platform/snmp/udp.h"
#include "testsupport/process.h"
#include "testsupport/snmp_sim.h"

using namespace zam::snmp;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kRowsPerColumn = 5000;
constexpr size_t kRows = 2 * kRowsPerColumn;
const char* kTable = "1.3.6.1.4.1.32473.9";

struct Agent {
  const char* name;
  int port = 0;
  bool up = false;
};
Agent g_sim{"sim"};
Agent g_snmpd{"snmpd"};

int FreePort() {
  UdpSocket s;
  if (!s.Open() || !s.Bind(kLoopback, 0)) return 0;
  return s.LocalPort();
}

// The table as a recording and as snmpd "override" lines: the same OIDs,
// types and values.
void WriteTable(const std::string& recording, const std::string& snmpdConf, int snmpdPort) {
  std::ofstream rec(recording), conf(snmpdConf);
  conf << "agentAddress udp:127.0.0.1:" << snmpdPort << "\n"
       << "rocommunity public 127.0.0.1\n"
       << "maxGetbulkResponses 1000\n";
  char text[16];
  for (int r = 1; r <= kRowsPerColumn; ++r) {
    std::snprintf(text, sizeof text, "row %05d", r);
    rec << kTable << ".1.1.2." << r << "|4|" << text << "\n";
    conf << "override ." << kTable << ".1.1.2." << r << " octet_str \"" << text << "\"\n";
  }
  for (int r = 1; r <= kRowsPerColumn; ++r) {
    rec << kTable << ".1.1.3." << r << "|2|" << r * 7 << "\n";
    conf << "override ." << kTable << ".1.1.3." << r << " integer " << r * 7 << "\n";
  }
}

// One client walking the table; buffers kept between walks.
class Walker {
 public:
  explicit Walker(int port) : port_(static_cast<uint16_t>(port)), in_(65536) {
    socket_.Open();
    ParseOid(kTable, root_);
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

void BM_Walk(benchmark::State& state, Agent* agent, int32_t maxRepetitions) {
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
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(totalRows), benchmark::Counter::kIsRate);
  state.counters["answers/s"] =
      benchmark::Counter(static_cast<double>(totalAnswers), benchmark::Counter::kIsRate);
}

// Keeps rows/s and answers/s per benchmark name for the closing table.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::pair<double, double>> rates;  // rows/s, answers/s
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      // With repetitions the median stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto rows = r.counters.find("rows/s"), answers = r.counters.find("answers/s");
      if (rows != r.counters.end() && answers != r.counters.end())
        rates[r.run_name.function_name] = {rows->second.value, answers->second.value};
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
  const std::string dir = std::string(ZAM_BINARY_DIR) + "/bench-bulk-" +
                          std::to_string(SimProcessId());
  std::filesystem::create_directories(dir + "/persist");
  g_sim.port = FreePort();
  g_snmpd.port = FreePort();
  WriteTable(dir + "/table.snmprec", dir + "/snmpd.conf", g_snmpd.port);

  // Agents first, before any thread exists: the simulator is forked.
  ChildProcess sim, snmpd;
  sim.Fork([&] {
    CSnmpSimulator s;
    auto d = std::make_unique<SimDevice>();
    if (!d->LoadFile(dir + "/table.snmprec", nullptr)) return 1;
    if (s.AddDevice(std::move(d), kLoopback, static_cast<uint16_t>(g_sim.port)) < 0) return 1;
    s.Run();
    return 0;
  });
  if (ExecutableExists("/usr/sbin/snmpd")) {
    snmpd.Start({"/usr/sbin/snmpd", "-f", "-C", "-c", dir + "/snmpd.conf", "-m", "", "-Lf",
                 "/dev/null", "-p", dir + "/snmpd.pid"},
                {"SNMP_PERSISTENT_DIR=" + dir + "/persist"}, "");
  }
  g_sim.up = Answers(g_sim.port);
  g_snmpd.up = snmpd.Running() && Answers(g_snmpd.port);

  const std::pair<const char*, int32_t> modes[] = {{"bulk10", 10}, {"bulk50", 50}, {"next", 0}};
  for (const auto& [mode, reps] : modes) {
    for (Agent* a : {&g_snmpd, &g_sim}) {
      benchmark::RegisterBenchmark((std::string(mode) + "/" + a->name).c_str(), BM_Walk, a, reps)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nwalk of %zu rows     answers/s (sim, snmpd)      rows/s (sim, snmpd)     "
              "sim/snmpd\n", kRows);
  for (const auto& [mode, reps] : modes) {
    auto s = reporter.rates.find(std::string(mode) + "/sim");
    auto d = reporter.rates.find(std::string(mode) + "/snmpd");
    if (s == reporter.rates.end() || d == reporter.rates.end()) continue;
    std::printf("%-8s            %9.0f %9.0f         %10.0f %10.0f      %.2f\n", mode,
                s->second.second, d->second.second, s->second.first, d->second.first,
                d->second.first > 0 ? s->second.first / d->second.first : 0.0);
  }
  snmpd.Stop();
  sim.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}

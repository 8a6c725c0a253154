// Scrapes of one simulated printer, zamctl serve against
// prometheus-snmp-exporter (Debian's package, with the module in
// snmp_exporter_printer.yml for the same Printer MIB objects), at 1 and at 8
// concurrent scrapers. Both exporters read the printer at every scrape
// (zamctl with --max-age 0) from the same simulator, which runs in this
// process. Each scraper keeps one HTTP connection.
//
// The machine is shared, and its load changes from second to second: each
// case runs five times, the runs of all cases shuffled together, and the
// figures are the medians of the five. zamctl joins concurrent scrapes of
// one target to the scrape in progress, so its rate at 8 scrapers counts
// answers, not device reads.
//
// The closing lines give zamctl's scrape rate as a ratio to the exporter's at
// 1 and 8 scrapers, and the ratio of mean latencies at 1 scraper. Nothing
// passes or fails on time.
//
//   build/rel/tools/zamctl/zamctl_serve_bench   (a Release build)
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/process.h"
#include "testsupport/snmp_sim.h"

namespace {

using zam::snmp::ChildProcess;

int g_zamctlPort = 0, g_exporterPort = 0;
std::string g_target, g_exporterTarget;
const char* const kObjects = "ZAM_DEVICEMODEL,PRINTER_STATUS,PRINTER_PAGE_COUNT,PRINTER_MARKER_LEVELS";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitForHttp(int port, const std::string& path) {
  for (int i = 0; i < 300; ++i) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get(path.c_str());
    if (r && r->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void Scrape(benchmark::State& state, int port, const std::string& path, const char* mustHave) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_read_timeout(30, 0);
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = client.Get(path.c_str());
    if (!r || r->status != 200 || r->body.find(mustHave) == std::string::npos) {
      state.SkipWithError("scrape failed");
      break;
    }
    bytes += r->body.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_scrape"] =
      state.iterations() ? static_cast<double>(bytes) / static_cast<double>(state.iterations()) : 0;
}

void BM_ZamctlServe(benchmark::State& state) {
  Scrape(state, g_zamctlPort, "/metrics?target=" + g_target + "&objects=" + kObjects,
         "zam_printer_page_count{");
}

void BM_SnmpExporter(benchmark::State& state) {
  Scrape(state, g_exporterPort, "/snmp?module=printer&target=" + g_exporterTarget,
         "prtMarkerLifeCount{");
}

BENCHMARK(BM_ZamctlServe)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1);
BENCHMARK(BM_SnmpExporter)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  // Five shuffled repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) repetitions = true;
  char repeat[] = "--benchmark_repetitions=5";
  char shuffle[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!repetitions) {
    args.push_back(repeat);
    args.push_back(shuffle);
    args.push_back(aggregates);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  zam::snmp::CSnmpSimulator sim;
  auto device = std::make_unique<zam::snmp::SimDevice>();
  std::string error;
  if (!device->LoadFile(std::string(ZAM_SOURCE_DIR) + "/sim/fleet/lumatek_lp_2400.snmprec", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int index = sim.AddDevice(std::move(device), 0x7F000001, 0);
  if (index < 0 || !sim.Start()) return 1;
  int simPort = sim.Port(index);
  g_target = "127.0.0.1";

  std::string scratch = std::string(ZAM_BINARY_DIR) + "/zamctl-serve-bench";
  std::system(("mkdir -p " + scratch).c_str());
  ChildProcess zamctl, exporter;
  g_zamctlPort = 19640 + static_cast<int>(::getpid() % 1000);
  g_exporterPort = g_zamctlPort + 1000;
  zamctl.Start({ZAMCTL_PATH, "-p", std::to_string(simPort), "-m",
                std::string(ZAM_SOURCE_DIR) + "/models", "-t", "1", "-r", "1", "--max-age", "0",
                "serve", "--listen", "127.0.0.1:" + std::to_string(g_zamctlPort),
                "--allow", "127.0.0.0/8", "--max-per-target", "64"},
               {}, scratch + "/zamctl.out");
  exporter.Start({"/usr/bin/prometheus-snmp-exporter",
                  "--config.file=" + std::string(ZAM_SOURCE_DIR) +
                      "/tools/zamctl/bench/snmp_exporter_printer.yml",
                  "--web.listen-address=127.0.0.1:" + std::to_string(g_exporterPort),
                  "--log.level=warn"},
                 {}, scratch + "/exporter.out");
  // The exporter's target carries the agent port; zamctl's port is its -p.
  g_exporterTarget = "127.0.0.1:" + std::to_string(simPort);
  if (!WaitForHttp(g_zamctlPort, "/healthz") || !WaitForHttp(g_exporterPort, "/")) {
    std::fprintf(stderr, "exporters did not start:\n%s\n%s\n", ReadAll(scratch + "/zamctl.out").c_str(),
                 ReadAll(scratch + "/exporter.out").c_str());
    return 1;
  }
  struct Collector : benchmark::ConsoleReporter {
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run>& runs) override {
      // The median of repetitions, or the single run when there is one.
      for (const Run& r : runs) {
        bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
        if (!median && (r.run_type != Run::RT_Iteration || r.repetitions > 1)) continue;
        auto it = r.counters.find("items_per_second");
        if (it != r.counters.end()) rate[r.run_name.str()] = it->second;
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* threads : {"1", "8"}) {
    std::string z = std::string("BM_ZamctlServe/min_time:1.000/real_time/threads:") + threads;
    std::string e = std::string("BM_SnmpExporter/min_time:1.000/real_time/threads:") + threads;
    if (reporter.rate[e] > 0)
      std::printf("scrapes per second, %s scraper(s): zamctl %.0f, snmp_exporter %.0f, ratio %.2f\n",
                  threads, reporter.rate[z], reporter.rate[e], reporter.rate[z] / reporter.rate[e]);
  }
  std::string z1 = "BM_ZamctlServe/min_time:1.000/real_time/threads:1";
  std::string e1 = "BM_SnmpExporter/min_time:1.000/real_time/threads:1";
  if (reporter.rate[z1] > 0 && reporter.rate[e1] > 0)
    std::printf("mean scrape latency, 1 scraper: zamctl %.2f ms, snmp_exporter %.2f ms, ratio %.2f\n",
                1000 / reporter.rate[z1], 1000 / reporter.rate[e1], reporter.rate[e1] / reporter.rate[z1]);
  zamctl.Stop();
  exporter.Stop();
  sim.Stop();
  benchmark::Shutdown();
  return 0;
}

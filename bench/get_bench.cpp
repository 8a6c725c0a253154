// The hot path of every management program: a cached Get, an object answered
// from the database, on one thread and on two threads with one device handle
// each.
//
//   HashMapCopy   baseline: a look-up of the device and then of the object in
//                 two plain std::unordered_maps (no lock) and a copy of the
//                 same three values (an integer and two short strings) into
//                 the caller's vector.
//   CachedGet     CZAMDevice::Get of a binding whose object has no policy
//                 (served like "static") and three stored values, with the
//                 default time-out and no language; the binding is reused,
//                 as callers do.
//   CachedGetDb   CZAMDevice::GetDb of the same binding (database only).
//   FirstGet      a new handle on a device whose model files are recorded in
//                 the database ("ZAM_FILE_TREE" naming a specific model), and
//                 its first Get: "ZAM_VENDOR" with time-out 0, so the handle
//                 makes its run-time instance, takes the recorded file list
//                 and evaluates the object. Reports evaluations per get.
//
// The library is created on the sample model tree (models/) with no database
// file; the stored values are written with SetDb before the runs. Times are
// wall-clock per get and per thread; the program prints gets per second, the
// ratio of each time to the baseline with the same number of threads, and the
// two-thread rate as a multiple of the one-thread rate (2.0 means the threads
// do not slow each other down). Nothing passes or fails on time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "expr/evaluator.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/object.h"
#include "zam/value.h"

#ifndef ZAM_SOURCE_DIR
#define ZAM_SOURCE_DIR "."
#endif

namespace {

UADDR g_address{};
const char* const kObject = "BENCH_CACHED_OBJECT";

// --- baseline -----------------------------------------------------------------------

struct PlainValue {
  int type;
  long integer;
  std::string text;
};

std::unordered_map<std::string, std::unordered_map<std::string, std::vector<PlainValue>>>
    g_plain;

void HashMapCopy(benchmark::State& state) {
  std::vector<PlainValue> out;
  const std::string device = "020000000001:1";
  const std::string object = kObject;
  for (auto _ : state) {
    auto d = g_plain.find(device);
    auto o = d->second.find(object);
    out = o->second;
    benchmark::DoNotOptimize(out.data());
  }
}

// --- the library --------------------------------------------------------------------

void CachedGet(benchmark::State& state) {
  CZAMDevice device(g_address, 1);
  CZAMBinding binding{CZAMObject(kObject)};
  if (!device.IsValid()) {
    state.SkipWithError("device not in the database");
    return;
  }
  for (auto _ : state) {
    ZAMResult result = device.Get(binding, nullptr);
    if (result != ZAM_OK) {
      state.SkipWithError("get failed");
      break;
    }
    benchmark::DoNotOptimize(binding);
  }
}

void CachedGetDb(benchmark::State& state) {
  CZAMDevice device(g_address, 1);
  CZAMBinding binding{CZAMObject(kObject)};
  for (auto _ : state) {
    ZAMResult result = device.GetDb(binding, nullptr);
    if (result != ZAM_OK) {
      state.SkipWithError("get failed");
      break;
    }
    benchmark::DoNotOptimize(binding);
  }
}

void FirstGet(benchmark::State& state) {
  const uint64_t before = zam::expr::EvaluationsOnThisThread();
  for (auto _ : state) {
    CZAMDevice device(g_address, 2);
    CZAMBinding binding{CZAMObject("ZAM_VENDOR")};
    ZAMResult result = device.Get(binding, 0, nullptr);
    if (result != ZAM_OK) {
      state.SkipWithError("first get failed");
      break;
    }
    benchmark::DoNotOptimize(binding);
  }
  const double gets = static_cast<double>(state.iterations());
  if (gets > 0) {
    state.counters["evaluations"] =
        static_cast<double>(zam::expr::EvaluationsOnThisThread() - before) / gets;
  }
}

BENCHMARK(HashMapCopy)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(CachedGet)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(CachedGetDb)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(FirstGet)->UseRealTime();

// Keeps the time per iteration of every run, by name and thread count.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      times_[r.run_name.function_name][static_cast<int>(r.threads)] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // With several threads the reported time is the wall time divided by the
  // gets of all threads together: 1e9 / time is the total rate, and time *
  // threads is what one get costs each thread.
  void PrintRatios() const {
    auto find = [&](const std::string& name, int threads) -> double {
      auto it = times_.find(name);
      if (it == times_.end()) return 0;
      auto jt = it->second.find(threads);
      return jt == it->second.end() ? 0 : jt->second;
    };
    std::printf("\nsame run; ns per get as each thread sees it, total gets per second\n");
    for (const char* name : {"HashMapCopy", "CachedGet", "CachedGetDb"}) {
      for (int threads : {1, 2}) {
        const double t = find(name, threads);
        const double base = find("HashMapCopy", threads);
        if (t <= 0) continue;
        std::printf("  %-12s %d thread%s: %8.1f ns per get  %11.0f gets/s", name, threads,
                    threads == 1 ? " " : "s", t * threads, 1e9 / t);
        if (base > 0) std::printf("  ratio to baseline %6.2f", t / base);
        std::printf("\n");
      }
      const double one = find(name, 1);
      const double two = find(name, 2);
      if (one > 0 && two > 0) {
        std::printf("  %-12s scaling: 2 threads give %.2fx the gets/s of 1 (2.00 is linear)\n",
                    name, one / two);
      }
    }
  }

 private:
  std::map<std::string, std::map<int, double>> times_;
};

bool Prepare() {
  g_address.length = 28;
  g_address.kinds = UADDR_KIND_IP;
  g_address.ip[0] = 127;
  g_address.ip[3] = 1;
  g_address.node[0] = 0x02;
  g_address.node[5] = 0x01;
  CZAMDatabase database;
  database.AddDevice(g_address, 1);
  CZAMDevice device(g_address, 1);
  CZAMBinding binding{CZAMObject(kObject)};
  binding.AddValue(CZAMValue(42L));
  binding.AddValue(CZAMValue("Ready", ZAM_TYPE_STRING));
  binding.AddValue(CZAMValue("Tray 1", ZAM_TYPE_STRING));
  if (device.SetDb(binding) != ZAM_OK) return false;
  // Port 2: the identified device of FirstGet.
  database.AddDevice(g_address, 2);
  CZAMDevice identified(g_address, 2);
  CZAMBinding tree{CZAMObject("ZAM_FILE_TREE")};
  tree.AddValue(CZAMValue("corvale_ink\\corvale_ink.zam", ZAM_TYPE_STRING));
  tree.AddValue(CZAMValue("generic\\generic.zam", ZAM_TYPE_STRING));
  if (identified.SetDb(tree) != ZAM_OK) return false;
  g_plain["020000000001:1"][kObject] = {{1, 42, ""}, {3, 0, "Ready"}, {3, 0, "Tray 1"}};
  return device.Get(binding, nullptr) == ZAM_OK;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string root = std::string(ZAM_SOURCE_DIR) + "/models/";
  CZAM library(root.c_str(), "", nullptr, 0, 0, 0);
  if (library.State() != ZAM_OK) {
    std::fprintf(stderr, "library not created: %d\n", static_cast<int>(library.State()));
    return 1;
  }
  if (!Prepare()) {
    std::fprintf(stderr, "the cached object could not be stored\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  CZAMDatabase().RemoveAll();
  benchmark::Shutdown();
  return 0;
}

// The cost of counting a library object: one construction and one
// destruction of a CZAMCounter, on one thread and on two threads at once.
//
//   Plain         baseline: a call that adds one to a plain integer of the
//                 thread and a call that subtracts one (no atomics).
//   SingleAtomic  for comparison: one process-wide atomic count with a
//                 saturating compare-and-swap loop, as a single shared count
//                 would be kept.
//   CZAMCounter   the library's count (a slot per thread, summed when read).
//
// Times are wall-clock, divided by the iterations of all threads together
// (Google Benchmark's figure for threaded runs): with two threads that never
// wait on each other the time halves on two free cores, and a count on which
// the threads serialise stays at the one-thread time or above. At the end the
// program prints each time as a ratio to Plain with the same number of
// threads, the two-thread time as a ratio to the one-thread time, and that
// scaling relative to Plain's own (1.0: scales like code that shares
// nothing; on a busy machine Plain itself does not reach 0.5). Only ratios
// taken in the same run mean anything; nothing here passes or fails on time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "zam/counter.h"

namespace {

struct Counted : CZAMCounter {};

__attribute__((noinline)) void PlainUp(long* count) { ++*count; }
__attribute__((noinline)) void PlainDown(long* count) { --*count; }

void Plain(benchmark::State& state) {
  long count = 0;
  for (auto _ : state) {
    PlainUp(&count);
    benchmark::DoNotOptimize(count);
    PlainDown(&count);
  }
  benchmark::DoNotOptimize(count);
}

std::atomic<uint32_t> g_single{0};
__attribute__((noinline)) void SingleUp() {
  uint32_t n = g_single.load(std::memory_order_relaxed);
  while (n < 0xFFFFFFF0u &&
         !g_single.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
  }
}
__attribute__((noinline)) void SingleDown() {
  uint32_t n = g_single.load(std::memory_order_relaxed);
  while (n > 0 && !g_single.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
  }
}

void SingleAtomic(benchmark::State& state) {
  for (auto _ : state) {
    SingleUp();
    SingleDown();
  }
}

void CZAMCounterPair(benchmark::State& state) {
  for (auto _ : state) {
    Counted c;
    benchmark::DoNotOptimize(&c);
  }
}

BENCHMARK(Plain)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(SingleAtomic)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(CZAMCounterPair)->Name("CZAMCounter")->Threads(1)->Threads(2)->UseRealTime();

// Keeps the time per iteration of every run, by name and thread count.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      times_[name][static_cast<int>(r.threads)] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    auto find = [&](const std::string& name, int threads) -> double {
      auto it = times_.find(name);
      if (it == times_.end()) return 0;
      auto jt = it->second.find(threads);
      return jt == it->second.end() ? 0 : jt->second;
    };
    std::printf("\nratios (same run)\n");
    for (int threads : {1, 2}) {
      const double base = find("Plain", threads);
      for (const char* name : {"SingleAtomic", "CZAMCounter"}) {
        const double t = find(name, threads);
        if (base > 0 && t > 0) {
          std::printf("  %-13s / Plain, %d thread%s: %6.2f\n", name, threads,
                      threads == 1 ? " " : "s", t / base);
        }
      }
    }
    const double plainScaling =
        find("Plain", 1) > 0 ? find("Plain", 2) / find("Plain", 1) : 0;
    for (const char* name : {"Plain", "SingleAtomic", "CZAMCounter"}) {
      const double one = find(name, 1);
      const double two = find(name, 2);
      if (one > 0 && two > 0) {
        std::printf("  %-13s 2 threads / 1 thread: %6.2f", name, two / one);
        if (plainScaling > 0) {
          std::printf("  (relative to Plain's: %5.2f)", two / one / plainScaling);
        }
        std::printf("\n");
      }
    }
  }

 private:
  std::map<std::string, std::map<int, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

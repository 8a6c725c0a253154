// The main() shared by benchmarks that compare against a baseline measured in
// the same run: runs the registered benchmarks, then prints each one's CPU
// time as a ratio to the baseline's. Absolute times on a shared machine are
// noise; the ratios are the figures to read.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zambench {

inline int RunWithRatios(int argc, char** argv, const char* baseline, const char* label) {
  benchmark::Initialize(&argc, argv);
  struct Collector : benchmark::ConsoleReporter {
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) ns[r.benchmark_name()] = r.GetAdjustedCPUTime();
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double base = reporter.ns[baseline];
  if (base > 0) {
    for (const auto& [name, t] : reporter.ns) {
      if (name != baseline) std::printf("%-40s ratio to %s: %.2f\n", name.c_str(), label, t / base);
    }
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace zambench

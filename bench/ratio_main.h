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

// Collects each benchmark's real time per iteration: the median of its
// repetitions when it has several, else its one run. Failed runs are left
// out, so a missing name means the benchmark did not run.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  // The user counters of the same runs, by benchmark and counter name.
  std::map<std::string, std::map<std::string, double>> counters;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        ns[name] = r.GetAdjustedRealTime();
        for (const auto& [counter, value] : r.counters) counters[name][counter] = value;
        medians_[name] = true;
      } else if (r.run_type == Run::RT_Iteration && !medians_[name]) {
        ns[name] = r.GetAdjustedRealTime();
        for (const auto& [counter, value] : r.counters) counters[name][counter] = value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The collected time of name, 0 when it has none.
  double At(const std::string& name) const {
    auto it = ns.find(name);
    return it == ns.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, bool> medians_;
};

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

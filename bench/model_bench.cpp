// Model-file look-ups.
//
// BM_FindEntryLastOfFive: CZAMModelFileSet::FindEntry of a key that only the
// last file of a five-file list defines (each file has 40 other objects), as
// every evaluation of such an object does.
// BM_FindEntryLastOfFiveWalk: the same with the set's memory of answers
// switched off: every look-up walks the five parsed files.
// BM_FindEntryLastOfFiveAfterPurge: the same, with the path cache purged
// before every look-up, so that each one resolves and parses the five files
// again (the cost of the first look-up after a purge).
// BM_PlainHashMap: the baseline, a std::unordered_map<std::string,
// std::string> look-up of the same key, copying the text out.
//
// At the end the program prints each FindEntry benchmark's time per look-up
// divided by the baseline's, both measured in this run.
#include <benchmark/benchmark.h>

#include "ratio_main.h"

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <unordered_map>

#include "model/model_files.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  std::string root;
  Tree() {
    fs::path dir = fs::temp_directory_path() / ("zam-model-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    root = dir.string() + "/";
    for (int f = 0; f < 5; ++f) {
      std::string name = "m" + std::to_string(f);
      fs::create_directories(dir / name);
      std::ofstream out(dir / name / (name + ".zam"));
      out << "[conditional]\nInherit=m" << f + 1 << "\n[objects]\n";
      for (int k = 0; k < 40; ++k) out << "OBJ_" << f << "_" << k << "=Snmp(.1.3.6.1.2.1.1." << k << ".0)\n";
      if (f == 4) out << "PRINTER_STATUS=[? Snmp(.1.3.6.1.2.1.25.3.5.1.1.1, 0) == 3 ?? $READY :: $OFFLINE ?]\n";
    }
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(fs::path(root), ec);
  }
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void AddFiles(CZAMModelFileSet& set) {
  for (int f = 0; f < 5; ++f) {
    std::string name = "m" + std::to_string(f);
    set.AddFile((name + "\\" + name + ".zam").c_str());
  }
}

void BM_PlainHashMap(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  for (int k = 0; k < 200; ++k) map["OBJ_" + std::to_string(k)] = "Snmp(.1.3.6.1.2.1.1.1.0)";
  map["PRINTER_STATUS"] = "[? Snmp(.1.3.6.1.2.1.25.3.5.1.1.1, 0) == 3 ?? $READY :: $OFFLINE ?]";
  const char* key = "PRINTER_STATUS";
  for (auto _ : state) {
    auto it = map.find(key);
    CCString text(it->second);
    benchmark::DoNotOptimize(text);
  }
}

void BM_FindEntryLastOfFive(benchmark::State& state) {
  CZAMModelFileSet set(TheTree().root.c_str());
  AddFiles(set);
  CCString text;
  for (auto _ : state) {
    ZAMResult r = set.FindEntry(text, "objects", "PRINTER_STATUS");
    benchmark::DoNotOptimize(r);
  }
  if (set.GetAnsweringPosition() != 4) state.SkipWithError("answered by the wrong file");
}

void BM_FindEntryLastOfFiveWalk(benchmark::State& state) {
  CZAMModelFileSet set(TheTree().root.c_str());
  AddFiles(set);
  set.SetRememberAnswers(false);
  CCString text;
  for (auto _ : state) {
    ZAMResult r = set.FindEntry(text, "objects", "PRINTER_STATUS");
    benchmark::DoNotOptimize(r);
  }
  if (set.GetAnsweringPosition() != 4) state.SkipWithError("answered by the wrong file");
}

void BM_FindEntryLastOfFiveAfterPurge(benchmark::State& state) {
  CZAMModelFileSet set(TheTree().root.c_str());
  AddFiles(set);
  CCString text;
  for (auto _ : state) {
    zam::model::PurgeModelPathCache();
    ZAMResult r = set.FindEntry(text, "objects", "PRINTER_STATUS");
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(BM_PlainHashMap);
BENCHMARK(BM_FindEntryLastOfFive);
BENCHMARK(BM_FindEntryLastOfFiveWalk);
BENCHMARK(BM_FindEntryLastOfFiveAfterPurge);

// Runs the baseline first, then the rest, and adds the ratios.
int main(int argc, char** argv) {
  return zambench::RunWithRatios(argc, argv, "BM_PlainHashMap", "plain hash map");
}

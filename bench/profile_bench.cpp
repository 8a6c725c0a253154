// Profile-file reads, the path under every model-file look-up.
//
// BM_Baseline: a std::unordered_map<std::string, std::string> look-up of a
// lower-cased key, copying the value into a char buffer (what a kept profile
// read has to do at least).
// BM_KeptRead: xGetPrivateProfileString of one key of a 200-key section in a
// file kept in memory (_IniDiskAccess(path, 0)); the names are given in
// another letter case than in the file.
// BM_KeptRead/threads:2: the same from two threads at once (the read path
// takes a shared lock only to pick up the kept copy).
// BM_UnkeptRead: the same read of a file that is not kept, so each read
// opens and parses the file again (what _IniDiskAccess saves).
//
// At the end the program prints each benchmark's CPU time per read divided
// by the baseline's, both measured in this run.
#include <benchmark/benchmark.h>

#include "ratio_main.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <unordered_map>

#include "frame/platform/common/profile.h"

namespace {

struct File {
  std::string path;
  File() {
    path = (std::filesystem::temp_directory_path() /
            ("zam-profile-bench-" + std::to_string(getpid()) + ".zam")).string();
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBF[conditional]\r\nInherit=generic\r\n[Objects]\r\n";
    for (int k = 0; k < 200; ++k) out << "OBJ_" << k << " = Snmp(.1.3.6.1.2.1.1." << k << ".0)\r\n";
  }
  ~File() { std::remove(path.c_str()); }
};

File& TheFile() {
  static File f;
  return f;
}

void BM_Baseline(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  for (int k = 0; k < 200; ++k) map["obj_" + std::to_string(k)] = "Snmp(.1.3.6.1.2.1.1.1.0)";
  char buffer[1024];
  for (auto _ : state) {
    std::string key = "OBJ_150";
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = map.find(key);
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    benchmark::DoNotOptimize(buffer);
  }
}

void BM_KeptRead(benchmark::State& state) {
  const char* path = TheFile().path.c_str();
  if (state.thread_index() == 0) _IniDiskAccess(path, 0);
  char buffer[1024];
  for (auto _ : state) {
    int n = xGetPrivateProfileString("objects", "obj_150", "", buffer, sizeof buffer, path);
    benchmark::DoNotOptimize(n);
  }
  if (std::strcmp(buffer, "Snmp(.1.3.6.1.2.1.1.150.0)") != 0) state.SkipWithError("wrong value");
}

void BM_UnkeptRead(benchmark::State& state) {
  const char* path = TheFile().path.c_str();
  _IniDiskAccess(path, 1);
  char buffer[1024];
  for (auto _ : state) {
    int n = xGetPrivateProfileString("objects", "obj_150", "", buffer, sizeof buffer, path);
    benchmark::DoNotOptimize(n);
  }
  if (std::strcmp(buffer, "Snmp(.1.3.6.1.2.1.1.150.0)") != 0) state.SkipWithError("wrong value");
}

}  // namespace

BENCHMARK(BM_Baseline);
BENCHMARK(BM_KeptRead);
BENCHMARK(BM_KeptRead)->Threads(2);
BENCHMARK(BM_UnkeptRead);

int main(int argc, char** argv) {
  return zambench::RunWithRatios(argc, argv, "BM_Baseline", "baseline");
}

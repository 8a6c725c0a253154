// The in-memory database.
//
// BM_StoreAndReadBack: with 10,000 devices in the table, store one binding of
// three values (an integer, a string, a boolean) on one of them with
// AddBindingToDevice and read it back with GetBindingFromDevice; the device
// changes every iteration. Each iteration is one store and one read, both
// taking the database lock and the device's store lock.
// BM_PlainMapBaseline: the same work on plain containers without locks: a
// std::unordered_map from device key to a std::unordered_map from object id
// to a std::vector of the three values, storing a copy and copying it back.
//
// At the end the program prints the ratio of the database's time per
// iteration to the baseline's, both measured in this run.
#include <benchmark/benchmark.h>

#include "ratio_main.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/hooks.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/object.h"
#include "zam/value.h"

namespace {

constexpr int kDevices = 10000;

UADDR Address(int i) {
  UADDR u;
  std::memset(&u, 0, sizeof(u));
  u.length = sizeof(UADDR);
  u.kinds = UADDR_KIND_IP;
  u.node[0] = 0x02;
  u.node[3] = static_cast<uint8_t>(i >> 16);
  u.node[4] = static_cast<uint8_t>(i >> 8);
  u.node[5] = static_cast<uint8_t>(i);
  u.ip[0] = 10;
  u.ip[2] = static_cast<uint8_t>(i >> 8);
  u.ip[3] = static_cast<uint8_t>(i);
  return u;
}

struct Setup {
  std::vector<CZAMDevice> devices;
  Setup() {
    zam::hooks::CreateObjectTables();
    zam::hooks::CreateDeviceTable();
    CZAMDatabase db;
    devices.reserve(kDevices);
    for (int i = 0; i < kDevices; ++i) {
      db.AddDevice(Address(i), 1);
      devices.emplace_back(Address(i), 1);
    }
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_StoreAndReadBack(benchmark::State& state) {
  Setup& setup = TheSetup();
  CZAMDatabase db;
  CZAMObject object("PRINTER_STATUS");
  CZAMBinding binding(object);
  binding.AddValue(CZAMValue(3L));
  binding.AddValue(CZAMValue("Ready", ZAM_TYPE_STRING));
  binding.AddValue(CZAMValue(true));
  CZAMBinding back(object);
  int i = 0;
  for (auto _ : state) {
    const CZAMDevice& device = setup.devices[static_cast<size_t>(i)];
    i = (i + 7919) % kDevices;
    ZAMResult stored = db.AddBindingToDevice(binding, device);
    ZAMResult read = db.GetBindingFromDevice(back, device, 60);
    if (stored != ZAM_OK || read != ZAM_OK) state.SkipWithError("database refused");
  }
  if (back.NumberOfValue() != 3) state.SkipWithError("values lost");
}

void BM_PlainMapBaseline(benchmark::State& state) {
  std::unordered_map<std::string, std::unordered_map<uint32_t, std::vector<CZAMValue>>> table;
  std::vector<std::string> keys;
  for (int i = 0; i < kDevices; ++i) {
    char key[32];
    std::snprintf(key, sizeof(key), "02000000%04X:1", i);
    keys.push_back(key);
    table[key];
  }
  std::vector<CZAMValue> values{CZAMValue(3L), CZAMValue("Ready", ZAM_TYPE_STRING),
                                CZAMValue(true)};
  std::vector<CZAMValue> back;
  int i = 0;
  for (auto _ : state) {
    const std::string& key = keys[static_cast<size_t>(i)];
    i = (i + 7919) % kDevices;
    table[key][17] = values;
    back = table.find(key)->second.find(17)->second;
    benchmark::DoNotOptimize(back);
  }
}

}  // namespace

BENCHMARK(BM_PlainMapBaseline);
BENCHMARK(BM_StoreAndReadBack);

int main(int argc, char** argv) {
  return zambench::RunWithRatios(argc, argv, "BM_PlainMapBaseline", "plain containers");
}

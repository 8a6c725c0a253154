// Value lists are the currency of every evaluation and every get, and every
// binding builds an object by its name. Each zam measurement has a baseline
// doing the same work in the same run; only the ratios mean anything.
//
//   Copy16      copy a 16-value list (8 integers, 8 short texts):
//               CZAMValueList copy vs std::vector<CZAMValue> copy
//   Walk16      walk it copying every value out: CZAMValueListIterator::
//               nextValueElement vs a range-for with CZAMValue::Clone
//   WalkPtr16   walk it reading each value in place: nextValueElementPtr vs a
//               range-for
//   Build16     build it value by value: AddValue vs push_back
//   InsertFront16  put one text in front of it and take it out again, which
//               relocates all 16 stored values twice: AddFirstValue and
//               RemoveFirstValue vs insert and erase at the front of a
//               std::vector<std::string> holding the same texts (a peer that
//               relocates by moving, unaffected by CZAMValue)
//   ObjectByName  CZAMObject(name) for a registered name (shared read lock,
//               hash look-up, name copy) vs a std::unordered_map find under a
//               std::shared_mutex plus a std::string copy of the name; also
//               with 2 threads
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/hooks.h"
#include "zam/object.h"
#include "zam/value_list.h"

namespace {

std::vector<CZAMValue> SixteenValues() {
  std::vector<CZAMValue> values;
  for (int i = 0; i < 16; ++i) {
    if (i % 2) {
      values.emplace_back(1000 + i);
    } else {
      const std::string text = "status-" + std::to_string(i);
      values.emplace_back(text.c_str(), ZAM_TYPE_STRING);
    }
  }
  return values;
}

CZAMValueList SixteenList() {
  CZAMValueList list;
  for (const auto& v : SixteenValues()) list.AddValue(v);
  return list;
}

void BM_ListCopy16(benchmark::State& state) {
  const CZAMValueList list = SixteenList();
  for (auto _ : state) {
    CZAMValueList copy(list);
    benchmark::DoNotOptimize(copy);
  }
}
void BM_VectorCopy16(benchmark::State& state) {
  const std::vector<CZAMValue> vec = SixteenValues();
  for (auto _ : state) {
    std::vector<CZAMValue> copy(vec);
    benchmark::DoNotOptimize(copy);
  }
}

void BM_ListWalk16(benchmark::State& state) {
  const CZAMValueList list = SixteenList();
  CZAMValue out;
  for (auto _ : state) {
    CZAMValueListIterator it(list);
    while (it.nextValueElement(out)) benchmark::DoNotOptimize(out);
  }
}
void BM_VectorWalk16(benchmark::State& state) {
  const std::vector<CZAMValue> vec = SixteenValues();
  CZAMValue out;
  for (auto _ : state) {
    for (const auto& v : vec) {
      out.Clone(v);
      benchmark::DoNotOptimize(out);
    }
  }
}

void BM_ListWalkPtr16(benchmark::State& state) {
  const CZAMValueList list = SixteenList();
  for (auto _ : state) {
    CZAMValueListIterator it(list);
    int sum = 0;
    while (const CZAMValue* v = it.nextValueElementPtr()) sum += v->GetValueType();
    benchmark::DoNotOptimize(sum);
  }
}
void BM_VectorWalkPtr16(benchmark::State& state) {
  const std::vector<CZAMValue> vec = SixteenValues();
  for (auto _ : state) {
    int sum = 0;
    for (const auto& v : vec) sum += v.GetValueType();
    benchmark::DoNotOptimize(sum);
  }
}

void BM_ListBuild16(benchmark::State& state) {
  const std::vector<CZAMValue> values = SixteenValues();
  for (auto _ : state) {
    CZAMValueList list;
    for (const auto& v : values) list.AddValue(v);
    benchmark::DoNotOptimize(list);
  }
}
void BM_VectorBuild16(benchmark::State& state) {
  const std::vector<CZAMValue> values = SixteenValues();
  for (auto _ : state) {
    std::vector<CZAMValue> vec;
    for (const auto& v : values) vec.push_back(v);
    benchmark::DoNotOptimize(vec);
  }
}

void BM_ListInsertFront16(benchmark::State& state) {
  CZAMValueList list = SixteenList();
  const CZAMValue text("front", ZAM_TYPE_STRING);
  for (auto _ : state) {
    list.AddFirstValue(text);
    list.RemoveFirstValue();
    benchmark::DoNotOptimize(list);
  }
}
void BM_StringVectorInsertFront16(benchmark::State& state) {
  std::vector<std::string> vec;
  for (const auto& v : SixteenValues()) {
    CCString text;
    v.GetString(text);
    vec.emplace_back(text.c_str());
  }
  const std::string text = "front";
  for (auto _ : state) {
    vec.insert(vec.begin(), text);
    vec.erase(vec.begin());
    benchmark::DoNotOptimize(vec);
  }
}

// Names like those of model files; the looked-up one is registered among
// 200 others.
const char kName[] = "ZAM_PRINTER_STATUS";

void RegisterNames() {
  static const bool done = [] {
    zam::hooks::CreateObjectTables();
    for (int i = 0; i < 200; ++i) CZAMObject(("ZAM_OBJECT_" + std::to_string(i)).c_str());
    CZAMObject registered(kName);
    return true;
  }();
  (void)done;
}

void BM_ObjectByName(benchmark::State& state) {
  RegisterNames();
  for (auto _ : state) {
    CZAMObject object(kName);
    benchmark::DoNotOptimize(object.GetObjectID());
  }
}

// The same look-up done well with the standard library: a string_view key
// (no std::string built for the look-up) under a reader lock.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct StdTable {
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::pair<uint32_t, int32_t>, ViewHash, std::equal_to<>> byName;
};
StdTable& TheStdTable() {
  static StdTable table;
  static const bool filled = [] {
    for (int i = 0; i < 200; ++i) {
      table.byName["ZAM_OBJECT_" + std::to_string(i)] = {static_cast<uint32_t>(i + 1), -2};
    }
    table.byName[kName] = {201u, -2};
    return true;
  }();
  (void)filled;
  return table;
}

void BM_StdMapByName(benchmark::State& state) {
  StdTable& table = TheStdTable();
  for (auto _ : state) {
    std::string name;
    uint32_t id = 0;
    {
      std::shared_lock lock(table.mutex);
      auto it = table.byName.find(std::string_view(kName));
      id = it->second.first;
      name = it->first;
    }
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(name);
  }
}

}  // namespace

BENCHMARK(BM_ListCopy16);
BENCHMARK(BM_VectorCopy16);
BENCHMARK(BM_ListWalk16);
BENCHMARK(BM_VectorWalk16);
BENCHMARK(BM_ListWalkPtr16);
BENCHMARK(BM_VectorWalkPtr16);
BENCHMARK(BM_ListBuild16);
BENCHMARK(BM_VectorBuild16);
BENCHMARK(BM_ListInsertFront16);
BENCHMARK(BM_StringVectorInsertFront16);
BENCHMARK(BM_ObjectByName)->Threads(1)->Threads(2);
BENCHMARK(BM_StdMapByName)->Threads(1)->Threads(2);

BENCHMARK_MAIN();

// Values are copied into and out of every list, binding and evaluation, so
// their copy and compare costs matter. Each zam measurement has a baseline of
// the same work on a plain standard-library typed value measured in the same
// run (BM_Std...): a std::variant of the same payload kinds.
//
//   Clone/Integer   CZAMValue::Clone of an integer     vs copying the variant
//   Clone/Text32    CZAMValue::Clone of a 32-char text vs copying the variant
//                   (both allocate once: the text is past the small-string size)
//   Clone/Bytes16   CZAMValue::Clone of 16 bytes       vs copying the variant
//   Equals/Integer  CZAMValue::Equals on two integers  vs comparing the ints
//   Equals/Text32   CZAMValue::Equals on two texts     vs std::string ==
//   Text/Integer    CZAMValue::GetString of an integer vs std::to_string
//
// Compare each BM_Value... figure with its BM_Std... twin; only ratios mean
// anything, never the absolute times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "zam/value.h"

namespace {

using StdValue =
    std::variant<std::monostate, int32_t, bool, std::string, std::vector<uint8_t>, float>;

const char kText32[] = "printer-status-of-device-0000001";  // 32 characters
const unsigned char kBytes16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_ValueCloneInteger(benchmark::State& state) {
  CZAMValue source(123456);
  CZAMValue target;
  for (auto _ : state) {
    target.Clone(source);
    benchmark::DoNotOptimize(target);
  }
}
void BM_StdCloneInteger(benchmark::State& state) {
  StdValue source(int32_t{123456});
  StdValue target;
  for (auto _ : state) {
    target = source;
    benchmark::DoNotOptimize(target);
  }
}

void BM_ValueCloneText32(benchmark::State& state) {
  CZAMValue source(kText32, ZAM_TYPE_STRING);
  CZAMValue target;
  for (auto _ : state) {
    target.Clone(source);
    benchmark::DoNotOptimize(target);
    target.SetNone();  // release, so every round allocates as the variant does
  }
}
void BM_StdCloneText32(benchmark::State& state) {
  StdValue source(std::string{kText32});
  StdValue target;
  for (auto _ : state) {
    target = source;
    benchmark::DoNotOptimize(target);
    target = std::monostate{};
  }
}

void BM_ValueCloneBytes16(benchmark::State& state) {
  CZAMValue source(kBytes16, 16);
  CZAMValue target;
  for (auto _ : state) {
    target.Clone(source);
    benchmark::DoNotOptimize(target);
    target.SetNone();
  }
}
void BM_StdCloneBytes16(benchmark::State& state) {
  StdValue source(std::vector<uint8_t>(kBytes16, kBytes16 + 16));
  StdValue target;
  for (auto _ : state) {
    target = source;
    benchmark::DoNotOptimize(target);
    target = std::monostate{};
  }
}

void BM_ValueEqualsInteger(benchmark::State& state) {
  CZAMValue a(77);
  CZAMValue b(78);
  for (auto _ : state) {
    bool flag = false;
    benchmark::DoNotOptimize(a.Equals(flag, b));
    benchmark::DoNotOptimize(flag);
  }
}
void BM_StdEqualsInteger(benchmark::State& state) {
  StdValue a(int32_t{77});
  StdValue b(int32_t{78});
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    bool flag = a == b;
    benchmark::DoNotOptimize(flag);
  }
}

void BM_ValueEqualsText32(benchmark::State& state) {
  CZAMValue a(kText32, ZAM_TYPE_STRING);
  CZAMValue b(kText32, ZAM_TYPE_STRING);
  for (auto _ : state) {
    bool flag = false;
    benchmark::DoNotOptimize(a.Equals(flag, b));
    benchmark::DoNotOptimize(flag);
  }
}
void BM_StdEqualsText32(benchmark::State& state) {
  StdValue a(std::string{kText32});
  StdValue b(std::string{kText32});
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    bool flag = a == b;
    benchmark::DoNotOptimize(flag);
  }
}

void BM_ValueTextInteger(benchmark::State& state) {
  CZAMValue v(-1234567);
  CCString text;
  for (auto _ : state) {
    v.GetString(text);
    benchmark::DoNotOptimize(text);
  }
}
void BM_StdTextInteger(benchmark::State& state) {
  int32_t v = -1234567;
  std::string text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    text = std::to_string(v);
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

BENCHMARK(BM_ValueCloneInteger);
BENCHMARK(BM_StdCloneInteger);
BENCHMARK(BM_ValueCloneText32);
BENCHMARK(BM_StdCloneText32);
BENCHMARK(BM_ValueCloneBytes16);
BENCHMARK(BM_StdCloneBytes16);
BENCHMARK(BM_ValueEqualsInteger);
BENCHMARK(BM_StdEqualsInteger);
BENCHMARK(BM_ValueEqualsText32);
BENCHMARK(BM_StdEqualsText32);
BENCHMARK(BM_ValueTextInteger);
BENCHMARK(BM_StdTextInteger);

BENCHMARK_MAIN();

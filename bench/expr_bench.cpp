// The expression evaluator against Lua, on typical model-file expressions.
//
// Our evaluator parses a text anew at every evaluation and keeps nothing
// compiled, so the Lua side does the same: luaL_loadstring + lua_pcall of the
// equivalent Lua text each time, in one lua_State made once (as a device
// instance keeps one evaluator). Both sides call a C function registered
// under the same name where the expression calls one: List(...) gives the
// first values of its arguments (a Lua table), Vals(...) returns them. The
// string expressions call the library's own Parse and FormatBr; their Lua
// texts use Lua's string library (string.find, string.sub, string.gmatch).
//
// For each expression E:
//   BM_Zam/E      CZAMEvaluator::Evaluate on one evaluator kept across runs
//   BM_ZamFresh/E EvalExpression (a new evaluator every time)
//   BM_Lua/E      luaL_loadstring + lua_pcall + lua_settop(L, 0)
//   BM_Side_by_side/E  the three interleaved in batches of 64, each batch
//                 charged with its CPU time, so all see the same machine load
// Before timing, each side's answer is checked once (BM_Zam, BM_ZamFresh,
// BM_Lua). At the end the program prints, from BM_Side_by_side, texts per
// second of CPU time of each side and the ratios ours / Lua per expression
// (above 1: ours evaluates more texts per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "expr/evaluator.h"
#include "expr/registry.h"
#include "../tests/expr/test_functions.h"
#include "frame/hooks.h"
#include "zam/expr.h"

namespace {

struct Expression {
  const char* name;
  const char* zam;
  const char* lua;
  const char* expected;  // text of the first value on both sides
};

const Expression kExpressions[] = {
    {"conditional", "[? Vals(5) > 3 ?? [#ready#] :: [#offline#] ?]",
     "if Vals(5) > 3 then return 'ready' else return 'offline' end", "ready"},
    {"foreach_sum",
     "[% [= s 0 =] [@ x List(1, 2, 3, 4, 5, 6, 7, 8) ?? [^ {+ ([$ x $])} s ^] @] [$ s $] %]",
     "local s = 0 for _, x in ipairs(List(1, 2, 3, 4, 5, 6, 7, 8)) do s = s + x end return s",
     "36"},
    {"call_args", "Vals(1, [#two#], 3.5, .1.3.6.1.2.1.1.5.0, 0x1F, [#six#])",
     "return Vals(1, 'two', 3.5, '.1.3.6.1.2.1.1.5.0', 0x1F, 'six')", "1"},
    {"nested_strings",
     "[? 1 ?? [? 0 ?? [#a#] :: [? 1 ?? [#deep \\# text#] :: [#c#] ?] ?] :: [#d#] ?]",
     "if 1 then if false then return 'a' else if 1 then return 'deep # text' else return 'c' "
     "end end else return 'd' end",
     "deep # text"},
    {"multi_variables",
     "[% [= a 5 =] [= b 7 =] [= c [$ a $] < [$ b $] && [$ b $] == 7 =] [$ c $] %]",
     "local a = 5 local b = 7 local c = a < b and b == 7 return c", "true"},
    // String-heavy model-file expressions: a field cut out of an XML-like
    // status text, and a 64-field text split and walked.
    {"parse_status",
     "Parse([#<status><device>LP 2400</device><state>ready</state><pages>123456</pages><toner>45</toner><tray>A4</tray></status>#], [#<toner>#], [#</toner>#])",
     "local s = '<status><device>LP 2400</device><state>ready</state><pages>123456</pages><toner>45</toner><tray>A4</tray></status>' "
     "local _, b = string.find(s, '<toner>', 1, true) "
     "local e = string.find(s, '</toner>', b + 1, true) "
     "return string.sub(s, b + 1, e - 1)",
     "45"},
    {"formatbr_foreach",
     "[% [= n 0 =] [@ f FormatBr([#f1;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13;f14;f15;f16;f17;f18;f19;f20;f21;f22;f23;f24;f25;f26;f27;f28;f29;f30;f31;f32;f33;f34;f35;f36;f37;f38;f39;f40;f41;f42;f43;f44;f45;f46;f47;f48;f49;f50;f51;f52;f53;f54;f55;f56;f57;f58;f59;f60;f61;f62;f63;f64#], [#;#]) ?? [^ {+} n ^] @] [$ n $] %]",
     "local n = 0 for f in string.gmatch('f1;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13;f14;f15;f16;f17;f18;f19;f20;f21;f22;f23;f24;f25;f26;f27;f28;f29;f30;f31;f32;f33;f34;f35;f36;f37;f38;f39;f40;f41;f42;f43;f44;f45;f46;f47;f48;f49;f50;f51;f52;f53;f54;f55;f56;f57;f58;f59;f60;f61;f62;f63;f64', '[^;]+') do n = n + 1 end return n",
     "64"},
};
constexpr int kCount = sizeof(kExpressions) / sizeof(kExpressions[0]);

// --- the Lua side ----------------------------------------------------------

int LuaVals(lua_State* L) { return lua_gettop(L); }

int LuaList(lua_State* L) {
  int n = lua_gettop(L);
  lua_createtable(L, n, 0);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, i);
    lua_rawseti(L, -2, i);
  }
  return 1;
}

lua_State* NewLua() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "Vals", LuaVals);
  lua_register(L, "List", LuaList);
  return L;
}

std::string LuaFirst(lua_State* L, const char* text) {
  lua_settop(L, 0);
  if (luaL_loadstring(L, text) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK)
    return std::string("error: ") + lua_tostring(L, -1);
  std::string out;
  if (lua_isboolean(L, 1)) out = lua_toboolean(L, 1) ? "true" : "false";
  else if (lua_isinteger(L, 1)) out = std::to_string(lua_tointeger(L, 1));
  else if (const char* s = lua_tostring(L, 1)) out = s;
  lua_settop(L, 0);
  return out;
}

// --- our side ----------------------------------------------------------------

void EnsureRegistry() {
  static bool made = [] {
    zam::hooks::CreateAccessFunctionTable();
    zam::access::RegisterObjectAndStringFunctions();  // the library's List wins
    zamtest::RegisterTestFunctions();
    return true;
  }();
  (void)made;
}

std::string ZamFirst(CZAMValueList& list) {
  CZAMValue v;
  if (list.GetFirstValue(v) != ZAM_OK) return "(empty)";
  if (v.GetValueType() == ZAM_TYPE_BOOLEAN) return v.GetBoolean() ? "true" : "false";
  CCString s;
  v.GetString(s);
  return s.str();
}

void BM_Zam(benchmark::State& state) {
  EnsureRegistry();
  const Expression& e = kExpressions[state.range(0)];
  CZAMEvaluator evaluator;
  CZAMValueList result;
  if (evaluator.Evaluate(e.zam, result) != ZAM_OK || ZamFirst(result) != e.expected) {
    state.SkipWithError("wrong answer");
    return;
  }
  for (auto _ : state) {
    result.RemoveAll();
    ZAMResult r = evaluator.Evaluate(e.zam, result);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(e.name);
  state.SetItemsProcessed(state.iterations());
}

void BM_ZamFresh(benchmark::State& state) {
  EnsureRegistry();
  const Expression& e = kExpressions[state.range(0)];
  const CCString text(e.zam);
  CZAMValueList result;
  if (EvalExpression(text, result) != ZAM_OK || ZamFirst(result) != e.expected) {
    state.SkipWithError("wrong answer");
    return;
  }
  for (auto _ : state) {
    result.RemoveAll();
    ZAMResult r = EvalExpression(text, result);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(e.name);
  state.SetItemsProcessed(state.iterations());
}

void BM_Lua(benchmark::State& state) {
  const Expression& e = kExpressions[state.range(0)];
  lua_State* L = NewLua();
  std::string first = LuaFirst(L, e.lua);
  if (first != e.expected) {
    state.SkipWithError(("wrong answer: " + first).c_str());
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    luaL_loadstring(L, e.lua);
    int r = lua_pcall(L, 0, LUA_MULTRET, 0);
    benchmark::DoNotOptimize(r);
    lua_settop(L, 0);
  }
  lua_close(L);
  state.SetLabel(e.name);
  state.SetItemsProcessed(state.iterations());
}

// The three sides interleaved in batches, so that they see the same machine
// load: each step evaluates the text kBatch times on each side and charges
// the CPU time of each batch to its side.
void BM_Side_by_side(benchmark::State& state) {
  EnsureRegistry();
  constexpr int kBatch = 64;
  const Expression& e = kExpressions[state.range(0)];
  const CCString text(e.zam);
  CZAMEvaluator evaluator;
  CZAMValueList result;
  lua_State* L = NewLua();
  double zam = 0, fresh = 0, lua = 0;
  for (auto _ : state) {
    std::clock_t t0 = std::clock();
    for (int i = 0; i < kBatch; ++i) {
      result.RemoveAll();
      benchmark::DoNotOptimize(evaluator.Evaluate(e.zam, result));
    }
    std::clock_t t1 = std::clock();
    for (int i = 0; i < kBatch; ++i) {
      result.RemoveAll();
      benchmark::DoNotOptimize(EvalExpression(text, result));
    }
    std::clock_t t2 = std::clock();
    for (int i = 0; i < kBatch; ++i) {
      luaL_loadstring(L, e.lua);
      benchmark::DoNotOptimize(lua_pcall(L, 0, LUA_MULTRET, 0));
      lua_settop(L, 0);
    }
    std::clock_t t3 = std::clock();
    zam += static_cast<double>(t1 - t0);
    fresh += static_cast<double>(t2 - t1);
    lua += static_cast<double>(t3 - t2);
  }
  lua_close(L);
  const double texts = static_cast<double>(state.iterations()) * kBatch * CLOCKS_PER_SEC;
  if (zam > 0 && fresh > 0 && lua > 0) {
    state.counters["ours/s"] = texts / zam;
    state.counters["fresh/s"] = texts / fresh;
    state.counters["lua/s"] = texts / lua;
    state.counters["ours/lua"] = lua / zam;
    state.counters["fresh/lua"] = lua / fresh;
  }
  state.SetLabel(e.name);
}

// Prints the side-by-side figures as one table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
          run.counters.count("ours/lua"))
        rows_.push_back(run);
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\n%-18s %14s %14s %14s %10s %10s\n", "expression", "ours texts/s",
                "fresh texts/s", "lua texts/s", "ours/lua", "fresh/lua");
    for (const Run& run : rows_) {
      auto c = [&](const char* k) { return static_cast<double>(run.counters.at(k)); };
      std::printf("%-18s %14.0f %14.0f %14.0f %10.2f %10.2f\n", run.report_label.c_str(),
                  c("ours/s"), c("fresh/s"), c("lua/s"), c("ours/lua"), c("fresh/lua"));
    }
  }

 private:
  std::vector<Run> rows_;
};

}  // namespace

BENCHMARK(BM_Zam)->DenseRange(0, kCount - 1);
BENCHMARK(BM_ZamFresh)->DenseRange(0, kCount - 1);
BENCHMARK(BM_Lua)->DenseRange(0, kCount - 1);
BENCHMARK(BM_Side_by_side)->DenseRange(0, kCount - 1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

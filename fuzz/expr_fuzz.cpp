// Fuzz target for the expression evaluator: any text must evaluate to a
// result code without crashing, hanging or growing memory without end.
//
// The registry holds the library's string, list and conversion functions
// (Delay's bound lowered to 0 ms, so that no input can make the fuzzer wait)
// and the test functions of tests/expr/test_functions.h (no effects outside
// their result lists, bounded results). The text is evaluated
// twice: once alone (as EvalExpression does), once by an evaluator bound to a
// few model-file variables, one of which refers to itself. The loop limit is
// lowered so that a slow input still ends quickly.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "expr/evaluator.h"
#include "expr/registry.h"
#include "../tests/expr/test_functions.h"
#include "access/string_functions.h"
#include "frame/hooks.h"

namespace {

class FuzzModel : public CZAMVariableSource {
 public:
  bool GetModelVariable(const char* name, CCString& text) override {
    static const std::map<std::string, std::string> entries = {
        {"a", "Vals(1, [#two#], 3.5)"},
        {"self", "[% #self 1 %]"},
        {"list", "Range(5)"},
        {"bad", "(1 =="},
    };
    auto it = entries.find(name);
    if (it == entries.end()) return false;
    text = it->second.c_str();
    return true;
  }
};

bool Setup() {
  zam::hooks::CreateAccessFunctionTable();
  zam::access::RegisterObjectAndStringFunctions();
  zam::access::SetDelayLimitMs(0);
  zamtest::RegisterTestFunctions();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  const char* text = reinterpret_cast<const char*>(data);

  CZAMEvaluator alone;
  alone.SetIterationLimit(2000);
  CZAMValueList result;
  alone.Evaluate(text, size, result);

  FuzzModel model;
  CZAMEvaluator bound(nullptr, &model);
  bound.SetIterationLimit(2000);
  CZAMValueList first, second;
  bound.Evaluate(text, size, first);
  bound.Evaluate(text, size, second);  // with the variables of the first run
  return 0;
}

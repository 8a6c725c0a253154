// The evaluator beyond single texts: variables across evaluations, the
// exported EvalExpression, evaluations nested through access functions, and
// the documented loop limit.
#include <gtest/gtest.h>

#include <string>

#include "expr/evaluator.h"
#include "expr/registry.h"
#include "frame/hooks.h"
#include "test_functions.h"
#include "zam/expr.h"

namespace {

// Access functions below reach the evaluator that calls them through the
// device pointer, as the device instance's functions do.
CZAMEvaluator* EvaluatorOf(CZAMDeviceInst* device) {
  return reinterpret_cast<CZAMEvaluator*>(device);
}

// Eval(text): evaluates text with the calling evaluator, as a function that
// reads another object does.
ZAMResult FnEval(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NOT_FOUND;
  CZAMValue v;
  CCString text;
  if (args[0] == nullptr || args[0]->GetFirstValue(v) != ZAM_OK) return ZAM_ERR_MISSING_ARGUMENT;
  v.GetString(text);
  results.RemoveAll();
  return EvaluatorOf(device)->Evaluate(text.c_str(), results);
}

// Self(): evaluates "Self()" again, without end.
ZAMResult FnSelf(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  return EvaluatorOf(device)->Evaluate("Self()", results);
}

class Evaluator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_OK);
    zamtest::RegisterTestFunctions();
    RegisterAccessFunction("Eval", FnEval);
    RegisterAccessFunction("Self", FnSelf);
  }
  static void TearDownTestSuite() { zam::hooks::DestroyAccessFunctionTable(); }

  static std::string Text(const CZAMValueList& list) {
    std::string out;
    for (int i = 0; i < list.Length(); ++i) {
      CZAMValue v;
      CCString s;
      list.GetValueAt(i, v);
      v.GetString(s);
      out += (i ? "," : "") + s.str();
    }
    return out;
  }
};

TEST_F(Evaluator, VariablesLastAsLongAsTheEvaluator) {
  CZAMEvaluator e;
  CZAMValueList r;
  ASSERT_EQ(e.Evaluate("[= n Vals(1, 2) =]", r), ZAM_OK);
  CZAMValueList again;
  ASSERT_EQ(e.Evaluate("[$ n $]", again), ZAM_OK);
  EXPECT_EQ(Text(again), "1,2");

  CZAMValueList set;
  set.AddValue(CZAMValue(9));
  EXPECT_EQ(e.SetVariable("m", set), ZAM_OK);
  CZAMValueList out;
  out.AddValue(CZAMValue(5));
  EXPECT_EQ(e.GetVariable("m", out), ZAM_OK);
  EXPECT_EQ(Text(out), "9");  // emptied first

  e.RemoveVariable("m");
  EXPECT_EQ(e.GetVariable("m", out), ZAM_ERR_NO_VARIABLE);
  EXPECT_EQ(Text(out), "9");  // untouched
  e.RemoveVariable("never");  // nothing to remove
}

TEST_F(Evaluator, EachEvaluationStartsWithoutAMessage) {
  CZAMEvaluator e;
  CZAMValueList r;
  EXPECT_EQ(e.Evaluate("(1", r), ZAM_ERR_NULL_DATA);
  EXPECT_STREQ(e.GetErrorMessage(), "Expecting ')' in ParenExpression");
  CZAMValueList r2;
  EXPECT_EQ(e.Evaluate("1", r2), ZAM_OK);
  EXPECT_EQ(e.GetErrorMessage(), nullptr);
}

TEST_F(Evaluator, ResultListIsNotEmptiedFirst) {
  CZAMEvaluator e;
  CZAMValueList r;
  r.AddValue(CZAMValue(4));
  EXPECT_EQ(e.Evaluate("", r), ZAM_OK);
  EXPECT_EQ(Text(r), "4");
  EXPECT_EQ(e.Evaluate(nullptr, r), ZAM_OK);
  EXPECT_EQ(Text(r), "4");
}

TEST_F(Evaluator, EvalExpressionUsesAFreshEvaluatorEachTime) {
  CZAMValueList r;
  EXPECT_EQ(EvalExpression("[% [= a 1 =] [^ {+} a ^] %]", r), ZAM_OK);
  EXPECT_EQ(Text(r), "2");
  CZAMValueList r2;
  EXPECT_EQ(EvalExpression("[$ a $]", r2), ZAM_ERR_NO_VARIABLE);
  CZAMValueList r3;
  EXPECT_EQ(EvalExpression("HasDevice()", r3), ZAM_OK);
  EXPECT_EQ(Text(r3), "ZAM_FALSE");
}

TEST_F(Evaluator, EvalExpressionReadsTheWholeText) {
  // A zero byte inside the text is a character no rule accepts.
  CZAMValueList r;
  EXPECT_EQ(EvalExpression(CCString("1\0" "2", 3), r), ZAM_ERR_NULL_DATA);
  CZAMValueList r2;
  EXPECT_EQ(EvalExpression(CCString("[#a\0b#]", 7), r2), ZAM_OK);
}

TEST_F(Evaluator, NestedEvaluationKeepsTheOuterPlace) {
  CZAMEvaluator e(nullptr);
  CZAMEvaluator bound(reinterpret_cast<CZAMDeviceInst*>(&bound));
  CZAMValueList r;
  ASSERT_EQ(bound.Evaluate("[% [= a 2 =] Eval([#[= b 3 =]#]) == 3 && Eval([#[$ a $]#]) == 2 %]", r),
            ZAM_OK)
      << bound.GetErrorMessage();
  EXPECT_EQ(Text(r), "ZAM_TRUE");
  CZAMValueList b;
  EXPECT_EQ(bound.GetVariable("b", b), ZAM_OK);
  // A failing inner text fails the call, and the outer evaluation with it.
  CZAMValueList r2;
  EXPECT_EQ(bound.Evaluate("Eval([#(1#]) == 1", r2), ZAM_ERR_NULL_DATA);
}

TEST_F(Evaluator, RecursionThroughAccessFunctionsIsCapped) {
  CZAMEvaluator e(nullptr);
  CZAMEvaluator bound(reinterpret_cast<CZAMDeviceInst*>(&bound));
  CZAMValueList r;
  EXPECT_EQ(bound.Evaluate("Self()", r), ZAM_ERR_NULL_DATA);
  EXPECT_STREQ(bound.GetErrorMessage(), CZAMEvaluator::kNestingMessage);
  // The evaluator is usable again afterwards.
  CZAMValueList r2;
  EXPECT_EQ(bound.Evaluate("[? 1 ?? 5 ?]", r2), ZAM_OK);
  EXPECT_EQ(Text(r2), "5");
}

TEST_F(Evaluator, LoopsEndAtTheDocumentedLimit) {
  CZAMEvaluator e;
  CZAMValueList r;
  EXPECT_EQ(e.Evaluate("[% [= i 0 =] [@ {while} 1 ?? [^ {+} i ^] @] %]", r), ZAM_ERR_NULL_DATA);
  EXPECT_STREQ(e.GetErrorMessage(), CZAMEvaluator::kIterationMessage);
  CZAMValueList i;
  ASSERT_EQ(e.GetVariable("i", i), ZAM_OK);
  EXPECT_EQ(Text(i), std::to_string(CZAMEvaluator::kDefaultMaxIterations));
  // The count starts again with every top-level evaluation.
  CZAMValueList r2;
  EXPECT_EQ(e.Evaluate("[@ x Range(1000) ?? 1 @]", r2), ZAM_OK);
}

}  // namespace

// Evaluations on several threads at once: each thread has its own evaluator
// (EvalExpression makes one per call); the registry is shared and read-only.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "expr/registry.h"
#include "frame/hooks.h"
#include "test_functions.h"
#include "zam/expr.h"

TEST(ExpressionThreads, IndependentEvaluationsAgree) {
  ASSERT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_OK);
  zamtest::RegisterTestFunctions();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int n = 0; n < 200; ++n) {
        CZAMValueList r;
        CCString text;
        text.FormatNVARGS("[%% [= s %d =] [@ x Range(20) ?? [^ {+ ([$ x $])} s ^] @] [$ s $] %%]", t);
        if (EvalExpression(text, r) != ZAM_OK) {
          ++wrong;
          continue;
        }
        CZAMValue v;
        if (r.GetFirstValue(v) != ZAM_OK || v.GetInteger() != 210 + t) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  zam::hooks::DestroyAccessFunctionTable();
}

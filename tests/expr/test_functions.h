// Access functions for exercising the evaluator: the expression tests, the
// fuzz target and the benchmark register these instead of the library's
// built-in set. None has an effect outside its result list, except that each
// call appends the function's name to CallLog() when logging is on.
#pragma once

#include <string>

#include "expr/registry.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zamtest {

inline std::string*& CallLogTarget() {
  static std::string* log = nullptr;
  return log;
}
inline void LogCall(const char* name) {
  std::string* log = CallLogTarget();
  if (log == nullptr) return;
  if (!log->empty()) *log += ",";
  *log += name;
}

// Vals(a, b, ...): every value of every argument, in order (at most 1000,
// so that a loop doubling a list cannot grow it without end).
inline ZAMResult FnVals(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  LogCall("Vals");
  results.RemoveAll();
  for (int i = 0; i < ZAM_MAX_ACCESS_ARGS && args[i] != nullptr; ++i) {
    CZAMValueListIterator it(*args[i]);
    CZAMValue v;
    while (results.Length() < 1000 && it.nextValueElement(v)) results.AddValue(v);
  }
  return ZAM_OK;
}
// List(a, b, ...): the first value of every argument.
inline ZAMResult FnList(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  LogCall("List");
  results.RemoveAll();
  for (int i = 0; i < ZAM_MAX_ACCESS_ARGS && args[i] != nullptr; ++i) {
    CZAMValue v;
    if (args[i]->GetFirstValue(v) == ZAM_OK) results.AddValue(v);
  }
  return ZAM_OK;
}
// Nothing(...): no value at all.
inline ZAMResult FnNothing(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList**) {
  LogCall("Nothing");
  results.RemoveAll();
  return ZAM_OK;
}
// Inputs(...): the values the call found in its result list.
inline ZAMResult FnInputs(CZAMDeviceInst*, CZAMValueList&, CZAMValueList**) {
  LogCall("Inputs");
  return ZAM_OK;
}
// Fail(code): fails with the code given (14 without an argument).
inline ZAMResult FnFail(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  LogCall("Fail");
  results.RemoveAll();
  results.AddValue(CZAMValue("discarded", ZAM_TYPE_STRING));
  CZAMValue v;
  long code = ZAM_ERR_STATUS;
  if (args[0] != nullptr && args[0]->GetFirstValue(v) == ZAM_OK) code = v.GetInteger();
  return static_cast<ZAMResult>(code);
}
// ArgInfo(...): the number of filled argument slots, then the number of
// values in each.
inline ZAMResult FnArgInfo(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  LogCall("ArgInfo");
  results.RemoveAll();
  int n = 0;
  while (n < ZAM_MAX_ACCESS_ARGS && args[n] != nullptr) ++n;
  results.AddValue(CZAMValue(n));
  for (int i = 0; i < n; ++i) results.AddValue(CZAMValue(static_cast<int>(args[i]->Length())));
  return ZAM_OK;
}
// HasDevice(): whether the call got a device instance.
inline ZAMResult FnHasDevice(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  LogCall("HasDevice");
  results.RemoveAll();
  results.AddValue(CZAMValue(device != nullptr));
  return ZAM_OK;
}
// Range(n): the integers 1 to n (n at most 1000).
inline ZAMResult FnRange(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  LogCall("Range");
  results.RemoveAll();
  CZAMValue v;
  long n = 0;
  if (args[0] != nullptr && args[0]->GetFirstValue(v) == ZAM_OK) n = v.GetInteger();
  if (n > 1000) n = 1000;
  for (long i = 1; i <= n; ++i) results.AddValue(CZAMValue(i));
  return ZAM_OK;
}

// Registers every test function (the registry must exist).
inline void RegisterTestFunctions() {
  RegisterAccessFunction("Vals", FnVals);
  RegisterAccessFunction("List", FnList);
  RegisterAccessFunction("Nothing", FnNothing);
  RegisterAccessFunction("Inputs", FnInputs);
  RegisterAccessFunction("Fail", FnFail);
  RegisterAccessFunction("ArgInfo", FnArgInfo);
  RegisterAccessFunction("HasDevice", FnHasDevice);
  RegisterAccessFunction("Range", FnRange);
  RegisterAccessFunction("NoFunction", nullptr);
}

}  // namespace zamtest

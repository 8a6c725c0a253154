// Reading access-function arguments by slot: the small helpers the object
// and database functions share. An argument is present when its slot and
// every slot before it hold a list (the evaluator fills slots from 0 and ends
// them with a null slot).
#pragma once

#include "zam/access.h"
#include "zam/ccstring.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::access {

inline bool HasArg(CZAMValueList* const* args, int k) {
  if (args == nullptr || k < 0 || k >= ZAM_MAX_ACCESS_ARGS) return false;
  for (int i = 0; i <= k; ++i) {
    if (args[i] == nullptr) return false;
  }
  return true;
}

// The text of argument k's first value; empty when the argument is missing,
// has no value or its value has no text.
inline CCString ArgText(CZAMValueList* const* args, int k) {
  CCString text;
  CZAMValue first;
  if (HasArg(args, k) && args[k]->GetFirstValue(first) == ZAM_OK) first.GetString(text);
  return text;
}

}  // namespace zam::access

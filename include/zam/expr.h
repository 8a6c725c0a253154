// EvalExpression: evaluates a text of the model-file expression language
// without a device.
//
// The text is evaluated by a private evaluator with no device instance and no
// variables; variables set by the text live only during the call. Access
// functions that need a device fail with an error code in this mode. The
// values the text produces are added to `result`, which is not emptied first
// (pass an empty list); on failure it holds what the evaluation had produced.
//
// Returns 0, ZAM_ERR_NULL_DATA (18) for a syntax error, ZAM_ERR_NO_VARIABLE
// (34) for a variable that was never set, or the code of the access function
// or value operation that failed. A "break" or "continue" outside any loop
// returns 65 or 66; a unary operator standing where it may not ("!-1")
// returns 63; an executed "exit" ends the evaluation with 0.
//
// Re-entrant: each call has its own evaluator; the only shared structure is
// the access-function registry, which is read-only after the library was
// created.
#pragma once

#include "zam/ccstring.h"
#include "zam/export.h"
#include "zam/result.h"

class CZAMValueList;

ZAM_EXPORT ZAMResult EvalExpression(const CCString& text, CZAMValueList& result);

// Access functions: the verbs of the expression language, and the record
// through which a separately built plug-in library registers its own.
//
// Every call `Name(arg, ...)` in an object definition resolves, by name and
// without regard to letter case, to a ZAMAccessFunction. The library
// registers its built-in functions while it is created; a plug-in adds its
// functions with CZAMLibRegEntry::AddAccessFunction, under its plug-in name
// as a prefix ("net:status").
//
// Calling convention of every access function:
//   ZAMResult fn(CZAMDeviceInst* device, CZAMValueList& results,
//                CZAMValueList** args)
//   - args: 32 slots, filled from slot 0 in argument order and ended by the
//     first null slot (unless all 32 are used). A call with empty parentheses
//     passes one empty list in slot 0. The lists belong to the evaluator and
//     live only during the call: read them, keep no pointer to them.
//   - results: belongs to the evaluator. On entry it holds what the enclosing
//     expression held before the call (the values to be written, for a
//     function standing first in a set expression). A function that produces
//     values empties it first; whatever it holds on return is the value of
//     the call. After a non-zero result the evaluator discards it.
//   - device: the per-device run-time context, or null when the expression
//     comes from EvalExpression; a function that needs a device must then
//     fail with an error code instead of using the null pointer.
//   - The result: 0 lets the evaluation go on; any other code ends the
//     evaluation of the whole expression with that code. Codes 63 to 69 are
//     the evaluator's own and must never be returned.
//
// Registration happens while the library is created (and while a plug-in is
// started); afterwards the registry is only read, from any thread, without a
// lock. CZAMLibRegEntry itself is a plain record: one thread at a time.
#pragma once

#include "zam/ccstring.h"
#include "zam/export.h"
#include "zam/plugin.h"
#include "zam/result.h"

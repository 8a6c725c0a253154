// The string, list and conversion access functions of the object/string set:
// functions that transform the values of their arguments (texts, lists,
// numbers, byte strings), three that look at the model files of the device
// (Enumerate, AppendSource, ToEnglish) and one that waits (Delay).
//
// Every function follows the access-function calling convention of
// zam/access.h: it empties `results` first, reads its arguments by slot ("the
// value of argument k" is the first value of args[k]) and keeps no state
// between calls. Apart from Enumerate, AppendSource and ToEnglish they ignore
// the device instance; those three fail with ZAM_ERR_UNDEFINED without one.
//
// Threads: any thread; Delay blocks the calling thread (see DelayLimitMs).
#pragma once

#include "zam/access.h"
#include "zam/result.h"

class CZAMDeviceInst;
class CZAMValueList;

namespace zam::access {

ZAMResult CombineStrings(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult IsSubString(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult Parse(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult Mid(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult ToLower(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult ToUpper(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult IPToString(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult FormatBr(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult List(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult Enumerate(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult AppendSource(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult Match(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult MakeTokenString(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult ToEnglish(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult NotEquals(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult Delay(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult GetByte(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult BinaryToFloat(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult ToInteger(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult ToString(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult ToBoolean(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult String(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult iDiv(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult CleanModelString(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// Delay waits at most this long, whatever it is asked: a wait longer than
// the bound is cut to the bound; a negative time (also a value that does not
// convert to an integer, which reads as -1) does not wait at all. The wait
// ends early, within kDelaySliceMs, when the library starts shutting down.
constexpr long kDelayLimitMs = 60000;
constexpr long kDelaySliceMs = 20;
// The bound in force (kDelayLimitMs unless a test or fuzz target lowered it).
long DelayLimitMs();
// Replaces the bound (a negative value restores kDelayLimitMs). For tests and
// the fuzz target, so that no input can stall them.
void SetDelayLimitMs(long limitMs);

}  // namespace zam::access

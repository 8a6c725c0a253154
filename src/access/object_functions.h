// Object and database access functions: the verbs through which one object's
// expression uses other objects of the same device (through the model files
// or through the get/set pipeline with its cache policy), the model files'
// ordered candidate lists, capability lists and bit masks, and lists and
// tables held in values; and the functions that write device passwords and
// security settings over SNMP.
//
// Every function follows the access-function calling convention of
// zam/access.h and is registered by the object/string group
// (access/object_string_group.cpp). Arguments are read by slot: "the value of
// argument k" is the first value of args[k], "the text" that value's
// GetString; a missing argument is a null slot.
//
// Codes common to all of them: ZAM_ERR_MISSING_ARGUMENT (39) for a missing or
// unusable argument, ZAM_ERR_UNDEFINED (19) for "no value"; the others come
// from the operations called. The functions that need a device fail without
// one (an expression evaluated through EvalExpression): the get side with
// ZAM_ERR_NO_GET_INSTANCE (15), the write side with ZAM_ERR_NO_SET_INSTANCE
// (6). GetListPos, GetListValue, GetTableValue and ExtractPortavoPassword
// only read their arguments and need no device.
//
// The write functions (SetDBObject, SetPLObject, the password functions) take
// the values to write from `results` as it is on entry: in a set expression a
// call standing first finds the binding's new values there.
//
// Threads: no function keeps state between calls; each runs on the thread
// that evaluates the expression, with that thread's device instance. The
// password functions open and close their own SNMP session per call.
#pragma once

#include "zam/access.h"
#include "zam/result.h"

class CZAMDeviceInst;
class CZAMValueList;

namespace zam::access {

// Well-known texts of these functions.
inline constexpr const char* kCapabilitiesObject = "ZAM_DEVICE_CAPABILITIES_OBJECTS";
inline constexpr const char* kDefaultPresentText = "ZAM_TRUE";
inline constexpr const char* kDefaultAbsentText = "ZAM_UNDEF";

// GetObject(names, [section], [default]): evaluates the entry named by the
// first value of argument 0 in the section (default "objects") directly from
// the model files, without the cache. A missing entry, a failing evaluation
// or a single false value gives the default (a none value when absent);
// several values, or one true value, are passed through. Always 0 once a
// device is there (a value whose text cannot be taken ends with its code).
ZAMResult GetObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// GetDBObject(names, [time-out]): the values of every named object through
// the get pipeline (time-out -2, the object's own policy, when absent), in
// order. An undefined object (19) is skipped; another failure ends the call
// with its code; nothing at all found: 19. A name that is not a string, or a
// time-out argument without a value: 39.
ZAMResult GetDBObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// SetDBObject(names): sets every named object through the set pipeline to
// the values `results` held on entry; 19 from a set is ignored, another
// failure ends the walk. `results` keeps the values; empty: 19.
ZAMResult SetDBObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// ObjectExists(names): one boolean, true when every named object could be got
// (time-out -2). 39 (and false) for a name that is not a string.
ZAMResult ObjectExists(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// GetCapObject(capability, [present], [absent]): the present value ("ZAM_TRUE")
// with 0 when the device's "ZAM_DEVICE_CAPABILITIES_OBJECTS" holds the
// capability (any letter case); otherwise the absent value ("ZAM_UNDEF") with
// 19, which makes the whole expression undefined.
ZAMResult GetCapObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// GetPLObject(section, [default]): evaluates the section's candidates (its
// "plorderNN" entries name them) in order and answers the first usable one: a
// candidate giving other than exactly one value is taken as it is; one value
// is taken unless its text is empty or "ZAM_UNDEF". No candidate taken: the
// default (a none value when absent). Always 0 once a device is there.
ZAMResult GetPLObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// SetPLObject(section, [default]): runs each candidate's entry with the
// values to write until one succeeds (0). A candidate reporting 56 (the agent
// refused the value) ends the call at once with 56. None succeeded: 6.
ZAMResult SetPLObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// GetBitComboObject(mask, section, [count], [default]): for every set bit i of
// the mask (an unsigned 32-bit number), lowest first and at most count of
// them (32 when absent), the first value of the section's entry "i". Nothing
// found: the default text (a none value when absent). Always 0 once a device
// is there, also after a missing argument.
ZAMResult GetBitComboObject(CZAMDeviceInst* device, CZAMValueList& results,
                            CZAMValueList** args);

// GetListPos(list, value): the 0-based position of the first value of the
// list equal to value; 13 when there is none.
ZAMResult GetListPos(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// GetListValue(list, position): the value at an integer position; 39 for a
// position that is missing or not of type integer; the list's error (4) for a
// position outside the list.
ZAMResult GetListValue(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// GetTableValue(table, column, row): the cell of a table laid out as rows,
// values per row, then the rows' values. 39 for a column or row that is
// missing or not of type integer; ZAM_ERR_OPERATION_FAILED (4) for a negative
// one or one beyond the table's counts (never a cell of another row, nor a
// count).
ZAMResult GetTableValue(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// IsConnected(): one boolean, true when the device's agent answers a get
// with anything but a time-out. The code is the session's.
ZAMResult IsConnected(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

// SetPortavoPassword(): writes the password text found first in `results`
// (upper-cased, with "=044;" after a non-empty text) to the card, after
// clearing the field with 256 zero bytes. `results` keeps its values and gets
// one boolean more (a failed write is false with code 0). Empty `results`: 19;
// no session: its code.
ZAMResult SetPortavoPassword(CZAMDeviceInst* device, CZAMValueList& results,
                             CZAMValueList** args);

// ExtractPortavoPassword(stored): the text before the first "=" of a stored
// password record (empty without "="). 39 unless the argument is a string.
ZAMResult ExtractPortavoPassword(CZAMDeviceInst* device, CZAMValueList& results,
                                 CZAMValueList** args);

// SetQuilletContactPassword(): writes the first two texts of `results` (8
// bytes each, longer texts cut) as one 16-byte field. `results` becomes one
// boolean: true with 0, or false with the failure's code (39 for fewer than
// two values).
ZAMResult SetQuilletContactPassword(CZAMDeviceInst* device, CZAMValueList& results,
                                    CZAMValueList** args);

// SetQuilletContactAddressSecurity(): writes the three values of `results`
// (a name, a level, a dotted address) as one 16-byte field: bytes 0-2 zero,
// byte 3 the level, 4-11 the name, 12-15 the address's four numbers (missing
// parts zero). `results` becomes one boolean as above.
ZAMResult SetQuilletContactAddressSecurity(CZAMDeviceInst* device, CZAMValueList& results,
                                           CZAMValueList** args);

// IsQuilletPasswordSet(): probes with a write of two empty texts. Accepted:
// false (no password is set). Refused by the agent (56): true, a password
// guards the field. Any other failure: its code.
ZAMResult IsQuilletPasswordSet(CZAMDeviceInst* device, CZAMValueList& results,
                               CZAMValueList** args);

}  // namespace zam::access

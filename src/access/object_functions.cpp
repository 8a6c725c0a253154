// Object and database access functions: other objects of the device, the
// model files' candidate lists, capability lists and bit masks, and lists
// and tables held in values. The password functions are in
// object_password_functions.cpp.
#include "access/object_functions.h"

#include <cstdint>

#include "access/object_args.h"
#include "device/device_inst.h"
#include "zam/ccstring.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::access {

namespace {

// Appends every value of from to to; the first failure to add ends it.
ZAMResult AppendAll(CZAMValueList& to, const CZAMValueList& from) {
  CZAMValue value;
  for (int i = 0; from.GetValueAt(i, value) == ZAM_OK; ++i) {
    ZAMResult added = to.AddValue(value);
    if (added != ZAM_OK) return added;
  }
  return ZAM_OK;
}

// results becomes the one value given.
ZAMResult AnswerWith(CZAMValueList& results, const CZAMValue& value) {
  results.RemoveAll();
  return results.AddValue(value);
}

// The values of the candidates of section, or an empty list when the section
// names none.
CZAMValueList Candidates(CZAMDeviceInst& device, const CCString& section) {
  CZAMValueList candidates;
  device.GetPLObjectValues(candidates, section.c_str());
  return candidates;
}

}  // namespace

// --- other objects of the device ------------------------------------------------

// GetObject(names, [section], [default])
ZAMResult GetObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  CCString name;
  CCString section("objects");
  // Slot 0 fills name and slot 1 replaces the "objects" default. The loop stops at the first
  // missing slot, and a slot with no value keeps the text it had: empty for name, "objects" for
  // section.
  for (int k = 0; k < 2 && HasArg(args, k); ++k) {
    CZAMValue value;
    if (args[k]->GetFirstValue(value) != ZAM_OK) continue;  // no value: empty text
    ZAMResult text = value.GetString(k == 0 ? name : section);
    if (text != ZAM_OK) return text;
  }
  CZAMValue fallback;
  // A missing default leaves fallback default-constructed, which the header calls a none value.
  if (HasArg(args, 2)) args[2]->GetFirstValue(fallback);

  // The entry is evaluated once, under the name of the first value; further
  // values of the first argument do not name other objects.
  ZAMResult error = ZAM_OK;
  // An empty first argument skips the evaluation; error stays 0, so results remains the empty list
  // cleared above, not the default.
  if (args[0] != nullptr && args[0]->Length() > 0) {
    error = device->EvaluateEntry(results, name.c_str(), section.c_str());
    // Only a single value is tested for truth: zero values or two values from a successful
    // evaluation pass through unchanged.
    if (error == ZAM_OK && results.Length() == 1) {
      CZAMValue single;
      results.GetFirstValue(single);
      bool truth = false;
      error = single.IsTrue(truth);
      if (error == ZAM_OK && !truth) error = ZAM_ERR_FAILURE;
    }
  }
  // AnswerWith's code is dropped like the evaluation's, so the call reports 0 whatever went wrong
  // after the device check.
  if (error != ZAM_OK) AnswerWith(results, fallback);
  return ZAM_OK;
}

// GetDBObject(names, [time-out])
ZAMResult GetDBObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  if (!HasArg(args, 0)) return ZAM_ERR_MISSING_ARGUMENT;
  // -2 is handed to GetObjectValues unchanged; the header describes it as the object's own policy.
  long timeout = -2;
  if (HasArg(args, 1)) {
    CZAMValue given;
    if (args[1]->GetFirstValue(given) != ZAM_OK) return ZAM_ERR_MISSING_ARGUMENT;
    timeout = given.GetInteger();
  }
  CZAMValue name;
  for (int i = 0; args[0]->GetValueAt(i, name) == ZAM_OK; ++i) {
    if (name.GetValueType() != ZAM_TYPE_STRING) return ZAM_ERR_MISSING_ARGUMENT;
    CCString text;
    name.GetString(text);
    // A fresh scratch list per name keeps one object's values apart until its get succeeded; only
    // then are they appended, in name order.
    CZAMValueList scratch;
    ZAMResult got = device->GetObjectValues(text.c_str(), scratch, timeout);
    // An undefined name adds nothing; if every name is undefined, the final check turns the empty
    // results into 19.
    if (got == ZAM_ERR_UNDEFINED) continue;
    if (got != ZAM_OK) return got;
    ZAMResult added = AppendAll(results, scratch);
    if (added != ZAM_OK) return added;
  }
  return results.Length() == 0 ? ZAM_ERR_UNDEFINED : ZAM_OK;
}

// SetDBObject(names), the values to write in results
ZAMResult SetDBObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  if (!HasArg(args, 0)) return ZAM_ERR_MISSING_ARGUMENT;
  // The values are copied once before the loop, so every named object is written with the same
  // input.
  const CZAMValueList values(results);
  CZAMValue name;
  for (int i = 0; args[0]->GetValueAt(i, name) == ZAM_OK; ++i) {
    if (name.GetValueType() != ZAM_TYPE_STRING) return ZAM_ERR_MISSING_ARGUMENT;
    CCString text;
    name.GetString(text);
    ZAMResult set = device->SetObjectValues(text.c_str(), values);
    // The walk ends at the first other failure, with the earlier names already written.
    if (set != ZAM_OK && set != ZAM_ERR_UNDEFINED) return set;
  }
  // results is never cleared here, so this tests the input: an empty input gives 19 even when
  // every set returned 0.
  return results.Length() == 0 ? ZAM_ERR_UNDEFINED : ZAM_OK;
}

// ObjectExists(names)
ZAMResult ObjectExists(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  if (!HasArg(args, 0)) return ZAM_ERR_MISSING_ARGUMENT;
  bool exists = true;
  ZAMResult code = ZAM_OK;
  CZAMValue name;
  // The exists condition ends the loop at the first name that cannot be got, so later names are
  // not queried.
  for (int i = 0; exists && args[0]->GetValueAt(i, name) == ZAM_OK; ++i) {
    if (name.GetValueType() != ZAM_TYPE_STRING) {
      exists = false;
      code = ZAM_ERR_MISSING_ARGUMENT;
      break;
    }
    CCString text;
    name.GetString(text);
    CZAMValueList scratch;
    // Any failure, 19 included, counts as absent and is not reported; only a non-string name
    // changes code.
    if (device->GetObjectValues(text.c_str(), scratch, -2) != ZAM_OK) exists = false;
  }
  // The boolean is added on every path past the argument check, also when code is 39.
  results.AddValue(CZAMValue(exists));
  return code;
}

// GetCapObject(capability, [present value], [absent value])
ZAMResult GetCapObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  if (!HasArg(args, 0)) return ZAM_ERR_MISSING_ARGUMENT;
  CCString capability = ArgText(args, 0);
  // Both defaults are set first so that arguments 1 and 2, when present, simply overwrite them
  // through GetFirstValue.
  CZAMValue present(kDefaultPresentText, ZAM_TYPE_STRING);
  CZAMValue absent;  // "ZAM_UNDEF" reads as a none value
  absent.SetString(kDefaultAbsentText, ZAM_TYPE_STRING);
  if (HasArg(args, 1)) args[1]->GetFirstValue(present);
  if (HasArg(args, 2)) args[2]->GetFirstValue(absent);

  CZAMValueList capabilities;
  // A device without the capability list answers the absent value with 19, the same as a
  // capability not in it.
  if (device->GetObjectValues(kCapabilitiesObject, capabilities, -2) != ZAM_OK) {
    results.AddValue(absent);
    return ZAM_ERR_UNDEFINED;
  }
  CZAMValue entry;
  for (int i = 0; capabilities.GetValueAt(i, entry) == ZAM_OK; ++i) {
    CCString text;
    // Entries without text are passed over instead of ending the search.
    if (entry.GetString(text) != ZAM_OK) continue;
    // The comparison ignores letter case, so "Duplex" matches an entry "DUPLEX"; the first match
    // answers at once.
    if (text.ICompare(capability.c_str()) == 0) return results.AddValue(present);
  }
  results.AddValue(absent);
  return ZAM_ERR_UNDEFINED;
}

// --- ordered candidates and bit masks ----------------------------------------------

// GetPLObject(section, [default])
ZAMResult GetPLObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  CZAMValue fallback;
  if (HasArg(args, 1)) args[1]->GetFirstValue(fallback);
  if (HasArg(args, 0)) {
    const CCString section = ArgText(args, 0);
    // An empty candidate list goes straight to the default below.
    const CZAMValueList candidates = Candidates(*device, section);
    CZAMValue candidate;
    for (int i = 0; candidates.GetValueAt(i, candidate) == ZAM_OK; ++i) {
      CCString key;
      candidate.GetString(key);
      CZAMValueList scratch;
      // A candidate whose entry fails to evaluate is skipped in favour of the next.
      if (device->EvaluateEntry(scratch, key.c_str(), section.c_str()) != ZAM_OK) continue;
      // Zero values also count as "not exactly one", so an empty but successful evaluation ends
      // the search with an empty answer.
      if (scratch.Length() != 1) {
        AppendAll(results, scratch);
        return ZAM_OK;
      }
      CZAMValue single;
      scratch.GetFirstValue(single);
      CCString text;
      single.GetString(text);
      // A none value reads as "" and is passed over as well.
      if (text.IsEmpty() || text == kDefaultAbsentText) continue;
      return results.AddValue(single);
    }
  }
  // Reached when argument 0 is missing or no candidate was usable.
  results.AddValue(fallback);
  return ZAM_OK;
}

// SetPLObject(section, [default]), the values to write in results
ZAMResult SetPLObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  CZAMValue fallback;
  if (HasArg(args, 1)) args[1]->GetFirstValue(fallback);
  if (HasArg(args, 0)) {
    const CCString section = ArgText(args, 0);
    const CZAMValueList candidates = Candidates(*device, section);
    CZAMValue candidate;
    for (int i = 0; candidates.GetValueAt(i, candidate) == ZAM_OK; ++i) {
      CCString key;
      candidate.GetString(key);
      // Each candidate gets its own copy of the values to write, so a failed attempt cannot change
      // what the next one receives.
      CZAMValueList scratch(results);
      ZAMResult written = device->EvaluateEntry(scratch, key.c_str(), section.c_str());
      if (written == ZAM_OK) return ZAM_OK;
      // Other failures move on to the next candidate; only a refusal by the agent stops the
      // search.
      if (written == ZAM_ERR_SNMP_REFUSED) return ZAM_ERR_SNMP_REFUSED;
    }
  }
  // results is not cleared first, so the default follows the values that were to be written.
  results.AddValue(fallback);
  return ZAM_ERR_NO_SET_INSTANCE;  // 6: no candidate took the values
}

// GetBitComboObject(mask, section, [count], [default])
ZAMResult GetBitComboObject(CZAMDeviceInst* device, CZAMValueList& results,
                            CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  CZAMValue fallback;
  // The default is taken as text, so a numeric default becomes a string value.
  if (HasArg(args, 3)) fallback.SetString(ArgText(args, 3).c_str(), ZAM_TYPE_STRING);
  if (HasArg(args, 0) && HasArg(args, 1)) {
    CZAMValue maskValue;
    args[0]->GetFirstValue(maskValue);
    long maskNumber = 0;
    maskValue.GetInteger(maskNumber);  // a none value (or no conversion) is 0
    // The cast keeps the low 32 bits; for example -1 becomes 0xFFFFFFFF, all 32 bits set.
    uint32_t mask = static_cast<uint32_t>(maskNumber);
    const CCString section = ArgText(args, 1);
    // Example: mask 10 (bits 1 and 3) with count 1 evaluates entry "1"; if it gives a value, count
    // drops to 0 and bit 3 is never looked at. A count of 0 or less takes nothing.
    long count = HasArg(args, 2) ? ArgText(args, 2).ToLong(10) : 32;
    for (int bit = 0; mask != 0 && count > 0; ++bit, mask >>= 1) {
      if ((mask & 1u) == 0) continue;
      CCString key;
      key.LongToString(bit, 10);
      CZAMValueList scratch;
      // Bits whose entry fails or gives no value do not use up the count.
      if (device->EvaluateEntry(scratch, key.c_str(), section.c_str()) != ZAM_OK) continue;
      CZAMValue first;
      if (scratch.GetFirstValue(first) != ZAM_OK) continue;
      results.AddValue(first);
      --count;
    }
  }
  // The default is used only when no bit produced a value, including when argument 0 or 1 is
  // missing.
  if (results.Length() == 0) results.AddValue(fallback);
  return ZAM_OK;
}

// --- lists and tables in values ------------------------------------------------------

// GetListPos(list, value)
ZAMResult GetListPos(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue wanted;
  // HasArg(args, 1) also proves slot 0 holds a list, so the walk below may read args[0].
  if (!HasArg(args, 1) || args[1]->GetFirstValue(wanted) != ZAM_OK) return ZAM_ERR_NOT_FOUND;
  CZAMValue value;
  for (int i = 0; args[0]->GetValueAt(i, value) == ZAM_OK; ++i) {
    bool equal = false;
    // A comparison that cannot be made ends the search with 13, as if nothing matched.
    if (value.Equals(equal, wanted) != ZAM_OK) break;
    // The answer is the 0-based index: searching (a, b, a) for a gives 0.
    if (equal) return results.AddValue(CZAMValue(i));
  }
  return ZAM_ERR_NOT_FOUND;
}

// GetListValue(list, position)
ZAMResult GetListValue(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue position;
  if (!HasArg(args, 1) || args[1]->GetFirstValue(position) != ZAM_OK ||
      position.GetValueType() != ZAM_TYPE_INTEGER) {
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  CZAMValue value;
  // The look-up's own failure code is returned unchanged.
  ZAMResult found = args[0]->GetValueAt(static_cast<int>(position.GetInteger()), value);
  if (found != ZAM_OK) return found;
  return results.AddValue(value);
}

// GetTableValue(table, column, row)
ZAMResult GetTableValue(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue column;
  CZAMValue row;
  // HasArg(args, 2) also guarantees slots 0 and 1; both indexes must already be integers before
  // any look-up.
  if (!HasArg(args, 2) || args[1]->GetFirstValue(column) != ZAM_OK ||
      args[2]->GetFirstValue(row) != ZAM_OK || column.GetValueType() != ZAM_TYPE_INTEGER ||
      row.GetValueType() != ZAM_TYPE_INTEGER) {
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  // The list's own look-up does not hold the indexes to the table's counts: a
  // negative row would read the counts and a wide column the next row.
  unsigned long rows = 0;
  unsigned long columns = 0;
  // The counts come from the table value itself; a list that is not laid out as a table returns
  // its code here.
  ZAMResult sized = args[0]->GetTableSize(rows, columns);
  if (sized != ZAM_OK) return sized;
  const long r = row.GetInteger();
  const long c = column.GetInteger();
  // Example: a table of 2 rows and 3 columns accepts rows 0 and 1 and columns 0 to 2; row 2 or
  // column 3 gives 4. Negatives are rejected before the casts, so they cannot wrap to large
  // numbers.
  if (r < 0 || c < 0 || static_cast<unsigned long>(r) >= rows ||
      static_cast<unsigned long>(c) >= columns) {
    return ZAM_ERR_OPERATION_FAILED;
  }
  CZAMValue cell;
  ZAMResult found = args[0]->GetTableValue(static_cast<unsigned long>(r),
                                           static_cast<unsigned long>(c), cell);
  if (found != ZAM_OK) return found;
  return results.AddValue(cell);
}

// ExtractPortavoPassword(stored password record)
ZAMResult ExtractPortavoPassword(CZAMDeviceInst*, CZAMValueList& results,
                                 CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue stored;
  if (!HasArg(args, 0) || args[0]->GetFirstValue(stored) != ZAM_OK ||
      stored.GetValueType() != ZAM_TYPE_STRING) {
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  CCString text;
  stored.GetString(text);
  // Find gives a negative position when there is no "=", which makes the password empty; for
  // example "ABC=044;" gives "ABC".
  const int equals = text.Find('=');
  const CCString password = equals < 0 ? CCString() : text.Left(equals);
  // The answer is always a string value, even when empty.
  return results.AddValue(CZAMValue(password.c_str(), ZAM_TYPE_STRING));
}

}  // namespace zam::access

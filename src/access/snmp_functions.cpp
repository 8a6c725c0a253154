// The SNMP access functions of model-file expressions: gets, walks, existence
// tests, sets, the status and legacy-model readings and the IP configuration
// of a card, registered as the SNMP group (docs/snmp.md, "Access functions").
//
// Every function except SnmpModifyOid opens its own session (snmp_session.h),
// which is closed on every path when it goes out of scope. Get-side functions
// empty `results` and fill it; set-side functions read the values to write
// from it and leave it as it was.
//
// Walks stop at the first answer that leaves the subtree (by whole
// components: .1.2.30 is not below .1.2.3), that does not come after the one
// before it, or after kMaxWalk answers, so that no agent keeps a call going
// beyond its requests' time-outs; a step without a usable answer fails the
// walk (a table cut short would replace the whole one). Their steps come from an SnmpWalker: one
// get-next each, or many per get-bulk when the library's bulk setting is on
// (snmp_walk.h); the stop rules are the same either way.
#include "access/snmp_functions.h"

#include <string>
#include <vector>

#include "access/ipconfig.h"
#include "access/snmp_session.h"
#include "access/snmp_varbind.h"
#include "access/snmp_walk.h"
#include "device/device_inst.h"
#include "expr/registry.h"
#include "frame/platform/snmp/ber.h"
#include "model/identify.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::access {

namespace {

using zam::snmp::Oid;

// --- arguments -----------------------------------------------------------------------

// Slot i exists when no slot before it is null.
bool HasArg(CZAMValueList** args, int i) {
  if (args == nullptr || i >= ZAM_MAX_ACCESS_ARGS) return false;
  for (int k = 0; k <= i; ++k)
    if (args[k] == nullptr) return false;
  return true;
}

// The first value of argument i; false when the slot is missing or empty.
bool ArgValue(CZAMValueList** args, int i, CZAMValue& out) {
  return HasArg(args, i) && args[i]->GetFirstValue(out) == ZAM_OK;
}

bool ArgText(CZAMValueList** args, int i, CCString& out) {
  CZAMValue value;
  return ArgValue(args, i, value) && value.GetString(out) == ZAM_OK;
}

bool ArgInteger(CZAMValueList** args, int i, long& out) {
  CZAMValue value;
  return ArgValue(args, i, value) && value.GetInteger(out) == ZAM_OK;
}

bool IsNone(const CZAMValue& value) { return value.GetValueType() == ZAM_TYPE_NONE; }

// --- OIDs --------------------------------------------------------------------------------

// The arcs of dotted text; empty when it is not an OID.
Oid Arcs(const CCString& text) {
  Oid oid;
  if (!zam::snmp::ParseOid(text.str(), oid)) oid.clear();
  return oid;
}

bool StartsWith(const Oid& oid, const Oid& prefix) {
  return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

// The dotted text of the first count arcs of oid.
CCString ArcsText(const Oid& oid, size_t count) {
  return CCString(zam::snmp::OidToText(Oid(oid.begin(), oid.begin() + count)));
}

// Most answers one walk takes.
constexpr int kMaxWalk = 65536;

// One request of one OID; the answer stays in list.Get(0).
SnmpResult RequestOne(CSnmpClient& client, const char* oid, bool next, CSnmpVarBindList& list) {
  list.RemoveAll();
  list.Add(CSnmpVarBind(oid));
  return next ? client.GetNext(list) : client.Get(list);
}

// Requests that got no usable answer (nothing, or only garbage, within the
// time-outs and retries): unlike an answer of noSuchName, tooBig or an error
// status, they tell nothing about the object asked for.
bool NoAnswer(SnmpResult result) {
  return result == SNMP_TIMEOUT || result == SNMP_BAD_RESPONSE;
}

// --- section translation -----------------------------------------------------------------

// The value's text (at most 1024 characters) looked up as a key of section; the
// first value of the entry's evaluation replaces value.
ZAMResult Translate(CZAMDeviceInst* device, const char* section, CZAMValue& value) {
  CCString text;
  if (value.GetString(text) != ZAM_OK) return ZAM_ERR_NOT_CONVERTIBLE;
  if (text.GetLength() > 1024) text = text.Left(1024);
  CZAMValueList translated;
  ZAMResult result = device->EvaluateEntry(translated, text.c_str(), section);
  if (result != ZAM_OK) return result;
  CZAMValue first;
  if (translated.GetFirstValue(first) != ZAM_OK) return ZAM_ERR_MISSING_ARGUMENT;
  return value.Clone(first);
}

// --- gets ---------------------------------------------------------------------------------

ZAMResult GetOne(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args,
                 bool card) {
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, card);
  if (result != ZAM_OK) return result;
  CCString text;
  if (!ArgText(args, 0, text)) return ZAM_ERR_MISSING_ARGUMENT;
  CZAMValue fallback;
  ArgValue(args, 1, fallback);
  CCString oid;
  OidValueKind kind;
  ExpandOid(oid, text.c_str(), kind);
  CSnmpVarBindList list;
  SnmpResult answer = RequestOne(*session, oid.c_str(), false, list);
  if (answer == SNMP_NO_SUCH) {
    results.AddValue(fallback);
    return ZAM_ERR_NO_SUCH;
  }
  result = MapSnmpResult(answer);
  if (result != ZAM_OK) return result;
  // An answer that cannot be read is an error, not an empty success that
  // would replace what is stored.
  CZAMValue value;
  result = DecodeVarBind(*list.Get(0), kind, value);
  if (result != ZAM_OK) return result;
  return results.AddValue(value);
}

ZAMResult SnmpGet(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return GetOne(device, results, args, false);
}

ZAMResult PortavoSnmpGet(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return GetOne(device, results, args, true);
}

ZAMResult SnmpGetMulti(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  CSnmpVarBindList list;
  OidValueKind kind = KIND_DEFAULT;
  for (int i = 0; HasArg(args, i); ++i) {
    CCString text, oid;
    if (!ArgText(args, i, text)) return ZAM_ERR_MISSING_ARGUMENT;
    ExpandOid(oid, text.c_str(), kind);
    list.Add(CSnmpVarBind(oid.c_str()));
  }
  if (list.Length() == 0) return ZAM_ERR_MISSING_ARGUMENT;
  SnmpResult answer = session->Get(list);
  if (answer == SNMP_NO_SUCH) return results.AddValue(CZAMValue());
  result = MapSnmpResult(answer);
  if (result != ZAM_OK) return result;
  for (int i = 0; i < list.Length(); ++i) {
    CZAMValue value;
    if (DecodeVarBind(*list.Get(i), kind, value) == ZAM_OK) results.AddValue(value);
  }
  return ZAM_OK;
}

ZAMResult SnmpGetSubtree(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  CCString text, oid;
  if (!ArgText(args, 0, text)) return ZAM_ERR_MISSING_ARGUMENT;
  OidValueKind kind;
  ExpandOid(oid, text.c_str(), kind);
  CSnmpVarBindList list;
  result = MapSnmpResult(RequestOne(*session, oid.c_str(), false, list));
  if (result != ZAM_OK) return result;
  CZAMValue value;
  if (DecodeVarBind(*list.Get(0), kind, value) == ZAM_OK) results.AddValue(value);
  // The parent: the OID without its last component.
  Oid parent = list.Get(0)->Data().oid;
  if (!parent.empty()) parent.pop_back();
  SnmpWalker walker(*session, LibraryBulkSetting());
  for (int walked = 0; walked < kMaxWalk; ++walked) {
    Oid last = list.Get(0)->Data().oid;
    const SnmpResult step = walker.Next(list);
    if (NoAnswer(step)) {
      results.RemoveAll();
      return ZAM_ERR_STATUS;
    }
    if (step != SNMP_OK) break;
    const Oid& got = list.Get(0)->Data().oid;
    if (!StartsWith(got, parent) || zam::snmp::CompareOid(got, last) <= 0) break;
    if (DecodeVarBind(*list.Get(0), kind, value) == ZAM_OK) results.AddValue(value);
  }
  return ZAM_OK;
}

ZAMResult SnmpOffSetGet(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (!HasArg(args, 0)) {
    results.RemoveAll();
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  CZAMValueList indexes(*args[0]);  // argument 0 may be the list results came from
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  CCString text;
  if (!ArgText(args, 1, text)) return ZAM_ERR_MISSING_ARGUMENT;
  CZAMValue index;
  for (int i = 0; indexes.GetValueAt(i, index) == ZAM_OK; ++i) {
    CCString oid;
    OidValueKind kind;
    ExpandOid(oid, text.c_str(), kind);
    FillOidIndex(oid, static_cast<int32_t>(index.GetInteger()));
    CSnmpVarBindList list;
    SnmpResult answer = RequestOne(*session, oid.c_str(), false, list);
    if (answer == SNMP_NO_SUCH) {
      results.AddValue(CZAMValue());
      continue;
    }
    result = MapSnmpResult(answer);
    if (result != ZAM_OK) return result;
    CZAMValue value;
    if (DecodeVarBind(*list.Get(0), kind, value) == ZAM_OK) results.AddValue(value);
  }
  return ZAM_OK;
}

// Whether value is among results (under the list's lock).
bool Holds(const CZAMValueList& results, long candidate) {
  std::lock_guard<const CZAMValueList> hold(results);
  CZAMValue present;
  for (int i = 0; results.GetValueAt(i, present) == ZAM_OK; ++i)
    if (present.GetInteger() == candidate) return true;
  return false;
}

ZAMResult SnmpGetIndex(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  CCString text, oid;
  long n = 0;
  if (!ArgText(args, 0, text) || !ArgInteger(args, 1, n)) return ZAM_ERR_MISSING_ARGUMENT;
  OidValueKind kind;
  ExpandOid(oid, text.c_str(), kind);
  const Oid arcs = Arcs(oid);
  if (n < 1 || arcs.size() < 2 || static_cast<size_t>(n) > arcs.size() - 2)
    return ZAM_ERR_BAD_VALUE;
  const Oid prefix(arcs.begin(), arcs.end() - n);
  const CCString start = ArcsText(arcs, arcs.size() - static_cast<size_t>(n) + 1);

  CSnmpVarBindList list;
  SnmpResult first = RequestOne(*session, start.c_str(), false, list);
  if (first != SNMP_OK && !NoAnswer(first)) first = RequestOne(*session, start.c_str(), true, list);
  // A device that does not answer has not said that its table is empty: an
  // error, so that what is known of the table is kept.
  if (NoAnswer(first)) return ZAM_ERR_STATUS;
  if (first != SNMP_OK) return ZAM_OK;
  SnmpWalker walker(*session, LibraryBulkSetting());
  bool haveLast = false;
  long last = 0;
  Oid previous;
  for (int walked = 0; walked < kMaxWalk; ++walked) {
    const Oid got = list.Get(0)->Data().oid;
    if (!StartsWith(got, prefix) || got.size() == prefix.size()) break;
    if (walked > 0 && zam::snmp::CompareOid(got, previous) <= 0) break;
    previous = got;
    const long candidate = static_cast<long>(got[prefix.size()]);
    const bool further = got.size() > prefix.size() + 1;
    if (further) {
      if (candidate < 1 || (haveLast && candidate == last)) {
        // skipped
      } else if (!haveLast || candidate > last || !Holds(results, candidate)) {
        results.AddValue(CZAMValue(candidate));
        haveLast = true;
        last = candidate;
      } else {
        break;
      }
    } else {
      if (!haveLast || candidate > last || !Holds(results, candidate)) {
        results.AddValue(CZAMValue(candidate));
        haveLast = true;
        last = candidate;
      } else {
        break;
      }
    }
    const SnmpResult step = walker.Next(list);
    if (NoAnswer(step)) {
      results.RemoveAll();
      return ZAM_ERR_STATUS;
    }
    if (step != SNMP_OK) break;
  }
  return ZAM_OK;
}

ZAMResult SnmpTableHasIndex(CZAMDeviceInst* device, CZAMValueList& results,
                            CZAMValueList** args) {
  results.RemoveAll();
  bool has = false;
  ZAMResult failed = ZAM_OK;
  SnmpSession session;
  CCString text, oid;
  long n = 0;
  if (OpenSnmpSession(device, session, false) == ZAM_OK && ArgText(args, 0, text) &&
      ArgInteger(args, 1, n)) {
    OidValueKind kind;
    ExpandOid(oid, text.c_str(), kind);
    const Oid arcs = Arcs(oid);
    if (n >= 0 && arcs.size() >= 2 && static_cast<size_t>(n) <= arcs.size() - 2) {
      const Oid shortened(arcs.begin(), arcs.end() - n);
      CSnmpVarBindList list;
      const SnmpResult answer =
          RequestOne(*session, ArcsText(shortened, shortened.size()).c_str(), true, list);
      const Oid& got = list.Get(0)->Data().oid;
      // An answer that does not come after the OID asked for is broken.
      const bool advanced = answer == SNMP_OK && zam::snmp::CompareOid(got, shortened) > 0;
      if (advanced) has = n == 0 || StartsWith(got, shortened);
      // No usable answer says nothing about the table: "ZAM_FALSE" as
      // always, but as a failure, which keeps a stored answer.
      if (NoAnswer(answer) || (answer == SNMP_OK && !advanced)) failed = ZAM_ERR_STATUS;
    }
  }
  results.AddValue(CZAMValue(has ? "ZAM_TRUE" : "ZAM_FALSE", ZAM_TYPE_STRING));
  return failed;
}

// One column of SnmpGetTable.
struct TableColumn {
  enum Kind { kIndex, kLiteral, kOid } kind = kOid;
  CCString text;  // the literal, or the expanded OID with its "?"
  OidValueKind valueKind = KIND_DEFAULT;
  CCString section;
};

TableColumn ParseColumn(const CCString& spec) {
  TableColumn column;
  CCString body = spec;
  const int semicolon = spec.Find(';');
  if (semicolon > 0) {
    body = spec.Left(semicolon);
    column.section = spec.Mid(semicolon + 1);
  }
  if (body == "?") {
    column.kind = TableColumn::kIndex;
  } else if (body.GetAt(0) == '?') {
    column.kind = TableColumn::kLiteral;
    column.text = body.Mid(1);
  } else {
    ExpandOid(column.text, body.c_str(), column.valueKind);
  }
  return column;
}

// One cell: the index, the literal or the device's answer (none when it has
// none), translated through the column's section. A failed translation leaves
// a none value in the cell, so that every row keeps its width.
ZAMResult TableCell(CZAMDeviceInst* device, CSnmpClient& client, const TableColumn& column,
                    long index, CZAMValue& cell) {
  cell.SetNone();
  if (column.kind == TableColumn::kIndex) {
    cell.SetInteger(index);
  } else if (column.kind == TableColumn::kLiteral) {
    cell.SetString(column.text.c_str(), ZAM_TYPE_STRING);
  } else {
    CCString oid = column.text;
    FillOidIndex(oid, static_cast<int32_t>(index));
    CSnmpVarBindList list;
    const SnmpResult answer = RequestOne(client, oid.c_str(), false, list);
    // No usable answer at all: the device is not reachable, and a table of
    // none cells would replace what is known of it.
    if (NoAnswer(answer)) return ZAM_ERR_STATUS;
    if (answer != SNMP_OK || DecodeVarBind(*list.Get(0), column.valueKind, cell) != ZAM_OK) {
      cell.SetNone();
      return ZAM_OK;
    }
  }
  if (column.section.IsEmpty()) return ZAM_OK;
  ZAMResult translated = Translate(device, column.section.c_str(), cell);
  if (translated != ZAM_OK) cell.SetNone();
  return translated;
}

ZAMResult SnmpGetTable(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (!HasArg(args, 0)) {
    results.RemoveAll();
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  CZAMValueList indexes(*args[0]);
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  std::vector<TableColumn> columns;
  for (int i = 1; i <= 23 && HasArg(args, i); ++i) {
    CCString spec;
    if (!ArgText(args, i, spec)) return ZAM_ERR_MISSING_ARGUMENT;
    columns.push_back(ParseColumn(spec));
  }
  long rows = 0;
  CZAMValue indexValue;
  for (int r = 0; indexes.GetValueAt(r, indexValue) == ZAM_OK; ++r) {
    long index = 0;
    if (indexValue.GetInteger(index) != ZAM_OK) continue;
    results.AddValue(CZAMValue(index));
    ZAMResult standing = ZAM_OK;
    for (const TableColumn& column : columns) {
      CZAMValue cell;
      ZAMResult code = TableCell(device, *session, column, index, cell);
      if (column.kind == TableColumn::kOid && code == ZAM_ERR_STATUS) {
        results.RemoveAll();
        return code;
      }
      results.AddValue(cell);
      // An OID column clears what an index or literal column left standing.
      if (column.kind == TableColumn::kOid) standing = ZAM_OK;
      else if (code != ZAM_OK) standing = code;
    }
    if (standing != ZAM_OK) {
      results.RemoveAll();
      return standing;
    }
    ++rows;
  }
  results.AddValueAt(0, CZAMValue(static_cast<long>(columns.size() + 1)));
  results.AddValueAt(0, CZAMValue(rows));
  return ZAM_OK;
}

ZAMResult ExistsOn(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args,
                   bool card) {
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, card);
  if (result != ZAM_OK) return result;
  CCString text, oid;
  if (!ArgText(args, 0, text)) return ZAM_ERR_MISSING_ARGUMENT;
  OidValueKind kind;
  ExpandOid(oid, text.c_str(), kind);
  CSnmpVarBindList list;
  const SnmpResult answer = RequestOne(*session, oid.c_str(), false, list);
  switch (answer) {
    case SNMP_OK: return results.AddValue(CZAMValue(true));
    case SNMP_NO_SUCH: return results.AddValue(CZAMValue(false));
    default: break;
  }
  results.AddValue(CZAMValue());
  // Without a usable answer the none value comes as a failure, which keeps
  // a stored answer; other errors of the device are a none answer.
  return NoAnswer(answer) ? ZAM_ERR_STATUS : ZAM_OK;
}

ZAMResult SnmpExists(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return ExistsOn(device, results, args, false);
}

ZAMResult PortavoSnmpExists(CZAMDeviceInst* device, CZAMValueList& results,
                            CZAMValueList** args) {
  return ExistsOn(device, results, args, true);
}

// The status text of hrDeviceStatus (rows) and hrPrinterStatus (columns).
const char* const kStatusTable[5][5] = {
    {"ASYNCH_STATUS_UNKNOWN", "ASYNCH_STATUS_UNKNOWN", "ASYNCH_STATUS_UNKNOWN",
     "ASYNCH_STATUS_UNKNOWN", "ASYNCH_STATUS_UNKNOWN"},
    {"ASYNCH_POWERSAVE_MODE", "ASYNCH_STATUS_UNKNOWN", "ASYNCH_ONLINE", "ASYNCH_PRINTING",
     "ASYNCH_POWERSAVE_MODE"},
    {"ASYNCH_STATUS_UNKNOWN", "ASYNCH_STATUS_UNKNOWN", "WARNING_ALERTS", "WARNING_ALERTS",
     "WARNING_ALERTS"},
    {"OTHER_ALERTS", "ASYNCH_STATUS_UNKNOWN", "ASYNCH_STATUS_UNKNOWN",
     "ASYNCH_PRINTING_TEST_PAGE", "ASYNCH_STATUS_UNKNOWN"},
    {"CRITICAL_ALERTS", "ASYNCH_STATUS_UNKNOWN", "ASYNCH_STATUS_UNKNOWN",
     "ASYNCH_STATUS_UNKNOWN", "ASYNCH_WARMUP"},
};

ZAMResult GetSnmpStatus(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  CSnmpVarBindList list;
  for (const char* alias : {"TREE_RES.3.2.1.5.1", "TREE_RES.3.5.1.1.1"}) {
    CCString oid;
    OidValueKind kind;
    ExpandOid(oid, alias, kind);
    list.Add(CSnmpVarBind(oid.c_str()));
  }
  const char* status = "OTHER_ALERTS";
  SnmpResult answer = session->Get(list);
  if (answer == SNMP_OK) {
    const long d = static_cast<long>(list.Get(0)->GetInteger()) - 1;
    const long p = static_cast<long>(list.Get(1)->GetInteger()) - 1;
    if (d >= 0 && d <= 4 && p >= 0 && p <= 4) status = kStatusTable[d][p];
  } else {
    status = answer == SNMP_TIMEOUT ? "ASYNCH_COMM_ERROR" : "STATUS_VIA_PORTAVO";
  }
  return results.AddValue(CZAMValue(status, ZAM_TYPE_STRING));
}

ZAMResult SnmpLegacyDeviceModel(CZAMDeviceInst* device, CZAMValueList& results,
                                CZAMValueList**) {
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  CSnmpVarBindList list;
  for (const char* alias : {"TREE_QX.2.4.3.8.3.2.0", "TREE_QX.2.4.3.8.3.3.0"}) {
    CCString oid;
    OidValueKind kind;
    ExpandOid(oid, alias, kind);
    list.Add(CSnmpVarBind(oid.c_str()));
  }
  if (session->Get(list) != SNMP_OK) return ZAM_ERR_STATUS;
  const uint32_t a = list.Get(0)->GetUnsigned();
  uint32_t c = list.Get(1)->GetUnsigned();
  if (c == 1 && a == 2) {
    CCString oid;
    OidValueKind kind;
    ExpandOid(oid, "TREE_QX.2.4.3.8.3.5.0", kind);
    CSnmpVarBindList more;
    if (RequestOne(*session, oid.c_str(), false, more) != SNMP_OK) return ZAM_ERR_STATUS;
    c = more.Get(0)->GetUnsigned() != 0 ? 6 : 4;
  }
  const char* model = zam::model::LookupLegacyModel(c & 0xFFFFu);
  if (model == nullptr) return ZAM_ERR_NOT_FOUND;
  return results.AddValue(CZAMValue(model, ZAM_TYPE_STRING));
}

// --- sets ---------------------------------------------------------------------------------

// Encodes value for oid as asnType and sends it in one set; the mapped result.
ZAMResult SetOne(CZAMDeviceInst* device, SnmpSession& session, const char* oid,
                 const CZAMValue& value, const char* asnType) {
  CSnmpVarBindList list;
  ZAMResult result = EncodeVarBind(oid, value, asnType, list);
  if (result != ZAM_OK) return result;
  return MapSnmpResult(SendSnmpSet(device, session, list));
}

ZAMResult SetFromResults(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args,
                         bool card) {
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, card);
  if (result != ZAM_OK) return result;
  CCString oid, asnType, section;
  if (!ArgText(args, 0, oid) || !ArgText(args, 1, asnType)) return ZAM_ERR_MISSING_ARGUMENT;
  ArgText(args, 2, section);
  CZAMValue value;
  if (results.GetFirstValue(value) != ZAM_OK || IsNone(value)) return ZAM_ERR_MISSING_ARGUMENT;
  if (!section.IsEmpty()) {
    result = Translate(device, section.c_str(), value);
    if (result != ZAM_OK) return result;
  }
  return SetOne(device, session, oid.c_str(), value, asnType.c_str());
}

ZAMResult SnmpSet(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return SetFromResults(device, results, args, false);
}

ZAMResult PortavoSnmpSet(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return SetFromResults(device, results, args, true);
}

ZAMResult SnmpSetCombo(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  CCString oid, asnType, section;
  if (!ArgText(args, 0, oid) || !ArgText(args, 1, asnType) || !ArgText(args, 2, section))
    return ZAM_ERR_MISSING_ARGUMENT;
  uint32_t bits = 0;
  ZAMResult last = ZAM_OK;
  CZAMValue name;
  for (int i = 0; results.GetValueAt(i, name) == ZAM_OK; ++i) {
    CCString text;
    name.GetString(text);
    CZAMValueList found;
    last = device->EvaluateEntry(found, text.c_str(), section.c_str());
    CZAMValue first;
    if (last != ZAM_OK || found.GetFirstValue(first) != ZAM_OK) continue;
    const long bit = first.GetInteger();
    if (bit >= 0 && bit < 32) bits |= uint32_t{1} << bit;
  }
  if (last != ZAM_OK) return last;
  return SetOne(device, session, oid.c_str(), CZAMValue(static_cast<long>(bits)),
                asnType.c_str());
}

ZAMResult SetValueArg(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args,
                      bool refusedCounts) {
  CZAMValue value;
  const bool haveValue = ArgValue(args, 2, value) && !IsNone(value);
  results.RemoveAll();
  SnmpSession session;
  ZAMResult result = OpenSnmpSession(device, session, false);
  if (result != ZAM_OK) return result;
  CCString oid, asnType;
  if (!ArgText(args, 0, oid) || !ArgText(args, 1, asnType) || !haveValue)
    return ZAM_ERR_MISSING_ARGUMENT;
  result = SetOne(device, session, oid.c_str(), value, asnType.c_str());
  if (refusedCounts && result == ZAM_ERR_SNMP_REFUSED) result = ZAM_OK;
  results.AddValue(CZAMValue(result == ZAM_OK));
  return result;
}

ZAMResult SnmpSetValue(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return SetValueArg(device, results, args, false);
}

ZAMResult SnmpSetExists(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return SetValueArg(device, results, args, true);
}

ZAMResult SnmpSetAll(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  SnmpSession session;
  if (OpenSnmpSession(device, session, false) != ZAM_OK) return ZAM_ERR_SET_FAILED;
  CCString asnType, section;
  CZAMValue value;
  if (!ArgText(args, 0, asnType) || !ArgText(args, 1, section) ||
      results.GetFirstValue(value) != ZAM_OK)
    return ZAM_ERR_SET_FAILED;
  if (!section.IsEmpty() && section.ICompare("NONE") != 0 &&
      Translate(device, section.c_str(), value) != ZAM_OK)
    return ZAM_ERR_SET_FAILED;
  bool any = false;
  for (int i = 2; HasArg(args, i); ++i) {
    CCString oid;
    if (!ArgText(args, i, oid)) continue;
    ZAMResult result = SetOne(device, session, oid.c_str(), value, asnType.c_str());
    if (result == ZAM_ERR_SNMP_REFUSED) return result;
    if (result == ZAM_OK) any = true;
  }
  return any ? ZAM_OK : ZAM_ERR_SET_FAILED;
}

ZAMResult IpConfig(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  SnmpSession session;
  ZAMResult result = OpenSnmpSessionForIpConfig(device, session, true);
  if (result != ZAM_OK) return result;
  UADDR address{};
  int port = 0;
  device->GetAddress(address, port);
  CZAMValueList names;
  result = device->GetObjectValues("ZAM_DISPLAY_NAME", names, 360000);
  if (result != ZAM_OK) return result;
  CCString displayName;
  CZAMValue first;
  if (names.GetFirstValue(first) == ZAM_OK) first.GetString(displayName);
  CCString texts[3];
  for (int i = 0; i < 3; ++i) {
    CZAMValue value;
    if (results.GetValueAt(i, value) != ZAM_OK || value.GetString(texts[i]) != ZAM_OK)
      return ZAM_ERR_MISSING_ARGUMENT;
  }
  const int configured = CurrentIpConfigurator().ConfigIP(
      *session, address, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
      displayName.c_str());
  if (configured == -1) return ZAM_ERR_SET_FAILED;
  if (configured == 1) return ZAM_ERR_SNMP_REFUSED;
  RecordSetCommunity(device, session);
  return ZAM_OK;
}

ZAMResult SnmpModifyOid(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  CCString oid;
  long index = 0;
  const bool ok = ArgText(args, 0, oid) && ArgInteger(args, 1, index);
  results.RemoveAll();
  if (!ok) return ZAM_ERR_MISSING_ARGUMENT;
  FillOidIndex(oid, static_cast<int32_t>(index));
  return results.AddValue(CZAMValue(oid.c_str(), ZAM_TYPE_STRING));
}

}  // namespace

// The group, in its order of registration.
const SnmpFunctionRow kSnmpFunctions[] = {
    {"Snmp", SnmpGet},
    {"SnmpGet", SnmpGet},
    {"PortavoSnmpGet", PortavoSnmpGet},
    {"SnmpOffSetGet", SnmpOffSetGet},
    {"SnmpGetIndex", SnmpGetIndex},
    {"SnmpTableHasIndex", SnmpTableHasIndex},
    {"SnmpGetTable", SnmpGetTable},
    {"SnmpExists", SnmpExists},
    {"PortavoSnmpExists", PortavoSnmpExists},
    {"SnmpGetMulti", SnmpGetMulti},
    {"SnmpGetSubtree", SnmpGetSubtree},
    {"GetSnmpStatus", GetSnmpStatus},
    {"SnmpSet", SnmpSet},
    {"SnmpSetCombo", SnmpSetCombo},
    {"PortavoSnmpSet", PortavoSnmpSet},
    {"SnmpSetValue", SnmpSetValue},
    {"SnmpSetExists", SnmpSetExists},
    {"SnmpSetAll", SnmpSetAll},
    {"IpConfig", IpConfig},
    {"SnmpModifyOid", SnmpModifyOid},
    {"SnmpLegacyDeviceModel", SnmpLegacyDeviceModel},
    {nullptr, nullptr},
};

void RegisterSnmpFunctions() {
  for (const SnmpFunctionRow* row = kSnmpFunctions; row->name; ++row)
    RegisterAccessFunction(row->name, row->function);
}

}  // namespace zam::access

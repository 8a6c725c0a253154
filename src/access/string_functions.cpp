// The string, list and conversion access functions (see string_functions.h).
//
// Argument conventions shared by all of them:
//   - a slot is filled when args[k] is not null; the evaluator nulls the slot
//     after the last argument (unless all 32 are used), so the slots are
//     read from 0 upwards and never past the first null one;
//   - "the value of argument k" is the first value of args[k]; an argument
//     whose list is empty has no value;
//   - "the text" of an argument is its value's GetString.
#include "access/string_functions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_inst.h"
#include "frame/globals.h"
#include "zam/ccstring.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::access {
namespace {

// Number of filled slots (0 to 32).
int ArgCount(CZAMValueList** args) {
  int n = 0;
  while (n < ZAM_MAX_ACCESS_ARGS && args[n] != nullptr) ++n;
  return n;
}

// Whether slot k and every slot before it are filled.
bool HasArg(CZAMValueList** args, int k) {
  for (int i = 0; i <= k; ++i)
    if (args[i] == nullptr) return false;
  return true;
}

// The value of argument k into out; false when the slot is empty or its list
// holds no value (out is then untouched).
bool ArgValue(CZAMValueList** args, int k, CZAMValue& out) {
  return HasArg(args, k) && args[k]->GetFirstValue(out) == ZAM_OK;
}

// The text of argument k; "" when it has no value.
CCString ArgText(CZAMValueList** args, int k) {
  CCString text;
  CZAMValue v;
  if (ArgValue(args, k, v)) v.GetString(text);
  return text;
}

void AddString(CZAMValueList& results, const CCString& text) {
  results.AddValue(CZAMValue(text.c_str(), ZAM_TYPE_STRING));
}

// The answer of a failed call of the functions whose failure leaves one value
// of type none behind (the evaluator discards it).
ZAMResult FailWithNone(CZAMValueList& results, ZAMResult code) {
  results.RemoveAll();
  results.AddValue(CZAMValue());
  return code;
}

// Walks the argument slots of CombineStrings and List: from slot 0 up to the
// first empty one, never past slot 31. The working value is reused, so an
// argument without a value contributes what the previous one did (a value of
// type none for the first).
template <class Visit>
void WalkArgumentValues(CZAMValueList** args, Visit visit) {
  CZAMValue working;
  for (int i = 0; i < ZAM_MAX_ACCESS_ARGS && args[i] != nullptr; ++i) {
    args[i]->GetFirstValue(working);
    visit(working);
  }
}

bool IsCleanPunctuation(char c) {
  static constexpr char kSet[] = "~`!@#$%^&*()-=\"'[]{}\\|:;<>?,./+";
  return c != '\0' && std::strchr(kSet, c) != nullptr;
}

std::atomic<long> g_delayLimitMs{kDelayLimitMs};

}  // namespace

long DelayLimitMs() { return g_delayLimitMs.load(std::memory_order_relaxed); }
void SetDelayLimitMs(long limitMs) {
  g_delayLimitMs.store(limitMs < 0 ? kDelayLimitMs : limitMs, std::memory_order_relaxed);
}

// --- texts -------------------------------------------------------------------

ZAMResult CombineStrings(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CCString joined;
  CCString text;
  WalkArgumentValues(args, [&](const CZAMValue& v) {
    v.GetString(text);
    joined += text;
  });
  AddString(results, joined);
  return ZAM_OK;
}

ZAMResult IsSubString(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue textValue, partValue;
  if (!ArgValue(args, 0, textValue) || !ArgValue(args, 1, partValue))
    return ZAM_ERR_MISSING_ARGUMENT;
  CCString text, part;
  textValue.GetString(text);
  partValue.GetString(part);
  part.TrimLeft();
  part.TrimRight();
  text.MakeUpper();
  part.MakeUpper();
  results.AddValue(CZAMValue(text.FindSubString(part.c_str()) >= 0));
  return ZAM_OK;
}

// Parse(text, start, end): what follows the start marker, cut before the end
// marker when that is not empty and occurs.
ZAMResult Parse(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  if (ArgCount(args) != 3) return ZAM_ERR_MISSING_ARGUMENT;
  const CCString text = ArgText(args, 0);
  const CCString start = ArgText(args, 1);
  const CCString end = ArgText(args, 2);
  const int at = text.FindSubString(start.c_str());
  if (at < 0) return ZAM_ERR_UNDEFINED;
  const std::string& s = text.str();
  const size_t from = static_cast<size_t>(at) + start.str().size();
  size_t to = std::string::npos;
  if (!end.IsEmpty()) to = s.find(end.str(), from);
  const size_t count = to == std::string::npos ? std::string::npos : to - from;
  results.AddValue(CZAMValue(s.substr(from, count).c_str(), ZAM_TYPE_STRING));
  return ZAM_OK;
}

ZAMResult Mid(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  if (ArgCount(args) != 3) return FailWithNone(results, ZAM_ERR_UNDEFINED);
  const CCString text = ArgText(args, 0);
  const long start = ArgText(args, 1).ToLong(10);
  const long count = ArgText(args, 2).ToLong(10);
  // The start is compared as an unsigned number: a negative one is beyond.
  if (count == 0 || static_cast<unsigned long>(start) > static_cast<unsigned long>(text.GetLength()))
    return FailWithNone(results, ZAM_ERR_MISSING_ARGUMENT);
  AddString(results, text.Mid(static_cast<int>(start), static_cast<int>(count)));
  return ZAM_OK;
}

namespace {
ZAMResult ChangeCase(CZAMValueList& results, CZAMValueList** args, bool upper) {
  results.RemoveAll();
  CZAMValue v;
  if (!ArgValue(args, 0, v)) return ZAM_ERR_MISSING_ARGUMENT;
  CCString text;
  v.GetString(text);
  if (upper) {
    text.MakeUpper();
  } else {
    text.MakeLower();
  }
  AddString(results, text);
  return ZAM_OK;
}
}  // namespace

ZAMResult ToLower(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  return ChangeCase(results, args, false);
}
ZAMResult ToUpper(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  return ChangeCase(results, args, true);
}

// The integer's four bytes, least significant first, as a dotted text.
ZAMResult IPToString(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue v;
  if (!ArgValue(args, 0, v)) return ZAM_ERR_MISSING_ARGUMENT;
  const uint32_t address = static_cast<uint32_t>(v.GetInteger());
  CCString text;
  text.FormatNVARGS("%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                    (address >> 24) & 0xFF);
  AddString(results, text);
  return ZAM_OK;
}

// FormatBr(text, [separator]): one string per piece. Empty pieces between
// two separators count; a separator at the very end adds none. An empty
// separator cannot cut anything: the whole text is the one piece.
ZAMResult FormatBr(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  // The list is held across the appends, so that each append takes its lock
  // again from the same thread rather than anew.
  std::lock_guard<CZAMValueList> hold(results);
  results.RemoveAll();
  CCString textArg = ArgText(args, 0);
  std::string& text = textArg.str();
  const std::string separator = HasArg(args, 1) ? ArgText(args, 1).str() : std::string("\n");
  if (text.empty()) return ZAM_OK;
  if (separator.empty()) {
    results.AddValue(CZAMValue(text.c_str(), ZAM_TYPE_STRING));
    return ZAM_OK;
  }
  // Each piece is read in place: the text is our own copy, so the first
  // character of the separator behind a piece is turned into its end mark
  // while the piece is copied into its value, and put back afterwards.
  size_t from = 0;
  while (from < text.size()) {
    const size_t at = text.find(separator, from);
    if (at == std::string::npos) {
      results.AddValue(CZAMValue(text.c_str() + from, ZAM_TYPE_STRING));
      break;
    }
    const char kept = text[at];
    text[at] = '\0';
    results.AddValue(CZAMValue(text.c_str() + from, ZAM_TYPE_STRING));
    text[at] = kept;
    from = at + separator.size();
  }
  return ZAM_OK;
}

ZAMResult NotEquals(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  const CCString a = ArgText(args, 0);
  const CCString b = ArgText(args, 1);
  results.AddValue(CZAMValue(a.Compare(b.c_str()) != 0));
  return ZAM_OK;
}

// CleanModelString(text): anything but printable, non-blank ASCII and the
// punctuation set become blanks; blanks at both ends go, inner runs stay.
ZAMResult CleanModelString(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue v;
  if (!ArgValue(args, 0, v)) return FailWithNone(results, ZAM_ERR_MISSING_ARGUMENT);
  if (v.GetValueType() == ZAM_TYPE_NONE) return results.AddValue(CZAMValue());
  CCString text;
  v.GetString(text);
  std::string& s = text.str();
  for (char& c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || IsCleanPunctuation(c)) c = ' ';
  }
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) {
    s.clear();
  } else {
    s = s.substr(first, s.find_last_not_of(' ') - first + 1);
  }
  AddString(results, text);
  return ZAM_OK;
}

// --- lists ---------------------------------------------------------------------

ZAMResult List(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  WalkArgumentValues(args, [&](const CZAMValue& v) { results.AddValue(v); });
  return ZAM_OK;
}

ZAMResult Match(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue a, b;
  ArgValue(args, 0, a);
  ArgValue(args, 1, b);
  bool equal = false;
  const ZAMResult code = a.Equals(equal, b);
  if (code != ZAM_OK) return code;
  results.AddValue(CZAMValue(equal));
  return ZAM_OK;
}

// Every value of argument 0's list becomes the token "$" + its text.
ZAMResult MakeTokenString(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  if (!HasArg(args, 0)) return ZAM_OK;
  ZAMResult code = ZAM_OK;
  CZAMValueListIterator it(*args[0]);
  CZAMValue v;
  CCString text;
  while (it.nextValueElement(v)) {
    code = v.GetString(text);
    if (code != ZAM_OK) continue;
    CCString token("$");
    token += text;
    results.AddValue(CZAMValue(token.c_str(), ZAM_TYPE_TOKEN_STRING));
  }
  return code;
}

// --- the model files of the device -------------------------------------------

namespace {
// Calls step(name) for each value of argument 0, which must be a string; the
// first non-zero code ends the walk.
template <class Step>
ZAMResult ForEachObjectName(CZAMValueList** args, Step step) {
  CZAMValueListIterator it(*args[0]);
  CZAMValue v;
  CCString name;
  while (it.nextValueElement(v)) {
    if (v.GetValueType() != ZAM_TYPE_STRING) return ZAM_ERR_MISSING_ARGUMENT;
    v.GetString(name);
    const ZAMResult code = step(name);
    if (code != ZAM_OK) return code;
  }
  return ZAM_OK;
}
}  // namespace

ZAMResult Enumerate(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  if (!HasArg(args, 0) || args[0]->Length() == 0) return ZAM_ERR_MISSING_ARGUMENT;
  if (device == nullptr) return ZAM_ERR_UNDEFINED;
  return ForEachObjectName(args, [&](const CCString& name) {
    return device->CollectEntryValues(results, name.c_str(), "objects");
  });
}

ZAMResult AppendSource(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  if (!HasArg(args, 0) || args[0]->Length() == 0) return ZAM_ERR_MISSING_ARGUMENT;
  if (device == nullptr) return ZAM_ERR_UNDEFINED;
  return ForEachObjectName(args, [&](const CCString& name) {
    // An object that no file defines gives an empty file name, no error.
    CCString file;
    device->GetModelFiles().FindEntrySource(file, "objects", name.c_str());
    file += ":";
    file += name;
    AddString(results, file);
    return ZAM_OK;
  });
}

ZAMResult ToEnglish(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  if (device == nullptr) return ZAM_ERR_UNDEFINED;
  CZAMValue v;
  ArgValue(args, 0, v);
  const ZAMResult code = device->Localize(v, "en");
  if (code != ZAM_OK) return code;
  results.AddValue(v);
  return ZAM_OK;
}

// --- waiting -------------------------------------------------------------------

// Delay(ms): waits up to the bound, in slices, and stops as soon as the
// library is shutting down, so that a model file cannot hold up Destroy.
ZAMResult Delay(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue v;
  if (!ArgValue(args, 0, v)) return ZAM_ERR_MISSING_ARGUMENT;
  long wait = v.GetInteger();
  const long limit = DelayLimitMs();
  if (wait <= 0) return ZAM_OK;
  if (wait > limit) wait = limit;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(wait);
  for (;;) {
    if (zam::frame::ShuttingDown()) break;
    const Clock::time_point now = Clock::now();
    if (now >= until) break;
    const auto slice = std::chrono::milliseconds(kDelaySliceMs);
    std::this_thread::sleep_for(until - now < slice ? until - now : Clock::duration(slice));
  }
  return ZAM_OK;
}

// --- bytes and numbers -----------------------------------------------------------

namespace {
// The value read as a byte string, whole; the conversion's code on failure.
ZAMResult ReadBytes(const CZAMValue& v, std::vector<unsigned char>& bytes) {
  int length = 0;
  ZAMResult code = v.GetBinary(nullptr, 0, length);
  if (code != ZAM_OK && code != ZAM_ERR_NO_MEMORY) return code;
  if (length < 0) length = 0;
  bytes.assign(static_cast<size_t>(length) + 1, 0);  // never a zero-sized buffer
  code = v.GetBinary(bytes.data(), length + 1, length);
  if (code != ZAM_OK) return code;
  bytes.resize(static_cast<size_t>(length));
  return ZAM_OK;
}
}  // namespace

// GetByte(bytes, index): the byte at index as 0 to 255. Every byte of a long
// byte string is reachable.
ZAMResult GetByte(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue data, index;
  if (!ArgValue(args, 0, data) || !ArgValue(args, 1, index)) return ZAM_ERR_MISSING_ARGUMENT;
  std::vector<unsigned char> bytes;
  const ZAMResult code = ReadBytes(data, bytes);
  if (code != ZAM_OK) return code;
  const long at = index.GetInteger();
  if (at < 0 || static_cast<unsigned long>(at) >= bytes.size()) return ZAM_ERR_UNDEFINED;
  results.AddValue(CZAMValue(static_cast<int>(bytes[static_cast<size_t>(at)])));
  return ZAM_OK;
}

// BinaryToFloat(bytes): four bytes, most significant first, as an IEEE-754
// single-precision number.
ZAMResult BinaryToFloat(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue v;
  if (!ArgValue(args, 0, v)) return ZAM_ERR_MISSING_ARGUMENT;
  if (v.GetValueType() == ZAM_TYPE_NONE) return results.AddValue(CZAMValue());
  std::vector<unsigned char> bytes;
  if (ReadBytes(v, bytes) != ZAM_OK || bytes.size() != 4) return ZAM_ERR_BAD_ASN_TYPE;
  const uint32_t bits = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                        (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
  float f;
  std::memcpy(&f, &bits, sizeof f);
  results.AddValue(CZAMValue(f));
  return ZAM_OK;
}

namespace {
// The shared frame of ToInteger, ToString, ToBoolean and String: argument 0
// required (39, one none value), none gives none, otherwise convert(text).
template <class Convert>
ZAMResult ConvertText(CZAMValueList& results, CZAMValueList** args, Convert convert) {
  results.RemoveAll();
  CZAMValue v;
  if (!ArgValue(args, 0, v)) return FailWithNone(results, ZAM_ERR_MISSING_ARGUMENT);
  if (v.GetValueType() == ZAM_TYPE_NONE) return results.AddValue(CZAMValue());
  CCString text;
  const ZAMResult code = v.GetString(text);
  if (code != ZAM_OK) return FailWithNone(results, code);
  return results.AddValue(convert(text));
}
}  // namespace

ZAMResult ToInteger(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  return ConvertText(results, args, [](const CCString& text) {
    return CZAMValue(CZAMValue(text.c_str(), ZAM_TYPE_STRING).GetInteger());
  });
}

ZAMResult ToString(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  return ConvertText(results, args,
                     [](const CCString& text) { return CZAMValue(text.c_str(), ZAM_TYPE_STRING); });
}

ZAMResult ToBoolean(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  return ConvertText(results, args, [](const CCString& text) {
    return CZAMValue(CZAMValue(text.c_str(), ZAM_TYPE_STRING).GetBoolean());
  });
}

// String(text): one leading and one trailing double quote removed, each only
// when present.
ZAMResult String(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  return ConvertText(results, args, [](const CCString& text) {
    std::string s = text.str();
    if (!s.empty() && s.front() == '"') s.erase(0, 1);
    if (!s.empty() && s.back() == '"') s.pop_back();
    return CZAMValue(s.c_str(), ZAM_TYPE_STRING);
  });
}

// iDiv(dividend, divisor): the quotient truncated toward zero. The most
// negative integer divided by -1 gives the largest integer instead of
// overflowing.
ZAMResult iDiv(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  CZAMValue a, b;
  if (!ArgValue(args, 0, a) || !ArgValue(args, 1, b))
    return FailWithNone(results, ZAM_ERR_MISSING_ARGUMENT);
  int64_t dividend = 0, divisor = 1;
  CCString text;
  if (a.GetValueType() != ZAM_TYPE_NONE && a.GetString(text) == ZAM_OK) dividend = text.ToLong(10);
  if (b.GetValueType() != ZAM_TYPE_NONE && b.GetString(text) == ZAM_OK) divisor = text.ToLong(10);
  if (divisor == 0) return FailWithNone(results, ZAM_ERR_MISSING_ARGUMENT);
  int64_t quotient = dividend / divisor;
  if (quotient > INT32_MAX) quotient = INT32_MAX;
  results.AddValue(CZAMValue(static_cast<long>(quotient)));
  return ZAM_OK;
}

}  // namespace zam::access

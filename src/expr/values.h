// Small helpers through which the evaluator touches values and value lists,
// and the character classes of the language's words.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::expr {

// A word starts with ".", "@", a letter or "_" and goes on with letters,
// digits and "_ . - ; / + \".
enum : uint8_t { kWordStart = 1, kWordPart = 2 };
struct CharTable {
  uint8_t cls[256] = {};
  constexpr CharTable() {
    for (int c = 'a'; c <= 'z'; ++c) cls[c] = kWordStart | kWordPart;
    for (int c = 'A'; c <= 'Z'; ++c) cls[c] = kWordStart | kWordPart;
    for (int c = '0'; c <= '9'; ++c) cls[c] = kWordPart;
    cls[static_cast<uint8_t>('_')] = kWordStart | kWordPart;
    cls[static_cast<uint8_t>('.')] = kWordStart | kWordPart;
    cls[static_cast<uint8_t>('@')] = kWordStart;
    for (char c : {'-', ';', '/', '+', '\\'}) cls[static_cast<uint8_t>(c)] = kWordPart;
  }
};
inline constexpr CharTable kChars;
inline bool IsWordStart(char c) { return kChars.cls[static_cast<uint8_t>(c)] & kWordStart; }
inline bool IsWordPart(char c) { return kChars.cls[static_cast<uint8_t>(c)] & kWordPart; }
// Variable names and keywords start with a letter or "_".
inline bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A double narrowed to a float; values beyond the float range become
// infinite instead of being undefined.
inline float NarrowToFloat(double d) {
  if (std::isnan(d)) return static_cast<float>(d);
  if (d > static_cast<double>(FLT_MAX)) return HUGE_VALF;
  if (d < -static_cast<double>(FLT_MAX)) return -HUGE_VALF;
  return static_cast<float>(d);
}

inline size_t Length(const CZAMValueList& list) {
  const int n = list.Length();
  return n > 0 ? static_cast<size_t>(n) : 0;
}
inline bool IsEmpty(const CZAMValueList& list) { return Length(list) == 0; }

// The first value; 19 when the list is empty (out is then untouched).
inline ZAMResult FirstValue(const CZAMValueList& list, CZAMValue& out) {
  return list.GetFirstValue(out);
}
inline ZAMResult ValueAt(const CZAMValueList& list, size_t index, CZAMValue& out) {
  return list.GetValueAt(static_cast<int>(index), out);
}

// The list becomes the one value (copied into the list's first element when
// it has one).
inline void SetSingle(CZAMValueList& list, const CZAMValue& value) { list.Assign(&value, 1); }

// target becomes a copy of source.
inline void CopyList(CZAMValueList& target, const CZAMValueList& source) {
  if (&target != &source) target.Clone(source);
}

}  // namespace zam::expr

// CZAMSearchValue: wildcard and ordering tests of a pattern value against
// candidate values and lists.
#include "zam/search_value.h"

#include <mutex>

#include "frame/globals.h"
#include "frame/platform/common/util.h"

namespace {

// Marks state_ with ZAM_ERR_SHUTTING_DOWN when the frame is shutting down; each constructor calls
// it last, so a search value built during shutdown reports that error.
void MarkIfShuttingDown(CState& state) {
  if (zam::frame::ShuttingDown()) state.SetState(ZAM_ERR_SHUTTING_DOWN);
}

}  // namespace

CZAMSearchValue::CZAMSearchValue() { MarkIfShuttingDown(state_); }
CZAMSearchValue::CZAMSearchValue(long value) : pattern_(value) { MarkIfShuttingDown(state_); }
CZAMSearchValue::CZAMSearchValue(int value) : pattern_(value) { MarkIfShuttingDown(state_); }
CZAMSearchValue::CZAMSearchValue(const char* text) : pattern_(text, ZAM_TYPE_STRING) {
  MarkIfShuttingDown(state_);
}
CZAMSearchValue::CZAMSearchValue(const unsigned char* data, int length)
    : pattern_(data, length) {
  MarkIfShuttingDown(state_);
}
CZAMSearchValue::CZAMSearchValue(const CZAMValue& value) : pattern_(value) {
  MarkIfShuttingDown(state_);
}
// The counter base is default-constructed rather than copied from other; only the pattern is taken
// over.
CZAMSearchValue::CZAMSearchValue(const CZAMSearchValue& other)
    : CZAMCounter(), pattern_(other.pattern_) {
  MarkIfShuttingDown(state_);
}

// Only the pattern is cloned; this object's state_ stays as it was.
CZAMSearchValue& CZAMSearchValue::operator=(const CZAMSearchValue& other) {
  if (&other != this) pattern_.Clone(other.pattern_);
  return *this;
}

CZAMSearchValue::~CZAMSearchValue() = default;

// A none pattern matches any candidate. For the five text-readable types both sides are read
// through GetString and matched case-sensitively, so an integer pattern 12 is the text "12" and a
// binary pattern is its hexadecimal digits. A candidate whose GetString fails never matches.
int CZAMSearchValue::WildCardMatch(const CZAMValue& candidate) const {
  switch (pattern_.GetValueType()) {
    case ZAM_TYPE_NONE:
      return 1;
    case ZAM_TYPE_INTEGER:
    case ZAM_TYPE_BOOLEAN:
    case ZAM_TYPE_STRING:
    case ZAM_TYPE_TOKEN_STRING:
    case ZAM_TYPE_BINARY: {
      CCString pattern;
      CCString text;
      if (pattern_.GetString(pattern) != ZAM_OK || candidate.GetString(text) != ZAM_OK) return 0;
      return wcmatchstrings(pattern.c_str(), text.c_str(), WCM_CASE);
    }
    default:
      return 0;  // floats and reserved types never match
  }
}

// A none pattern matches every list, an empty one included; otherwise one matching element is
// enough.
int CZAMSearchValue::WildCardMatch(const CZAMValueList& candidates) const {
  if (pattern_.GetValueType() == ZAM_TYPE_NONE) return 1;
  // The list stays locked for the whole walk, so its elements are read under one hold.
  std::lock_guard<const CZAMValueList> hold(candidates);
  CZAMValueListIterator it(candidates);
  while (const CZAMValue* candidate = it.nextValueElementPtr()) {
    if (WildCardMatch(*candidate)) return 1;
  }
  return 0;
}

// The pattern is the left operand: kGreater asks whether the pattern is greater than the
// candidate. A comparison that returns an error counts as no.
int CZAMSearchValue::Compare(const CZAMValue& candidate, Order order) const {
  bool flag = false;
  const ZAMResult result = order == Order::kGreater ? pattern_.IsGreaterThan(flag, candidate)
                                                    : pattern_.IsLessThan(flag, candidate);
  return result == ZAM_OK && flag ? 1 : 0;
}

int CZAMSearchValue::CompareList(const CZAMValueList& candidates, Order order) const {
  // Unlike WildCardMatch, a none pattern orders against no list and gives 0.
  if (pattern_.GetValueType() == ZAM_TYPE_NONE) return 0;
  std::lock_guard<const CZAMValueList> hold(candidates);
  CZAMValueListIterator it(candidates);
  while (const CZAMValue* candidate = it.nextValueElementPtr()) {
    if (Compare(*candidate, order)) return 1;
  }
  return 0;
}

int CZAMSearchValue::IsGreaterThan(const CZAMValue& candidate) const {
  return Compare(candidate, Order::kGreater);
}
int CZAMSearchValue::IsLessThan(const CZAMValue& candidate) const {
  return Compare(candidate, Order::kLess);
}
int CZAMSearchValue::IsGreaterThan(const CZAMValueList& candidates) const {
  return CompareList(candidates, Order::kGreater);
}
int CZAMSearchValue::IsLessThan(const CZAMValueList& candidates) const {
  return CompareList(candidates, Order::kLess);
}

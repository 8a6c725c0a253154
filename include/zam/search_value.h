// CZAMSearchValue, one criterion on values: a pattern value that a candidate
// value, or any value of a candidate list, has to match. Matching is by
// wildcard on the text forms of the two values (the pattern's text is the
// pattern); the ordering tests compare with the pattern on the left.
//
// Threads: a search value is a plain value; the list forms hold the candidate
// list's lock while they walk it.
#pragma once

#include "zam/counter.h"
#include "zam/export.h"
#include "zam/state.h"
#include "zam/value.h"
#include "zam/value_list.h"

class ZAM_EXPORT CZAMSearchValue : public CZAMCounter {
 public:
  // A none pattern, which matches everything.
  CZAMSearchValue();
  explicit CZAMSearchValue(long value);
  explicit CZAMSearchValue(int value);
  // A string pattern (type ZAM_TYPE_STRING).
  explicit CZAMSearchValue(const char* text);
  CZAMSearchValue(const unsigned char* data, int length);
  explicit CZAMSearchValue(const CZAMValue& value);
  CZAMSearchValue(const CZAMSearchValue& other);
  CZAMSearchValue& operator=(const CZAMSearchValue& other);
  ~CZAMSearchValue() override;

  // 1 when the candidate's text matches the pattern's text; a none pattern
  // matches anything, a float pattern nothing; a text that cannot be formed
  // (an invalid candidate) does not match.
  int WildCardMatch(const CZAMValue& candidate) const;
  // 1 when any value of candidates matches; a none pattern gives 1 without
  // looking (also for an empty list), otherwise an empty list gives 0.
  int WildCardMatch(const CZAMValueList& candidates) const;

  // 1 when the pattern is greater (less) than the candidate; a pair that
  // does not compare gives 0.
  int IsGreaterThan(const CZAMValue& candidate) const;
  int IsLessThan(const CZAMValue& candidate) const;
  // 1 when the test passes for any value of candidates; a none pattern gives
  // 0.
  int IsGreaterThan(const CZAMValueList& candidates) const;
  int IsLessThan(const CZAMValueList& candidates) const;

  const CZAMValue& Pattern() const { return pattern_; }
  bool isValidObject() const { return state_.isValidState(); }

 private:
  enum class Order { kGreater, kLess };
  int Compare(const CZAMValue& candidate, Order order) const;
  int CompareList(const CZAMValueList& candidates, Order order) const;

  CState state_;
  CZAMValue pattern_;
};

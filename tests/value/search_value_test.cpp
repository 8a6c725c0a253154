// Search values: wildcard matching on text forms and ordering tests with the
// pattern on the left, against single values and lists.
#include <gtest/gtest.h>

#include "zam/search_value.h"

namespace {

// Shorthand for a string-typed candidate value.
CZAMValue Str(const char* text) { return CZAMValue(text, ZAM_TYPE_STRING); }
// An integer value after Free, the invalid candidate used below.
CZAMValue Freed() {
  CZAMValue v(1);
  v.Free();
  return v;
}

}  // namespace

TEST(SearchValue, WildCardMatchTable) {
  const unsigned char bytes[] = {0x0A, 0xFF};
  const CZAMValue invalid = Freed();
  struct Case { const char* name; CZAMSearchValue pattern; CZAMValue candidate; int want; };
  // Worked: int 25's text "25" matches "?5"; bytes 0A FF read as hex "0AFF", which matches both an
  // equal text and "0A*". A none pattern matches even the invalid value, which a "*" pattern does
  // not. A float pattern matches nothing, even the same float.
  const Case cases[] = {
      {"none matches anything", CZAMSearchValue(), CZAMValue(5), 1},
      {"none matches an invalid value", CZAMSearchValue(), invalid, 1},
      {"integer = integer", CZAMSearchValue(5), CZAMValue(5), 1},
      {"integer = string", CZAMSearchValue(5), Str("5"), 1},
      {"integer != float text", CZAMSearchValue(5), CZAMValue(5.0f), 0},
      {"integer != other", CZAMSearchValue(5), CZAMValue(6), 0},
      {"boolean vs ZAM_TRUE text", CZAMSearchValue(CZAMValue(true)), Str("ZAM_TRUE"), 1},
      {"boolean vs boolean", CZAMSearchValue(CZAMValue(true)), CZAMValue(true), 1},
      {"boolean vs false", CZAMSearchValue(CZAMValue(true)), CZAMValue(false), 0},
      {"star", CZAMSearchValue("Stat*"), Str("Status"), 1},
      {"question mark", CZAMSearchValue("?5"), CZAMValue(25), 1},
      {"no wildcard, other text", CZAMSearchValue("abc"), Str("abd"), 0},
      {"bytes as hex", CZAMSearchValue(bytes, 2), Str("0AFF"), 1},
      {"hex pattern vs bytes", CZAMSearchValue("0A*"), CZAMValue(bytes, 2), 1},
      {"float never matches", CZAMSearchValue(CZAMValue(1.5f)), CZAMValue(1.5f), 0},
      {"string vs invalid", CZAMSearchValue("*"), invalid, 0},
  };
  // WildCardMatch returns an int, 1 for a match and 0 otherwise here.
  for (const auto& c : cases) EXPECT_EQ(c.pattern.WildCardMatch(c.candidate), c.want) << c.name;
}

TEST(SearchValue, WildCardMatchOnLists) {
  CZAMValueList empty;
  CZAMValueList values;
  values.AddValue(CZAMValue(4));
  values.AddValue(Str("abc"));
  // The none pattern matches an empty list; "*" finds no element, so gives 0.
  EXPECT_EQ(CZAMSearchValue().WildCardMatch(empty), 1);
  EXPECT_EQ(CZAMSearchValue("*").WildCardMatch(empty), 0);
  // A list matches when some element does: "a*" hits "abc", 4 hits the integer 4.
  EXPECT_EQ(CZAMSearchValue("a*").WildCardMatch(values), 1);
  EXPECT_EQ(CZAMSearchValue(4).WildCardMatch(values), 1);
  EXPECT_EQ(CZAMSearchValue(5).WildCardMatch(values), 0);
}

TEST(SearchValue, OrderingTestsPutThePatternOnTheLeft) {
  struct Case {
    const char* name;
    CZAMSearchValue pattern;
    CZAMValue candidate;
    int greater, less;
  };
  // The pattern is the left operand: IsGreaterThan is pattern > candidate. Text "10" vs "9"
  // compares in byte order, '1' < '9', so less; "9a" is not comparable with 10; none and boolean
  // patterns give 0 both ways.
  const Case cases[] = {
      {"10 vs 9", CZAMSearchValue(10), CZAMValue(9), 1, 0},
      {"10 vs 11", CZAMSearchValue(10), CZAMValue(11), 0, 1},
      {"equal", CZAMSearchValue(10), CZAMValue(10), 0, 0},
      {"10 vs string 9", CZAMSearchValue(10), Str("9"), 1, 0},
      {"not comparable", CZAMSearchValue(10), Str("9a"), 0, 0},
      {"text order", CZAMSearchValue("10"), Str("9"), 0, 1},
      {"none pattern", CZAMSearchValue(), CZAMValue(1), 0, 0},
      {"boolean pattern", CZAMSearchValue(CZAMValue(true)), CZAMValue(0), 0, 0},
  };
  for (const auto& c : cases) {
    CZAMValueList one;
    one.AddValue(c.candidate);
    // The single-value forms are reached through one-element lists.
    EXPECT_EQ(c.pattern.IsGreaterThan(one), c.greater) << c.name;
    EXPECT_EQ(c.pattern.IsLessThan(one), c.less) << c.name;
    // The direct single-value calls must agree with the list form.
    EXPECT_EQ(c.pattern.IsGreaterThan(c.candidate), c.greater) << c.name;
    EXPECT_EQ(c.pattern.IsLessThan(c.candidate), c.less) << c.name;
  }
}

TEST(SearchValue, OrderingOnListsPassesWhenAnyElementPasses) {
  CZAMValueList values;
  values.AddValue(Str("x"));  // not comparable with an integer
  values.AddValue(CZAMValue(20));
  values.AddValue(CZAMValue(3));
  // 10 > 3 and 10 < 20 pass on different elements, while "x" never passes.
  EXPECT_EQ(CZAMSearchValue(10).IsGreaterThan(values), 1);
  EXPECT_EQ(CZAMSearchValue(10).IsLessThan(values), 1);
  // 1 is below 20 and 3 and not comparable with "x", so 0.
  EXPECT_EQ(CZAMSearchValue(1).IsGreaterThan(values), 0);
  CZAMValueList empty;
  // An empty list has no element to pass.
  EXPECT_EQ(CZAMSearchValue(10).IsGreaterThan(empty), 0);
  EXPECT_EQ(CZAMSearchValue().IsGreaterThan(values), 0);  // none: 0, unlike matching
}

TEST(SearchValue, CopiesKeepThePattern) {
  CZAMSearchValue a("Stat*");
  // Both the copy constructor and assignment must carry the pattern; "Model" checks that it still
  // rejects.
  CZAMSearchValue b(a);
  CZAMSearchValue c;
  c = a;
  EXPECT_EQ(b.WildCardMatch(Str("Status")), 1);
  EXPECT_EQ(c.WildCardMatch(Str("Status")), 1);
  EXPECT_EQ(c.WildCardMatch(Str("Model")), 0);
}

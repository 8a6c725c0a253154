// Value lists: ownership of copies, positions, the table form, cloning and
// iteration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/globals.h"
#include "zam/binding.h"
#include "zam/value_list.h"

namespace {

CZAMValue Str(const char* text) { return CZAMValue(text, ZAM_TYPE_STRING); }

std::string Text(const CZAMValue& v) {
  CCString s;
  CZAMValue copy(v);
  copy.GetString(s);
  return s.c_str();
}

// The texts of every value, in order.
std::vector<std::string> Texts(const CZAMValueList& list) {
  std::vector<std::string> out;
  CZAMValueListIterator it(list);
  CZAMValue v;
  while (it.nextValueElement(v)) out.push_back(Text(v));
  return out;
}

using Strings = std::vector<std::string>;

// Builds a list while the library counts as shutting down.
struct ShuttingDownScope {
  ShuttingDownScope() { zam::frame::g_shuttingDown = true; }
  ~ShuttingDownScope() { zam::frame::g_shuttingDown = false; }
};

}  // namespace

TEST(ValueList, StoresCopiesNotTheCallersValue) {
  CZAMValueList list;
  CZAMValue v(5);
  ASSERT_EQ(list.AddValue(v), ZAM_OK);
  v.SetString("changed", ZAM_TYPE_STRING);
  CZAMValue first;
  ASSERT_EQ(list.GetFirstValue(first), ZAM_OK);
  EXPECT_EQ(first.GetValueType(), ZAM_TYPE_INTEGER);
  EXPECT_EQ(first.GetInteger(), 5);

  // And a value handed out is a copy too.
  first.SetInteger(9);
  EXPECT_EQ(Texts(list), Strings({"5"}));
}

TEST(ValueList, InvalidValueIsRefused) {
  CZAMValueList list;
  CZAMValue freed(3);
  freed.Free();
  EXPECT_EQ(list.AddValue(freed), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(list.AddFirstValue(freed), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(list.AddValueAt(0, freed), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(list.Length(), 0);
}

// A temporary goes into the list as it is; an invalid one is refused like a
// copy would be, and is left as it was.
TEST(ValueList, MovedValueIsTakenAndInvalidOneRefused) {
  CZAMValueList list;
  CZAMValue text("moved in", ZAM_TYPE_STRING);
  ASSERT_EQ(list.AddValue(std::move(text)), ZAM_OK);
  EXPECT_EQ(text.GetValueType(), ZAM_TYPE_NONE);
  EXPECT_EQ(text.GetState(), ZAM_ERR_FAILURE);
  ASSERT_EQ(list.AddValue(CZAMValue(4L)), ZAM_OK);
  EXPECT_EQ(Texts(list), Strings({"moved in", "4"}));

  CZAMValue failed;
  failed.SetBinary(nullptr, 3);  // a byte array left invalid
  const int32_t state = failed.GetState();
  EXPECT_EQ(list.AddValue(std::move(failed)), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(failed.GetState(), state);
  EXPECT_EQ(failed.GetValueType(), ZAM_TYPE_BINARY);
  EXPECT_EQ(list.Length(), 2);
}

// Assign replaces the content whatever the list held: more or fewer
// elements, other types, longer or shorter texts; a value that cannot be
// copied ends it with the copies before it kept.
TEST(ValueList, AssignReplacesTheContent) {
  CZAMValue invalid;
  invalid.SetBinary(nullptr, 3);
  struct Case {
    const char* name;
    std::vector<CZAMValue> before;
    std::vector<const CZAMValue*> source;
    ZAMResult result;
    Strings after;
  };
  CZAMValue longText("a rather long text value", ZAM_TYPE_STRING);
  CZAMValue shortText("ab", ZAM_TYPE_TOKEN_STRING);
  CZAMValue seven(7L);
  const Case cases[] = {
      {"into empty", {}, {&longText, &seven}, ZAM_OK, {"a rather long text value", "7"}},
      {"fewer", {CZAMValue(1L), CZAMValue(2L), CZAMValue(3L)}, {&shortText}, ZAM_OK, {"ab"}},
      {"more and longer", {CZAMValue("x", ZAM_TYPE_STRING)}, {&longText, &longText, &seven},
       ZAM_OK, {"a rather long text value", "a rather long text value", "7"}},
      {"shorter text in place", {CZAMValue("a much longer old text", ZAM_TYPE_STRING)},
       {&shortText}, ZAM_OK, {"ab"}},
      {"nothing", {CZAMValue(1L)}, {}, ZAM_OK, {}},
      {"invalid in the middle", {CZAMValue(1L), CZAMValue(2L), CZAMValue(3L)},
       {&seven, &invalid, &shortText}, ZAM_ERR_OPERATION_FAILED, {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZAMValueList list;
    for (const CZAMValue& v : c.before) list.AddValue(v);
    std::vector<CZAMValue> source;
    for (const CZAMValue* v : c.source) {
      source.emplace_back();
      if (v->isValidState()) source.back().Clone(*v); else source.back().SetBinary(nullptr, 3);
    }
    EXPECT_EQ(list.Assign(source.data(), static_cast<int>(source.size())), c.result);
    EXPECT_EQ(Texts(list), c.after);
  }
  // The types come along.
  CZAMValueList list;
  list.AddValue(CZAMValue("text", ZAM_TYPE_STRING));
  ASSERT_EQ(list.Assign(&shortText, 1), ZAM_OK);
  CZAMValue first;
  ASSERT_EQ(list.GetFirstValue(first), ZAM_OK);
  EXPECT_EQ(first.GetValueType(), ZAM_TYPE_TOKEN_STRING);
  // The list's own elements as the source: the second and third become the
  // whole list.
  list.Assign(nullptr, 0);
  list.AddValue(CZAMValue(1L));
  list.AddValue(CZAMValue("two", ZAM_TYPE_STRING));
  list.AddValue(CZAMValue(3L));
  CZAMValueListIterator it(list);
  it.nextValueElementPtr();
  const CZAMValue* second = it.nextValueElementPtr();
  EXPECT_EQ(list.Assign(second, 2), ZAM_OK);
  EXPECT_EQ(Texts(list), Strings({"two", "3"}));
  EXPECT_EQ(list.Assign(nullptr, 2), ZAM_ERR_OPERATION_FAILED);
}

TEST(ValueList, PositionsAndRemovals) {
  CZAMValueList list;
  ASSERT_EQ(list.AddValue(Str("b")), ZAM_OK);
  ASSERT_EQ(list.AddFirstValue(Str("a")), ZAM_OK);
  ASSERT_EQ(list.AddValue(Str("d")), ZAM_OK);
  ASSERT_EQ(list.AddValueAt(2, Str("c")), ZAM_OK);
  ASSERT_EQ(list.AddValueAt(4, Str("e")), ZAM_OK);  // at the tail
  EXPECT_EQ(list.AddValueAt(6, Str("x")), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(list.AddValueAt(-1, Str("x")), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(Texts(list), Strings({"a", "b", "c", "d", "e"}));

  CZAMValue out(77);
  EXPECT_EQ(list.GetValueAt(-1, out), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(list.GetValueAt(list.Length(), out), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(out.GetInteger(), 77);  // untouched
  ASSERT_EQ(list.GetValueAt(3, out), ZAM_OK);
  EXPECT_EQ(Text(out), "d");

  EXPECT_EQ(list.RemoveValueAt(5), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(list.RemoveValueAt(2), ZAM_OK);
  EXPECT_EQ(list.RemoveFirstValue(), ZAM_OK);
  EXPECT_EQ(list.RemoveLastValue(), ZAM_OK);
  EXPECT_EQ(Texts(list), Strings({"b", "d"}));
  EXPECT_EQ(list.RemoveAll(), ZAM_OK);
  EXPECT_EQ(list.RemoveFirstValue(), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(list.RemoveLastValue(), ZAM_ERR_OPERATION_FAILED);
}

TEST(ValueList, FirstValueOfEmptyListIsUndefined) {
  CZAMValueList list;
  CZAMValue out(12);
  EXPECT_EQ(list.GetFirstValue(out), ZAM_ERR_UNDEFINED);
  EXPECT_EQ(out.GetInteger(), 12);
}

TEST(ValueList, TableForm) {
  // 2 rows of 3 columns: a b c / d e f.
  CZAMValueList table;
  for (const char* cell : {"a", "b", "c", "d", "e", "f"}) table.AddValue(Str(cell));
  table.AddFirstValue(CZAMValue(3));  // columns first,
  table.AddFirstValue(CZAMValue(2));  // then rows in front
  unsigned long rows = 0, columns = 0;
  ASSERT_EQ(table.GetTableSize(rows, columns), ZAM_OK);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(columns, 3u);

  struct Case { unsigned long row, column; ZAMResult result; const char* text; };
  const Case cases[] = {
      {0, 0, ZAM_OK, "a"},
      {1, 0, ZAM_OK, "d"},
      {1, 2, ZAM_OK, "f"},
      {0, 4, ZAM_OK, "e"},  // a column beyond the width reads into the next row
      {2, 0, ZAM_ERR_OPERATION_FAILED, nullptr},
      {0, 6, ZAM_ERR_OPERATION_FAILED, nullptr},
      {0xFFFFFFFFul, 0, ZAM_ERR_OPERATION_FAILED, nullptr},
  };
  for (const auto& c : cases) {
    CZAMValue out;
    EXPECT_EQ(table.GetTableValue(c.row, c.column, out), c.result) << c.row << "," << c.column;
    if (c.text) {
      EXPECT_EQ(Text(out), c.text) << c.row << "," << c.column;
    }
  }
}

TEST(ValueList, TableSizeFromFirstValues) {
  struct Case {
    std::vector<CZAMValue> values;
    ZAMResult result;
    unsigned long rows, columns;
  };
  const unsigned long kMinusOne = 0xFFFFFFFFul;  // -1 as a 32-bit count
  const Case cases[] = {
      {{CZAMValue(2), CZAMValue(3)}, ZAM_OK, 2, 3},
      {{Str("7"), CZAMValue(1)}, ZAM_OK, 7, 1},           // a string converts
      {{CZAMValue(true), CZAMValue(1)}, ZAM_OK, kMinusOne, 1},  // a boolean does not
      {{CZAMValue(4)}, ZAM_ERR_OPERATION_FAILED, 4, 99},  // rows written, no columns
      {{}, ZAM_ERR_OPERATION_FAILED, 99, 99},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CZAMValueList list;
    for (const auto& v : cases[i].values) list.AddValue(v);
    unsigned long rows = 99, columns = 99;
    EXPECT_EQ(list.GetTableSize(rows, columns), cases[i].result) << i;
    EXPECT_EQ(rows, cases[i].rows) << i;
    EXPECT_EQ(columns, cases[i].columns) << i;
  }
}

TEST(ValueList, AddValueListAppendsCopiesInOrder) {
  CZAMValueList a, b;
  a.AddValue(Str("x"));
  b.AddValue(Str("y"));
  b.AddValue(CZAMValue(2));
  ASSERT_EQ(a.AddValueList(b), ZAM_OK);
  EXPECT_EQ(Texts(a), Strings({"x", "y", "2"}));
  EXPECT_EQ(Texts(b), Strings({"y", "2"}));
  // A list added to itself gets one copy of its values, and the walk ends.
  ASSERT_EQ(a.AddValueList(a), ZAM_OK);
  EXPECT_EQ(Texts(a), Strings({"x", "y", "2", "x", "y", "2"}));
}

TEST(ValueList, CloneReplacesContentAndSelfCloneKeepsIt) {
  CZAMValueList a, b;
  a.AddValue(Str("old"));
  b.AddValue(CZAMValue(1));
  b.AddValue(Str("two"));
  ASSERT_EQ(a.Clone(b), ZAM_OK);
  EXPECT_EQ(Texts(a), Strings({"1", "two"}));
  ASSERT_EQ(a.Clone(a), ZAM_OK);
  EXPECT_EQ(Texts(a), Strings({"1", "two"}));
  CZAMValueList c(a);
  EXPECT_EQ(Texts(c), Strings({"1", "two"}));
  c.RemoveAll();
  EXPECT_EQ(Texts(a), Strings({"1", "two"}));  // deep copies
}

TEST(ValueList, ListMadeWhileShuttingDownRefusesEverything) {
  CZAMValueList dead = [] {
    ShuttingDownScope scope;
    return CZAMValueList();
  }();
  EXPECT_EQ(dead.GetState(), ZAM_ERR_SHUTTING_DOWN);
  CZAMValue out;
  unsigned long r = 0, c = 0;
  EXPECT_EQ(dead.AddValue(CZAMValue(1)), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.AddFirstValue(CZAMValue(1)), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.AddValueAt(0, CZAMValue(1)), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.RemoveFirstValue(), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.GetFirstValue(out), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.GetValueAt(0, out), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.GetTableSize(r, c), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.Length(), 0);

  // Clone takes the other list's state: a valid list made invalid, and back.
  CZAMValueList live;
  live.AddValue(CZAMValue(1));
  EXPECT_EQ(live.Clone(dead), ZAM_OK);
  EXPECT_FALSE(live.isValidObject());
  CZAMValueList good;
  good.AddValue(CZAMValue(8));
  EXPECT_EQ(dead.Clone(good), ZAM_OK);
  EXPECT_TRUE(dead.isValidObject());
  EXPECT_EQ(Texts(dead), Strings({"8"}));
}

namespace {

// The text of every value read back with GetValueAt, or "#<code>" for a read
// that failed. Nothing here copy-constructs a value, so it may run while the
// library shuts down.
Strings ReadBack(const CZAMValueList& list) {
  Strings out;
  CZAMValue v;
  for (int i = 0; i < list.Length(); ++i) {
    ZAMResult result = list.GetValueAt(i, v);
    CCString text;
    if (result == ZAM_OK) result = v.GetString(text);
    out.push_back(result == ZAM_OK ? std::string(text.c_str()) : "#" + std::to_string(result));
  }
  return out;
}

}  // namespace

// Only newly made values are invalid while the library shuts down: the values
// a list holds already are not new when the list grows, inserts in front of
// them, removes, or is copied, and neither are the copies it hands out.
TEST(ValueList, StoredValuesStayValidWhileShuttingDown) {
  // x is made before the shut-down starts (a value made during it is invalid
  // and would be refused).
  using Change = void (*)(CZAMValueList& list, CZAMValueList& copy, const CZAMValue& x);
  struct Case {
    const char* name;
    Change change;
    Strings list;  // read back from the changed list
    Strings copy;  // read back from the copy (empty: not used)
  };
  const Case cases[] = {
      {"AddFirstValue",
       [](CZAMValueList& l, CZAMValueList&, const CZAMValue& x) { l.AddFirstValue(x); },
       {"x", "7", "abc"}, {}},
      {"AddValueAt 1",
       [](CZAMValueList& l, CZAMValueList&, const CZAMValue& x) { l.AddValueAt(1, x); },
       {"7", "x", "abc"}, {}},
      {"growth by AddValue",
       [](CZAMValueList& l, CZAMValueList&, const CZAMValue& x) {
         for (int i = 0; i < 40; ++i) l.AddValue(x);
         for (int i = 0; i < 39; ++i) l.RemoveLastValue();
       },
       {"7", "abc", "x"}, {}},
      {"RemoveFirstValue",
       [](CZAMValueList& l, CZAMValueList&, const CZAMValue&) { l.RemoveFirstValue(); },
       {"abc"}, {}},
      {"AddValueList of itself",
       [](CZAMValueList& l, CZAMValueList&, const CZAMValue&) { l.AddValueList(l); },
       {"7", "abc", "7", "abc"}, {}},
      {"Clone into an older list",
       [](CZAMValueList& l, CZAMValueList& c, const CZAMValue& x) {
         c.AddValue(x);
         c.Clone(l);
       },
       {"7", "abc"}, {"7", "abc"}},
      {"AddValueList into an older list",
       [](CZAMValueList& l, CZAMValueList& c, const CZAMValue& x) {
         c.AddValue(x);
         c.AddValueList(l);
       },
       {"7", "abc"}, {"x", "7", "abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZAMValueList list;
    list.AddValue(CZAMValue(7));
    list.AddValue(Str("abc"));
    CZAMValueList copy;
    const CZAMValue x = Str("x");
    {
      ShuttingDownScope scope;
      c.change(list, copy, x);
      EXPECT_EQ(ReadBack(list), c.list);
      if (!c.copy.empty()) {
        EXPECT_EQ(ReadBack(copy), c.copy);
      }
      // A list made now takes a valid source's state with its values.
      CZAMValueList made(list);
      EXPECT_EQ(made.GetState(), ZAM_OK);
      EXPECT_EQ(ReadBack(made), c.list);
    }
    EXPECT_EQ(Texts(list), c.list);
  }
}

TEST(ValueListIterator, WalksRestartsAndHandsOutElements) {
  CZAMValueList list;
  list.AddValue(CZAMValue(1));
  list.AddValue(Str("b"));
  CZAMValueListIterator it(list);
  CZAMValue* first = it.nextValueElementPtr();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetInteger(), 1);
  ASSERT_NE(it.nextValueElementPtr(), nullptr);
  EXPECT_EQ(it.nextValueElementPtr(), nullptr);
  CZAMValue out;
  EXPECT_EQ(it.nextValueElement(out), 0);
  it.restart();
  EXPECT_EQ(it.nextValueElement(out), 1);
  EXPECT_EQ(out.GetInteger(), 1);

  CZAMValueListIterator none;
  EXPECT_EQ(none.nextValueElement(out), 0);
  EXPECT_EQ(none.nextValueElementPtr(), nullptr);
}

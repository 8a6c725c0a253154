// Binding lists, their iterators and the binding filter in both modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/hooks.h"
#include "zam/binding_list.h"

namespace {

using Names = std::vector<std::string>;

// A value of string type made from text, used for string values and value patterns below.
CZAMValue Str(const char* text) { return CZAMValue(text, ZAM_TYPE_STRING); }

// A binding of the named object with the values added in the given order; with none it has zero
// values, not the placeholder state.
CZAMBinding Make(const char* name, std::vector<CZAMValue> values = {}) {
  CZAMBinding b{CZAMObject(name)};
  for (const auto& v : values) b.AddValue(v);
  return b;
}

// Collects the object names of the bindings the iterator yields, filtered when a filter is given;
// the two branches differ only in the constructor, and b is overwritten at each step.
Names Walk(const CZAMBindingList& list, const CZAMSearchBinding* filter = nullptr) {
  Names out;
  CZAMBinding b;
  if (filter) {
    CZAMBindingListIterator it(list, *filter);
    while (it.nextBindingElement(b)) out.push_back(b.GetObjectName());
  } else {
    CZAMBindingListIterator it(list);
    while (it.nextBindingElement(b)) out.push_back(b.GetObjectName());
  }
  return out;
}

// Every test here makes objects by name, so the object tables are created first.
class BindingListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK); }
};

}  // namespace

TEST_F(BindingListTest, IteratorWithoutFilterReturnsCopiesInOrder) {
  CZAMBindingList list;
  ASSERT_EQ(list.AddBinding(Make("A", {CZAMValue(1)})), ZAM_OK);
  ASSERT_EQ(list.AddBinding(CZAMObject("B")), ZAM_OK);
  ASSERT_EQ(list.AddBinding(CZAMObject("C"), CZAMValue(3)), ZAM_OK);
  EXPECT_EQ(list.Length(), 3);
  EXPECT_EQ(Walk(list), Names({"A", "B", "C"}));

  // The iterator hands out a copy: releasing that copy's values leaves the list's binding with its
  // one value.
  CZAMBindingListIterator it(list);
  CZAMBinding copy;
  ASSERT_EQ(it.nextBindingElement(copy), 1);
  copy.ReleaseValues();
  CZAMBinding again;
  ASSERT_EQ(list.GetBindingAt(0, again), ZAM_OK);
  EXPECT_EQ(again.NumberOfValue(), 1);  // the list's binding is untouched
  // After restart the walk begins again, so the pointer form yields A.
  it.restart();
  CZAMBinding* stored = it.nextBindingElementPtr();
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->GetObjectName(), "A");
}

// A default binding is a placeholder and is refused with ZAM_ERR_OPERATION_FAILED, a freed value
// with ZAM_ERR_BAD_VALUE; neither adds an entry.
TEST_F(BindingListTest, RefusesPlaceholdersAndBadValues) {
  CZAMBindingList list;
  EXPECT_EQ(list.AddBinding(CZAMBinding()), ZAM_ERR_OPERATION_FAILED);
  CZAMValue freed(1);
  freed.Free();
  EXPECT_EQ(list.AddBinding(CZAMObject("X"), freed), ZAM_ERR_BAD_VALUE);
  EXPECT_EQ(list.Length(), 0);
}

TEST_F(BindingListTest, InvalidListRefusesAdditions) {
  // A list built while g_shuttingDown is set is invalid; the flag is cleared at once, so other is
  // a normal list.
  zam::frame::g_shuttingDown = true;
  CZAMBindingList dead;
  zam::frame::g_shuttingDown = false;
  CZAMBindingList other;
  other.AddBinding(CZAMObject("Y"));
  EXPECT_EQ(dead.AddBinding(CZAMObject("X"), CZAMValue(1)), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.AddBinding(CZAMObject("X")), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.AddBinding(Make("X")), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.AddBindingList(other), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.Clone(other), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.CheckBindingValues(), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(dead.Length(), 0);
  // Unlike a value list, a clone does not take the other's state.
  EXPECT_EQ(other.Clone(dead), ZAM_OK);
  // other keeps its own valid state and takes only dead's empty contents.
  EXPECT_TRUE(other.isValidObject());
  EXPECT_EQ(other.Length(), 0);
}

TEST_F(BindingListTest, AddBindingListCarriesObjectsOnly) {
  CZAMBindingList source;
  // P has two values and the error ZAM_ERR_STALE; its copy in target keeps the object, with the
  // same key, but no values and no error.
  CZAMBinding withError = Make("P", {CZAMValue(1), CZAMValue(2)});
  withError.SetError(ZAM_ERR_STALE);
  source.AddBinding(withError);
  source.AddBinding(Make("Q", {Str("q")}));
  CZAMBindingList target;
  target.AddBinding(Make("T"));
  ASSERT_EQ(target.AddBindingList(source), ZAM_OK);
  EXPECT_EQ(Walk(target), Names({"T", "P", "Q"}));
  CZAMBinding b;
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(target.GetBindingAt(i, b), ZAM_OK);
    EXPECT_EQ(b.NumberOfValue(), 0) << i;
    EXPECT_FALSE(b.HasError()) << i;
  }
  ASSERT_EQ(target.GetBindingAt(1, b), ZAM_OK);
  CZAMBinding p;
  source.GetBindingAt(0, p);
  EXPECT_EQ(b.GetKey(), p.GetKey());
  // Added to itself: its objects once more, and the walk ends.
  ASSERT_EQ(target.AddBindingList(target), ZAM_OK);
  EXPECT_EQ(Walk(target), Names({"T", "P", "Q", "T", "P", "Q"}));
}

TEST_F(BindingListTest, CheckBindingValuesKeepsOrderAndSetsEachError) {
  CZAMBindingList list;
  // The list's check answers ZAM_OK even though entries get errors: ZAM_ERR_NO_SUCH for the string
  // ZAM_NO_SUCH, 0 for a real value and ZAM_ERR_UNDEFINED for no values.
  list.AddBinding(Make("NoSuch", {Str("ZAM_NO_SUCH")}));
  list.AddBinding(Make("Three", {CZAMValue(3)}));
  list.AddBinding(Make("Empty"));
  EXPECT_EQ(list.CheckBindingValues(), ZAM_OK);
  EXPECT_EQ(Walk(list), Names({"NoSuch", "Three", "Empty"}));
  const unsigned long want[] = {ZAM_ERR_NO_SUCH, 0, ZAM_ERR_UNDEFINED};
  for (int i = 0; i < 3; ++i) {
    CZAMBinding b;
    ASSERT_EQ(list.GetBindingAt(i, b), ZAM_OK);
    EXPECT_EQ(b.GetError(), want[i]) << i;
  }
}

// Clone replaces the contents, Old is dropped, and a self-clone leaves them as they were.
TEST_F(BindingListTest, CloneCopiesAndSelfCloneKeeps) {
  CZAMBindingList a, b;
  a.AddBinding(Make("Old"));
  b.AddBinding(Make("New1"));
  b.AddBinding(Make("New2"));
  ASSERT_EQ(a.Clone(b), ZAM_OK);
  EXPECT_EQ(Walk(a), Names({"New1", "New2"}));
  ASSERT_EQ(a.Clone(a), ZAM_OK);
  EXPECT_EQ(Walk(a), Names({"New1", "New2"}));
  // The copy is independent: clearing a leaves c with both bindings.
  CZAMBindingList c(a);
  a.RemoveAll();
  EXPECT_EQ(Walk(c), Names({"New1", "New2"}));
  // Index 2 equals the length, so removal fails; only 0 and 1 are valid.
  EXPECT_EQ(c.RemoveBindingAt(2), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(c.RemoveBindingAt(0), ZAM_OK);
  EXPECT_EQ(Walk(c), Names({"New2"}));
}

// The filter: which bindings of one list pass, per criteria and mode.
TEST_F(BindingListTest, FilterTable) {
  // Status1 = 5, Model = "LaserJet", Status2 = 4 and 6, Name has no values.
  CZAMBindingList list;
  list.AddBinding(Make("Status1", {CZAMValue(5)}));
  list.AddBinding(Make("Model", {Str("LaserJet")}));
  list.AddBinding(Make("Status2", {CZAMValue(4), CZAMValue(6)}));
  list.AddBinding(Make("Name"));

  struct Criterion { const char* name; std::vector<CZAMValue> values; };
  struct Case {
    const char* what;
    ZAMSearchBindingMode mode;
    std::vector<Criterion> criteria;
    Names pass;
  };
  // A criterion's name is a wildcard pattern; with values, a binding also needs one of its values
  // to match one of the criterion's, and the none value matches any list, even Name's empty one.
  // ANY passes on one criterion, ALL needs every one, e.g. "Status*" and "*1" leaves only Status1.
  // Mode 3, neither of the two, passes everything without criteria and nothing with any, not even
  // "*".
  const Case cases[] = {
      {"no criteria, any", ZAM_SEARCH_ANY, {}, {"Status1", "Model", "Status2", "Name"}},
      {"no criteria, mode 3", static_cast<ZAMSearchBindingMode>(3), {}, {"Status1", "Model", "Status2", "Name"}},
      {"mode 3 passes nothing", static_cast<ZAMSearchBindingMode>(3), {{"*", {}}}, {}},
      {"any: Status* or Model", ZAM_SEARCH_ANY, {{"Status*", {}}, {"Model", {}}},
       {"Status1", "Model", "Status2"}},
      {"all: Status* and Model", ZAM_SEARCH_ALL, {{"Status*", {}}, {"Model", {}}}, {}},
      {"all: Status* and *1", ZAM_SEARCH_ALL, {{"Status*", {}}, {"*1", {}}}, {"Status1"}},
      {"name * with value 5", ZAM_SEARCH_ANY, {{"*", {CZAMValue(5)}}}, {"Status1"}},
      {"one of several values", ZAM_SEARCH_ANY, {{"*", {CZAMValue(9), CZAMValue(6)}}},
       {"Status2"}},
      {"value pattern", ZAM_SEARCH_ANY, {{"*", {Str("Laser*")}}}, {"Model"}},
      {"name must match too", ZAM_SEARCH_ANY, {{"Model", {CZAMValue(5)}}}, {}},
      {"none value matches any list", ZAM_SEARCH_ANY, {{"N*", {CZAMValue()}}}, {"Name"}},
      {"all: name and value", ZAM_SEARCH_ALL, {{"Status*", {}}, {"*", {CZAMValue(4)}}},
       {"Status2"}},
  };
  for (const auto& c : cases) {
    // A new filter per case; each criterion must be accepted.
    CZAMSearchBinding filter(c.mode);
    for (const auto& cr : c.criteria) ASSERT_EQ(filter.AddBinding(Make(cr.name, cr.values)), ZAM_OK);
    EXPECT_EQ(Walk(list, &filter), c.pass) << c.what;
  }
}

TEST_F(BindingListTest, FilterModesOnOneBinding) {
  // Status1 fails "Status* and Model" in mode 2 and passes in mode 1.
  CZAMBinding status1 = Make("Status1");
  // This constructor adds Status* as the first criterion and AddBinding adds Model, giving the two
  // criteria counted below.
  CZAMSearchBinding all(CZAMObject("Status*"), ZAM_SEARCH_ALL);
  all.AddBinding(Make("Model"));
  CZAMSearchBinding any(all);
  EXPECT_EQ(all.WildCardMatch(status1), 0);
  any = CZAMSearchBinding(CZAMObject("Status*"), ZAM_SEARCH_ANY);
  any.AddBinding(Make("Model"));
  EXPECT_EQ(any.WildCardMatch(status1), 1);
  EXPECT_EQ(any.GetMode(), ZAM_SEARCH_ANY);
  EXPECT_EQ(any.Criteria().Length(), 2);

  // A criterion built from a binding with a value.
  CZAMSearchBinding five(Make("*", {CZAMValue(5)}));
  // The binding passes when any of its values equals 5; one with no values has nothing to match
  // and fails.
  EXPECT_EQ(five.WildCardMatch(Make("X", {CZAMValue(4), CZAMValue(5)})), 1);
  EXPECT_EQ(five.WildCardMatch(Make("X", {CZAMValue(4), CZAMValue(6)})), 0);
  EXPECT_EQ(five.WildCardMatch(Make("X")), 0);
}

TEST_F(BindingListTest, FilterOrderingTests) {
  // IsGreaterThan is 1 when the criterion's 10 exceeds some value of a binding whose name matches,
  // IsLessThan when it is below one; a non-name match or a non-numeric text gives 0 for both.
  CZAMSearchBinding ten(Make("Level*", {CZAMValue(10)}));
  struct Case { const char* what; CZAMBinding binding; int greater, less; };
  const Case cases[] = {
      {"criterion 10 > 9", Make("Level1", {CZAMValue(9)}), 1, 0},
      {"criterion 10 < 11", Make("Level1", {CZAMValue(11)}), 0, 1},
      {"either among values", Make("Level1", {CZAMValue(11), CZAMValue(9)}), 1, 1},
      {"name does not match", Make("Other", {CZAMValue(9)}), 0, 0},
      {"not comparable", Make("Level1", {Str("9a")}), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ten.IsGreaterThan(c.binding), c.greater) << c.what;
    EXPECT_EQ(ten.IsLessThan(c.binding), c.less) << c.what;
  }
}

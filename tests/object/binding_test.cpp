// Bindings: the placeholder state, values and errors, the end-of-get check,
// the position search and copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/hooks.h"
#include "zam/binding.h"
#include "zam/binding_list.h"

namespace {

// A value of string type made from text.
CZAMValue Str(const char* text) { return CZAMValue(text, ZAM_TYPE_STRING); }

// Every test makes objects by name, so the object tables are created first.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK); }
};

}  // namespace

TEST_F(BindingTest, PlaceholderRefusesUntilCloned) {
  // A default binding is a placeholder: state ZAM_ERR_NOT_FOUND, no name, -1 values, and it
  // refuses writes and reads.
  CZAMBinding placeholder;
  EXPECT_EQ(placeholder.GetState(), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(placeholder.AddValue(CZAMValue(1)), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(placeholder.GetObjectName(), nullptr);
  EXPECT_EQ(placeholder.NumberOfValue(), -1);
  CZAMValue out;
  EXPECT_EQ(placeholder.GetFirstValue(out), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(placeholder.GetValuePos(CZAMValue(1)), -1);

  CZAMBinding source(CZAMObject("Binding.placeholder"), CZAMValue(4));
  // Cloning a valid binding turns the placeholder into a full copy with the source's name, value
  // and key.
  ASSERT_EQ(placeholder.Clone(source), ZAM_OK);
  EXPECT_STREQ(placeholder.GetObjectName(), "Binding.placeholder");
  EXPECT_EQ(placeholder.NumberOfValue(), 1);
  EXPECT_EQ(placeholder.GetKey(), source.GetKey());
}

TEST_F(BindingTest, CheckBindingValuesTable) {
  // A one-byte buffer holding 0, for a byte value.
  const unsigned char zero[] = {0};
  struct Case {
    const char* name;
    std::vector<CZAMValue> values;
    ZAMResult result;
  };
  // Only a lone value, or no value at all, can give an error: none or the token ZAM_UNDEF gives
  // ZAM_ERR_UNDEFINED, and only the exact string ZAM_NO_SUCH gives ZAM_ERR_NO_SUCH. Two values
  // always pass, and so do 0, a zero byte and an empty string.
  const Case cases[] = {
      {"no values", {}, ZAM_ERR_UNDEFINED},
      {"a none value", {CZAMValue()}, ZAM_ERR_UNDEFINED},
      {"ZAM_NO_SUCH", {Str("ZAM_NO_SUCH")}, ZAM_ERR_NO_SUCH},
      {"lower-case no such", {Str("zam_no_such")}, ZAM_OK},
      {"token ZAM_UNDEF (stored as none)", {CZAMValue("ZAM_UNDEF", ZAM_TYPE_TOKEN_STRING)}, ZAM_ERR_UNDEFINED},
      {"token string ZAM_NO_SUCH", {CZAMValue("ZAM_NO_SUCH", ZAM_TYPE_TOKEN_STRING)}, ZAM_OK},
      {"two values", {Str("ZAM_NO_SUCH"), CZAMValue(5)}, ZAM_OK},
      {"two none values", {CZAMValue(), CZAMValue()}, ZAM_OK},
      {"an integer", {CZAMValue(0)}, ZAM_OK},
      {"a byte", {CZAMValue(zero, 1)}, ZAM_OK},
      {"an empty string", {Str("")}, ZAM_OK},
  };
  for (const auto& c : cases) {
    CZAMBinding b(CZAMObject("Binding.check"));
    for (const auto& v : c.values) ASSERT_EQ(b.AddValue(v), ZAM_OK) << c.name;
    EXPECT_EQ(b.CheckBindingValues(), c.result) << c.name;
    // The check also stores its result as the error, so HasError holds just for a nonzero result.
    EXPECT_EQ(b.GetError(), static_cast<unsigned long>(c.result)) << c.name;
    EXPECT_EQ(b.HasError(), c.result != ZAM_OK) << c.name;
  }
}

TEST_F(BindingTest, ErrorIsTheAnswerUntilReleased) {
  // Once the check sets ZAM_ERR_NO_SUCH, every read answers with it and the count is -1.
  CZAMBinding b(CZAMObject("Binding.error"), Str("ZAM_NO_SUCH"));
  ASSERT_EQ(b.CheckBindingValues(), ZAM_ERR_NO_SUCH);
  EXPECT_EQ(b.NumberOfValue(), -1);
  CZAMValue out;
  EXPECT_EQ(b.GetFirstValue(out), ZAM_ERR_NO_SUCH);
  unsigned long rows = 0, columns = 0;
  EXPECT_EQ(b.GetTableSize(rows, columns), ZAM_ERR_NO_SUCH);
  EXPECT_EQ(b.GetTableValue(0, 0, out), ZAM_ERR_NO_SUCH);
  EXPECT_EQ(b.GetValuePos(Str("ZAM_NO_SUCH")), -1);
  // A binding with the error set is still checked as "has a value fails".
  EXPECT_EQ(b.CheckBindingValues(), ZAM_ERR_UNDEFINED);

  // Releasing clears values and error alike, leaving an empty, readable binding.
  EXPECT_EQ(b.ReleaseValues(), ZAM_OK);
  EXPECT_FALSE(b.HasError());
  EXPECT_EQ(b.NumberOfValue(), 0);
  b.SetError(ZAM_ERR_STALE);
  EXPECT_EQ(b.GetError(), static_cast<unsigned long>(ZAM_ERR_STALE));
}

TEST_F(BindingTest, GetValuePosUsesTheStoredValueOnTheLeft) {
  // Stored, in order: the string "5", the integer 5 and the string "abc".
  CZAMBinding b(CZAMObject("Binding.pos"));
  b.AddValue(Str("5"));
  b.AddValue(CZAMValue(5));
  b.AddValue(Str("abc"));
  struct Case { const char* name; CZAMValue value; long pos; };
  const Case cases[] = {
      {"integer 5 found as the string 5", CZAMValue(5), 0},
      {"string 5", Str("5"), 0},
      {"abc: 5 and 5 differ or do not compare", Str("abc"), 2},
      {"missing", CZAMValue(6), -1},
      {"boolean: the strings give 22, the integer differs", CZAMValue(true), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(b.GetValuePos(c.value), c.pos) << c.name;
}

// With values 1, 2, 10, 20 the size reads 1 row by 2 columns, the first two values, and cell (0,1)
// reads 20.
TEST_F(BindingTest, TableReadsGoThroughTheValues) {
  CZAMBinding b(CZAMObject("Binding.table"));
  for (int v : {1, 2, 10, 20}) b.AddValue(CZAMValue(v));
  unsigned long rows = 0, columns = 0;
  ASSERT_EQ(b.GetTableSize(rows, columns), ZAM_OK);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(columns, 2u);
  CZAMValue cell;
  ASSERT_EQ(b.GetTableValue(0, 1, cell), ZAM_OK);
  EXPECT_EQ(cell.GetInteger(), 20);
}

// Names compare without case for the type, so Status and STATUS match, but each name is still its
// own object with its own key.
TEST_F(BindingTest, SameObjectTypeIgnoresCase) {
  CZAMBinding a(CZAMObject("Status"));
  CZAMBinding b(CZAMObject("STATUS"));
  CZAMBinding c(CZAMObject("Status2"));
  EXPECT_EQ(a.IsSameObjectType(b), 1);
  EXPECT_EQ(a.IsSameObjectType(c), 0);
  EXPECT_NE(a.GetKey(), b.GetKey());  // but they are different objects
}

TEST_F(BindingTest, ClonesAreDeepAndCarryTheError) {
  CZAMBinding a(CZAMObject("Binding.clone"), CZAMValue(1));
  a.SetError(ZAM_ERR_STALE);
  // The copy carries the error ZAM_ERR_STALE as well as the value.
  CZAMBinding b(a);
  EXPECT_EQ(b.GetError(), static_cast<unsigned long>(ZAM_ERR_STALE));
  b.ReleaseValues();
  b.AddValue(CZAMValue(2));
  CZAMValue out;
  // The error is cleared first so the read reaches the value; a still holds 1 after b's changes,
  // so the copy is deep.
  a.SetError(0);
  ASSERT_EQ(a.GetFirstValue(out), ZAM_OK);
  EXPECT_EQ(out.GetInteger(), 1);

  CZAMObject info;
  ASSERT_EQ(a.GetObjectInfo(info), ZAM_OK);
  EXPECT_STREQ(info.GetName(), "Binding.clone");

  // Cloning from a placeholder makes this binding invalid with its state.
  CZAMBinding placeholder;
  // Cloning a placeholder fails and leaves b in the placeholder's state, which becomes its error
  // too, so later writes are refused.
  EXPECT_EQ(b.Clone(placeholder), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(b.GetState(), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(b.GetError(), static_cast<unsigned long>(ZAM_ERR_NOT_FOUND));
  EXPECT_EQ(b.AddValue(CZAMValue(1)), ZAM_ERR_INVALID_STATE);
}

TEST_F(BindingTest, AddValueListAndIterator) {
  CZAMValueList list;
  list.AddValue(CZAMValue(1));
  list.AddValue(Str("two"));
  CZAMBinding b(CZAMObject("Binding.addlist"));
  // Each call appends both values of the list, so two calls give 4.
  ASSERT_EQ(b.AddValueList(list), ZAM_OK);
  ASSERT_EQ(b.AddValueList(list), ZAM_OK);
  EXPECT_EQ(b.NumberOfValue(), 4);
  CZAMValueListIterator it(b);
  CZAMValue v;
  int count = 0;
  while (it.nextValueElement(v)) ++count;
  EXPECT_EQ(count, 4);

  CZAMValue freed(1);
  freed.Free();
  // A freed value is refused and the failure is also stored as the binding's error.
  EXPECT_EQ(b.AddValue(freed), ZAM_ERR_BAD_VALUE);
  EXPECT_EQ(b.GetError(), static_cast<unsigned long>(ZAM_ERR_BAD_VALUE));
}

namespace {

// The texts of a binding's values, or "#<code>" for a value that does not
// read. Copy-constructs nothing, so it may run while the library shuts down.
std::vector<std::string> ValueTexts(const CZAMBinding& b) {
  std::vector<std::string> out;
  CZAMValue v;
  // Reads by index through the value list; a failed read or text conversion puts "#" and the code
  // in place of the text, so a mismatch shows in the comparison.
  for (int i = 0; i < b.ValueList().Length(); ++i) {
    ZAMResult result = b.ValueList().GetValueAt(i, v);
    CCString text;
    if (result == ZAM_OK) result = v.GetString(text);
    out.push_back(result == ZAM_OK ? std::string(text.c_str()) : "#" + std::to_string(result));
  }
  return out;
}

}  // namespace

// Copies of bindings that exist already are not new objects: cloning a
// binding, reading one out of a binding list, adding it to a list and cloning
// the list keep valid values while the library shuts down.
TEST_F(BindingTest, CopiesOfExistingBindingsStayValidWhileShuttingDown) {
  // The targets exist before the flag is set; only copying into them happens during shutdown.
  const std::vector<std::string> expected = {"7", "abc"};
  CZAMBinding source(CZAMObject("Binding.shutdown"), CZAMValue(7));
  source.AddValue(Str("abc"));
  CZAMBinding cloned(CZAMObject("Binding.other"));
  CZAMBinding read(CZAMObject("Binding.other"));
  CZAMBinding readFromCopy(CZAMObject("Binding.other"));
  CZAMBindingList list;
  CZAMBindingList older;
  zam::frame::g_shuttingDown = true;
  EXPECT_EQ(cloned.Clone(source), ZAM_OK);
  EXPECT_EQ(list.AddBinding(source), ZAM_OK);
  EXPECT_EQ(list.GetBindingAt(0, read), ZAM_OK);
  EXPECT_EQ(older.Clone(list), ZAM_OK);
  EXPECT_EQ(older.GetBindingAt(0, readFromCopy), ZAM_OK);
  zam::frame::g_shuttingDown = false;
  // After the flag is cleared each copy has state ZAM_OK, the source's name in place of
  // Binding.other, and both values.
  for (const CZAMBinding* b : {&cloned, &read, &readFromCopy}) {
    EXPECT_EQ(b->GetState(), ZAM_OK);
    EXPECT_STREQ(b->GetObjectName(), "Binding.shutdown");
    EXPECT_EQ(ValueTexts(*b), expected);
  }
}

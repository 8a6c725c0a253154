// Value comparisons and truth: the full matrix of left type by right type for
// Equals and the four orderings, then the cases where the operand values (not
// only their types) decide, then IsTrue for every type.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "value/value_peer.h"

using zamtest::Bytes;
using zamtest::Str;
using zamtest::Tok;

namespace {

using Make = void (*)(CZAMValue&);

// One operand per type. The numbers are chosen so that every comparable pair
// has a definite order: int 5, text "3", token "7", bytes 00 05 (= 5),
// float 5.0.
struct Operand {
  // Label that starts every failure message for a pair, e.g. "int 5 vs string 3".
  const char* name;
  // Sets a default-constructed value to this operand; it is a plain function pointer, so only
  // capture-free lambdas or free functions fit.
  Make make;
};
// Against string "3" it is greater and against token "7" less, which gives the matrix rows FTTFF
// and FFFTT.
const Operand kInt{"int 5", [](CZAMValue& v) { v.SetInteger(5); }};
// Digits only, so it reads as the number 3 against int 5 and float 5.0, and as text against the
// token.
const Operand kStr{"string 3", [](CZAMValue& v) { v.SetString("3", ZAM_TYPE_STRING); }};
const Operand kTok{"token 7", [](CZAMValue& v) { v.SetString("7", ZAM_TYPE_TOKEN_STRING); }};
// Read big-endian the bytes give 0x0005 = 5, so it equals int 5 from either side; against float
// 5.0 the table still expects 22.
const Operand kBin{"bytes 00 05",
                   [](CZAMValue& v) { const unsigned char b[] = {0, 5}; v.SetBinary(b, 2); }};
// Equal to int 5 either way round, above "3" and below "7" read as numbers.
const Operand kFlt{"float 5.0", [](CZAMValue& v) { v.SetFloat(5.0f); }};
const Operand kNone{"none", [](CZAMValue& v) { v.SetNone(); }};
// Against int 5, text "3", token "7" and bytes 00 05, all of which read true, Equals gives T.
const Operand kBool{"bool true", [](CZAMValue& v) { v.SetBoolean(true); }};
// Made by the test peer rather than a public setter; the IsTrue table labels it reserved 5.
const Operand kRes{"reserved", zamtest::MakeReserved};

// Outcomes, one character per operation in the order Equals, IsGreaterThan,
// IsGreaterThanEq, IsLessThan, IsLessThanEq: 'T' or 'F' is result 0 with that
// flag, 'X' is result 22 (ZAM_ERR_NOT_COMPARABLE).
struct Pair {
  // Held by reference to the namespace constants, which outlive every table that names them.
  const Operand& left;
  const Operand& right;
  // Must have exactly five letters; Expect asserts this before indexing it.
  const char* outcomes;
};

// Dispatches op 0 to 4 to the method in outcome-letter order; each writes its answer to flag and
// returns a ZAMResult.
ZAMResult RunOp(int op, const CZAMValue& l, bool& flag, const CZAMValue& r) {
  switch (op) {
    case 0: return l.Equals(flag, r);
    case 1: return l.IsGreaterThan(flag, r);
    case 2: return l.IsGreaterThanEq(flag, r);
    case 3: return l.IsLessThan(flag, r);
    // Any op above 3, not only 4, lands here.
    default: return l.IsLessThanEq(flag, r);
  }
}
// Indexed by the same op numbers as RunOp, to name the operation in failure messages.
const char* const kOpNames[] = {"Equals", "IsGreaterThan", "IsGreaterThanEq", "IsLessThan",
                                "IsLessThanEq"};

// Checks every operation of l against r. Each runs with the flag starting
// false and starting true, so that an answer left unwritten shows.
void Expect(const CZAMValue& l, const CZAMValue& r, const char* outcomes, const std::string& what) {
  // A shorter string would make outcomes[op] read past its end; ASSERT returns from Expect, so
  // that pair's operations are skipped.
  ASSERT_EQ(std::string(outcomes).size(), 5u) << what;
  for (int op = 0; op < 5; ++op) {
    // A method that returns 0 without writing the flag would pass with one starting value and fail
    // with the other.
    for (bool start : {false, true}) {
      // Reset for each run, since the previous call may have written it.
      bool flag = start;
      ZAMResult result = RunOp(op, l, flag, r);
      // The operation name is appended so a failure names both the pair and the method.
      std::string where = what + " " + kOpNames[op];
      switch (outcomes[op]) {
        // For 22 the flag's final value is not checked.
        case 'X':
          EXPECT_EQ(result, ZAM_ERR_NOT_COMPARABLE) << where;
          break;
        case 'T':
        case 'F':
          EXPECT_EQ(result, ZAM_OK) << where;
          // E.g. int 5 vs string "3" has 'T' at op 1: 5 > 3, so the flag must end true from either
          // start.
          EXPECT_EQ(flag, outcomes[op] == 'T') << where << " (flag started " << start << ")";
          break;
        default:
          // FAIL also returns from Expect, so the remaining operations of that pair go unchecked.
          FAIL() << "bad outcome letter in " << where;
      }
    }
  }
}

// Makes both operands fresh for every pair, so no case sees state left by an earlier one.
void ExpectPair(Make left, Make right, const char* outcomes, const std::string& what) {
  CZAMValue l;
  CZAMValue r;
  left(l);
  right(r);
  // Expect runs all ten calls on these two operands in turn.
  Expect(l, r, outcomes, what);
}

}  // namespace

// Every row and column of both tables: left type by right type.
TEST(ValueCompare, TypeMatrix) {
  // Rows run left by right in the order int, string, token, bytes, float, none, bool, reserved.
  // Worked: string "3" vs token "7" gives FFFTT since '3' < '7'; bytes 00 05 vs itself gives T for
  // Equals and 22 for every ordering; bool true vs int 5 is T because 5 is true, but its orderings
  // are F, not 22.
  const Pair pairs[] = {
      // Integer on the left: numbers, digits-only texts and 1-4 bytes.
      {kInt, kInt, "TFTFT"},  {kInt, kStr, "FTTFF"},  {kInt, kTok, "FFFTT"},
      {kInt, kBin, "TFTFT"},  {kInt, kFlt, "TFTFT"},  {kInt, kNone, "XXXXX"},
      {kInt, kBool, "XXXXX"}, {kInt, kRes, "XXXXX"},
      // String on the left: its text read as a number against numbers.
      {kStr, kInt, "FFFTT"},  {kStr, kStr, "TFTFT"},  {kStr, kTok, "FFFTT"},
      {kStr, kBin, "XXXXX"},  {kStr, kFlt, "FFFTT"},  {kStr, kNone, "XXXXX"},
      {kStr, kBool, "XXXXX"}, {kStr, kRes, "XXXXX"},
      // A token string behaves as a string on either side.
      {kTok, kInt, "FTTFF"},  {kTok, kStr, "FTTFF"},  {kTok, kTok, "TFTFT"},
      {kTok, kBin, "XXXXX"},  {kTok, kFlt, "FTTFF"},  {kTok, kNone, "XXXXX"},
      {kTok, kBool, "XXXXX"}, {kTok, kRes, "XXXXX"},
      // Byte arrays order only against integers; equal arrays are equal.
      {kBin, kInt, "TFTFT"},  {kBin, kStr, "XXXXX"},  {kBin, kTok, "XXXXX"},
      {kBin, kBin, "TXXXX"},  {kBin, kFlt, "XXXXX"},  {kBin, kNone, "XXXXX"},
      {kBin, kBool, "XXXXX"}, {kBin, kRes, "XXXXX"},
      // Float on the left.
      {kFlt, kInt, "TFTFT"},  {kFlt, kStr, "FTTFF"},  {kFlt, kTok, "FFFTT"},
      {kFlt, kBin, "XXXXX"},  {kFlt, kFlt, "TFTFT"},  {kFlt, kNone, "XXXXX"},
      {kFlt, kBool, "XXXXX"}, {kFlt, kRes, "XXXXX"},
      // None on the left: false, result 0, whatever the right; two none
      // values are not equal.
      {kNone, kInt, "FFFFF"}, {kNone, kStr, "FFFFF"}, {kNone, kTok, "FFFFF"},
      {kNone, kBin, "FFFFF"}, {kNone, kFlt, "FFFFF"}, {kNone, kNone, "FFFFF"},
      {kNone, kBool, "FFFFF"}, {kNone, kRes, "FFFFF"},
      // Boolean on the left: it equals any value of the same truth (a float
      // or reserved value has none, so reads false); orderings are false.
      {kBool, kInt, "TFFFF"}, {kBool, kStr, "TFFFF"}, {kBool, kTok, "TFFFF"},
      {kBool, kBin, "TFFFF"}, {kBool, kFlt, "FFFFF"}, {kBool, kNone, "FFFFF"},
      {kBool, kBool, "TFFFF"}, {kBool, kRes, "FFFFF"},
      // Reserved on the left: as none.
      {kRes, kInt, "FFFFF"},  {kRes, kStr, "FFFFF"},  {kRes, kTok, "FFFFF"},
      {kRes, kBin, "FFFFF"},  {kRes, kFlt, "FFFFF"},  {kRes, kNone, "FFFFF"},
      {kRes, kBool, "FFFFF"}, {kRes, kRes, "FFFFF"},
  };
  // 8 left types by 8 right types; the count catches a row dropped or doubled while editing.
  ASSERT_EQ(std::size(pairs), 64u);
  for (const Pair& p : pairs) {
    // Failures read e.g. "bytes 00 05 vs int 5 IsLessThan (flag started 1)".
    ExpectPair(p.left.make, p.right.make, p.outcomes,
               std::string(p.left.name) + " vs " + p.right.name);
  }
}

// Cases where the operands' contents decide.
TEST(ValueCompare, ValueCases) {
  // Unlike Pair, each case makes its own operands, since the contents and not only the types
  // decide.
  struct Case {
    const char* what;
    // Maker for the left operand, whose type picks which comparison rules apply.
    Make left;
    Make right;
    const char* outcomes;  // Equals, >, >=, <, <=
  };
  // Worked: '10' vs '9' gives FFFTT because '1' < '9' byte by byte, although 10 > 9 as numbers.
  // 16777217 is not a float, so converting the int would give 16777216 and equality; FTTFF shows
  // it stays larger. Bytes FF FF FF FE read as a signed big-endian 32-bit number are -2. Int 1 vs
  // NaN is F for Equals too, since NaN equals nothing. A null text is 0 against numbers: float -1
  // vs null is less.
  const Case cases[] = {
      // The left operand decides: texts are read as digits only.
      {"int 5 vs '3a'", [](CZAMValue& v) { v.SetInteger(5); },
       [](CZAMValue& v) { v.SetString("3a", ZAM_TYPE_STRING); }, "XXXXX"},
      {"'3a' vs int 5", [](CZAMValue& v) { v.SetString("3a", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetInteger(5); }, "XXXXX"},
      {"int 2 vs '2.5'", [](CZAMValue& v) { v.SetInteger(2); },
       [](CZAMValue& v) { v.SetString("2.5", ZAM_TYPE_STRING); }, "XXXXX"},
      {"int -1 vs '-1'", [](CZAMValue& v) { v.SetInteger(-1); },
       [](CZAMValue& v) { v.SetString("-1", ZAM_TYPE_STRING); }, "XXXXX"},
      {"float 2.0 vs '2.5'", [](CZAMValue& v) { v.SetFloat(2.0f); },
       [](CZAMValue& v) { v.SetString("2.5", ZAM_TYPE_STRING); }, "FFFTT"},
      {"'2.5' vs float 2.5", [](CZAMValue& v) { v.SetString("2.5", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetFloat(2.5f); }, "TFTFT"},
      {"'abc' vs float 0", [](CZAMValue& v) { v.SetString("abc", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetFloat(0.0f); }, "TFTFT"},
      {"float 2.5 vs int 2", [](CZAMValue& v) { v.SetFloat(2.5f); },
       [](CZAMValue& v) { v.SetInteger(2); }, "FTTFF"},
      // An empty text reads as 0.
      {"int 5 vs ''", [](CZAMValue& v) { v.SetInteger(5); },
       [](CZAMValue& v) { v.SetString("", ZAM_TYPE_STRING); }, "FTTFF"},
      {"'' vs int 0", [](CZAMValue& v) { v.SetString("", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetInteger(0); }, "TFTFT"},
      // Text against text is strcmp: byte order, case-sensitive.
      {"'10' vs '9'", [](CZAMValue& v) { v.SetString("10", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetString("9", ZAM_TYPE_STRING); }, "FFFTT"},
      {"'a' vs 'A'", [](CZAMValue& v) { v.SetString("a", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetString("A", ZAM_TYPE_STRING); }, "FTTFF"},
      {"token 'abc' vs 'abc'", [](CZAMValue& v) { v.SetString("abc", ZAM_TYPE_TOKEN_STRING); },
       [](CZAMValue& v) { v.SetString("abc", ZAM_TYPE_STRING); }, "TFTFT"},
      {"'ab' vs 'abc'", [](CZAMValue& v) { v.SetString("ab", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetString("abc", ZAM_TYPE_STRING); }, "FFFTT"},
      {"'\\xE9' vs 'z' (bytes, unsigned)", [](CZAMValue& v) { v.SetString("\xE9", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetString("z", ZAM_TYPE_STRING); }, "FTTFF"},
      // A null text compares as the empty text it reads as.
      {"null vs null", [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); }, "TFTFT"},
      {"null vs ''", [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetString("", ZAM_TYPE_TOKEN_STRING); }, "TFTFT"},
      {"null vs 'a'", [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetString("a", ZAM_TYPE_STRING); }, "FFFTT"},
      {"'a' vs null token", [](CZAMValue& v) { v.SetString("a", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_TOKEN_STRING); }, "FTTFF"},
      {"int 5 vs null", [](CZAMValue& v) { v.SetInteger(5); },
       [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); }, "FTTFF"},
      {"null vs int 0", [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetInteger(0); }, "TFTFT"},
      {"null vs float 1", [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetFloat(1.0f); }, "FFFTT"},
      {"float -1 vs null", [](CZAMValue& v) { v.SetFloat(-1.0f); },
       [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); }, "FFFTT"},
      // Bytes as integers: 1 to 4 bytes, big-endian.
      {"bytes 01 00 vs int 256", [](CZAMValue& v) { const unsigned char b[] = {1, 0}; v.SetBinary(b, 2); },
       [](CZAMValue& v) { v.SetInteger(256); }, "TFTFT"},
      {"bytes 01 00 vs '255'", [](CZAMValue& v) { const unsigned char b[] = {1, 0}; v.SetBinary(b, 2); },
       [](CZAMValue& v) { v.SetString("255", ZAM_TYPE_STRING); }, "XXXXX"},
      {"bytes FF FF FF FE vs int -2",
       [](CZAMValue& v) { const unsigned char b[] = {0xFF, 0xFF, 0xFF, 0xFE}; v.SetBinary(b, 4); },
       [](CZAMValue& v) { v.SetInteger(-2); }, "TFTFT"},
      {"int 300 vs bytes 01 00", [](CZAMValue& v) { v.SetInteger(300); },
       [](CZAMValue& v) { const unsigned char b[] = {1, 0}; v.SetBinary(b, 2); }, "FTTFF"},
      {"five bytes vs int", [](CZAMValue& v) { const unsigned char b[] = {0, 0, 0, 0, 1}; v.SetBinary(b, 5); },
       [](CZAMValue& v) { v.SetInteger(1); }, "XXXXX"},
      {"int vs five bytes", [](CZAMValue& v) { v.SetInteger(1); },
       [](CZAMValue& v) { const unsigned char b[] = {0, 0, 0, 0, 1}; v.SetBinary(b, 5); }, "XXXXX"},
      {"empty bytes vs int 0", [](CZAMValue& v) { v.SetBinary(nullptr, 0); },
       [](CZAMValue& v) { v.SetInteger(0); }, "XXXXX"},
      {"int 0 vs empty bytes", [](CZAMValue& v) { v.SetInteger(0); },
       [](CZAMValue& v) { v.SetBinary(nullptr, 0); }, "XXXXX"},
      // Byte arrays against byte arrays: equality only.
      {"bytes 00 05 vs 00 00 05", [](CZAMValue& v) { const unsigned char b[] = {0, 5}; v.SetBinary(b, 2); },
       [](CZAMValue& v) { const unsigned char b[] = {0, 0, 5}; v.SetBinary(b, 3); }, "TXXXX"},
      {"bytes 00 05 vs 00 06", [](CZAMValue& v) { const unsigned char b[] = {0, 5}; v.SetBinary(b, 2); },
       [](CZAMValue& v) { const unsigned char b[] = {0, 6}; v.SetBinary(b, 2); }, "FXXXX"},
      {"bytes 00 05 vs 06", [](CZAMValue& v) { const unsigned char b[] = {0, 5}; v.SetBinary(b, 2); },
       [](CZAMValue& v) { const unsigned char b[] = {6}; v.SetBinary(b, 1); }, "FXXXX"},
      {"same five bytes", [](CZAMValue& v) { const unsigned char b[] = {1, 2, 3, 4, 5}; v.SetBinary(b, 5); },
       [](CZAMValue& v) { const unsigned char b[] = {1, 2, 3, 4, 5}; v.SetBinary(b, 5); }, "TXXXX"},
      // The left does not read as an integer: 22; the right does not: false.
      {"five bytes vs 00 05", [](CZAMValue& v) { const unsigned char b[] = {0, 0, 0, 0, 5}; v.SetBinary(b, 5); },
       [](CZAMValue& v) { const unsigned char b[] = {0, 5}; v.SetBinary(b, 2); }, "XXXXX"},
      {"00 05 vs five bytes", [](CZAMValue& v) { const unsigned char b[] = {0, 5}; v.SetBinary(b, 2); },
       [](CZAMValue& v) { const unsigned char b[] = {0, 0, 0, 0, 5}; v.SetBinary(b, 5); }, "FXXXX"},
      {"empty vs empty", [](CZAMValue& v) { v.SetBinary(nullptr, 0); },
       [](CZAMValue& v) { v.SetBinary(nullptr, 0); }, "TXXXX"},
      {"empty vs 00", [](CZAMValue& v) { v.SetBinary(nullptr, 0); },
       [](CZAMValue& v) { const unsigned char b[] = {0}; v.SetBinary(b, 1); }, "FXXXX"},
      {"00 vs empty", [](CZAMValue& v) { const unsigned char b[] = {0}; v.SetBinary(b, 1); },
       [](CZAMValue& v) { v.SetBinary(nullptr, 0); }, "FXXXX"},
      // Integers and floats compare exactly: 2^24 + 1 is not rounded.
      {"int 16777217 vs float 16777216", [](CZAMValue& v) { v.SetInteger(16777217); },
       [](CZAMValue& v) { v.SetFloat(16777216.0f); }, "FTTFF"},
      {"float 16777216 vs int 16777217", [](CZAMValue& v) { v.SetFloat(16777216.0f); },
       [](CZAMValue& v) { v.SetInteger(16777217); }, "FFFTT"},
      {"int min vs int max", [](CZAMValue& v) { v.SetInteger(std::numeric_limits<int32_t>::min()); },
       [](CZAMValue& v) { v.SetInteger(std::numeric_limits<int32_t>::max()); }, "FFFTT"},
      // Not-a-number is unordered: every answer is false.
      {"nan vs nan", [](CZAMValue& v) { v.SetFloat(std::numeric_limits<float>::quiet_NaN()); },
       [](CZAMValue& v) { v.SetFloat(std::numeric_limits<float>::quiet_NaN()); }, "FFFFF"},
      {"int 1 vs nan", [](CZAMValue& v) { v.SetInteger(1); },
       [](CZAMValue& v) { v.SetFloat(std::numeric_limits<float>::quiet_NaN()); }, "FFFFF"},
      // Boolean on the left against the other's truth, and the reverse.
      {"true vs 'yes'", [](CZAMValue& v) { v.SetBoolean(true); },
       [](CZAMValue& v) { v.SetString("yes", ZAM_TYPE_STRING); }, "TFFFF"},
      {"'yes' vs true", [](CZAMValue& v) { v.SetString("yes", ZAM_TYPE_STRING); },
       [](CZAMValue& v) { v.SetBoolean(true); }, "XXXXX"},
      {"true vs 'zam_false'", [](CZAMValue& v) { v.SetBoolean(true); },
       [](CZAMValue& v) { v.SetString("zam_false", ZAM_TYPE_STRING); }, "FFFFF"},
      {"false vs 'ZAM_FALSE'", [](CZAMValue& v) { v.SetBoolean(false); },
       [](CZAMValue& v) { v.SetString("ZAM_FALSE", ZAM_TYPE_STRING); }, "TFFFF"},
      {"false vs none", [](CZAMValue& v) { v.SetBoolean(false); },
       [](CZAMValue& v) { v.SetNone(); }, "TFFFF"},
      {"false vs int 0", [](CZAMValue& v) { v.SetBoolean(false); },
       [](CZAMValue& v) { v.SetInteger(0); }, "TFFFF"},
      {"false vs float 0", [](CZAMValue& v) { v.SetBoolean(false); },
       [](CZAMValue& v) { v.SetFloat(0.0f); }, "TFFFF"},
      {"false vs bytes 00", [](CZAMValue& v) { v.SetBoolean(false); },
       [](CZAMValue& v) { const unsigned char b[] = {0}; v.SetBinary(b, 1); }, "TFFFF"},
      {"false vs false", [](CZAMValue& v) { v.SetBoolean(false); },
       [](CZAMValue& v) { v.SetBoolean(false); }, "TFFFF"},
      {"true vs false", [](CZAMValue& v) { v.SetBoolean(true); },
       [](CZAMValue& v) { v.SetBoolean(false); }, "FFFFF"},
      {"int 1 vs true", [](CZAMValue& v) { v.SetInteger(1); },
       [](CZAMValue& v) { v.SetBoolean(true); }, "XXXXX"},
      // Only the left operand's validity is checked: an invalid right is
      // read by its type (freed: none; failed SetBinary: empty bytes).
      {"true vs freed", [](CZAMValue& v) { v.SetBoolean(true); }, zamtest::MakeFreed, "FFFFF"},
      {"false vs freed", [](CZAMValue& v) { v.SetBoolean(false); }, zamtest::MakeFreed, "TFFFF"},
      {"int vs freed", [](CZAMValue& v) { v.SetInteger(0); }, zamtest::MakeFreed, "XXXXX"},
      {"int vs failed bytes", [](CZAMValue& v) { v.SetInteger(0); }, zamtest::MakeFailedBinary, "XXXXX"},
      {"empty bytes vs failed bytes", [](CZAMValue& v) { v.SetBinary(nullptr, 0); },
       zamtest::MakeFailedBinary, "TXXXX"},
      {"none vs freed", [](CZAMValue& v) { v.SetNone(); }, zamtest::MakeFreed, "FFFFF"},
  };
  // Each row runs through ExpectPair, so every case is tried from both flag starts.
  for (const Case& c : cases) ExpectPair(c.left, c.right, c.outcomes, c.what);
}

// The left operand's own validity: 2, and the flag is not touched.
TEST(ValueCompare, InvalidLeftReturns2AndLeavesTheFlag) {
  // The two invalid states the test helpers make: a freed value and one left by a failed
  // SetBinary.
  const Make invalid[] = {zamtest::MakeFreed, zamtest::MakeFailedBinary};
  // The result must be 2 whichever of these is on the right.
  const Make others[] = {kInt.make, kStr.make, kBin.make, kFlt.make, kNone.make, kBool.make};
  for (Make makeLeft : invalid) {
    CZAMValue l;
    makeLeft(l);
    for (Make makeRight : others) {
      CZAMValue r;
      makeRight(r);
      // All five operations, each from both flag starts, for both invalid lefts against six
      // rights: 120 checks of the code.
      for (int op = 0; op < 5; ++op) {
        for (bool start : {false, true}) {
          bool flag = start;
          // 2 is ZAM_ERR_INVALID_STATE, for every right operand and operation, where a valid left
          // would give 0 or 22.
          EXPECT_EQ(RunOp(op, l, flag, r), ZAM_ERR_INVALID_STATE) << kOpNames[op];
          // Unlike a valid comparison, nothing is written: the flag keeps whichever value it
          // started with.
          EXPECT_EQ(flag, start) << kOpNames[op];
        }
      }
    }
  }
  // A failed copy (state 3) is invalid too.
  CZAMValue freed;
  zamtest::MakeFreed(freed);
  // Copying a freed value gives state 3; the ASSERT pins that so the check below tests that state.
  CZAMValue failedCopy(freed);
  ASSERT_EQ(failedCopy.GetState(), 3);
  bool flag = true;
  // CZAMValue(1) is an integer temporary on the right; flag still being true afterwards shows it
  // was not written.
  EXPECT_EQ(failedCopy.Equals(flag, CZAMValue(1)), ZAM_ERR_INVALID_STATE);
  EXPECT_TRUE(flag);
}

// Comparisons change neither operand.
TEST(ValueCompare, OperandsAreUnchanged) {
  // A digits-only text and the bytes 00 0C, both compared with integers and then read back.
  CZAMValue l("12", ZAM_TYPE_STRING);
  CZAMValue r = Bytes({0, 12});
  bool flag = false;
  // 00 0C read big-endian is 12, so Equals with int 12 sets true.
  EXPECT_EQ(r.Equals(flag, CZAMValue(12)), ZAM_OK);
  EXPECT_TRUE(flag);
  // The text '12' reads as the number 12 against int 13, so it is less.
  EXPECT_EQ(l.IsLessThan(flag, CZAMValue(13)), ZAM_OK);
  EXPECT_TRUE(flag);
  // One CCString is reused for both reads; each GetString replaces its text.
  CCString text;
  l.GetString(text);
  // Text and type unchanged: reading '12' as a number did not convert the stored value.
  EXPECT_STREQ(text, "12");
  EXPECT_EQ(l.GetValueType(), ZAM_TYPE_STRING);
  r.GetString(text);
  // GetString gives bytes as upper-case hex, two digits per byte, so 00 0C shows as "000C" and the
  // bytes were kept.
  EXPECT_STREQ(text, "000C");
}

// Each row names a value maker, the code IsTrue must return and the flag it must leave.
TEST(ValueTruth, IsTrueForEveryType) {
  struct Case {
    const char* what;
    Make make;
    ZAMResult code;
    bool truth;
  };
  // Texts are false when empty, null, 'ZAM_FALSE' in any letter case shown here, or 'ZAM_EMPTY'; a
  // trailing space or a missing letter makes them true, so the whole text must match. '0' and
  // 'false' are true. Bytes are false when empty or all zero and true with a nonzero byte, even
  // past four bytes. Floats and reserved values return 22 with false.
  const Case cases[] = {
      {"none", [](CZAMValue& v) { v.SetNone(); }, ZAM_OK, false},
      {"int 0", [](CZAMValue& v) { v.SetInteger(0); }, ZAM_OK, false},
      {"int -1", [](CZAMValue& v) { v.SetInteger(-1); }, ZAM_OK, true},
      {"int 2", [](CZAMValue& v) { v.SetInteger(2); }, ZAM_OK, true},
      {"bool true", [](CZAMValue& v) { v.SetBoolean(true); }, ZAM_OK, true},
      {"bool false", [](CZAMValue& v) { v.SetBoolean(false); }, ZAM_OK, false},
      {"string ''", [](CZAMValue& v) { v.SetString("", ZAM_TYPE_STRING); }, ZAM_OK, false},
      {"string null", [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); }, ZAM_OK, false},
      {"string '0'", [](CZAMValue& v) { v.SetString("0", ZAM_TYPE_STRING); }, ZAM_OK, true},
      {"string 'false'", [](CZAMValue& v) { v.SetString("false", ZAM_TYPE_STRING); }, ZAM_OK, true},
      {"string 'ZAM_TRUE'", [](CZAMValue& v) { v.SetString("ZAM_TRUE", ZAM_TYPE_STRING); }, ZAM_OK, true},
      {"string 'ZAM_FALSE'", [](CZAMValue& v) { v.SetString("ZAM_FALSE", ZAM_TYPE_STRING); }, ZAM_OK, false},
      {"string 'zam_false'", [](CZAMValue& v) { v.SetString("zam_false", ZAM_TYPE_STRING); }, ZAM_OK, false},
      {"string 'Zam_False'", [](CZAMValue& v) { v.SetString("Zam_False", ZAM_TYPE_STRING); }, ZAM_OK, false},
      {"string 'ZAM_FALSE '", [](CZAMValue& v) { v.SetString("ZAM_FALSE ", ZAM_TYPE_STRING); }, ZAM_OK, true},
      {"string 'ZAM_FALS'", [](CZAMValue& v) { v.SetString("ZAM_FALS", ZAM_TYPE_STRING); }, ZAM_OK, true},
      {"string ZAM_EMPTY", [](CZAMValue& v) { v.SetString("ZAM_EMPTY", ZAM_TYPE_STRING); }, ZAM_OK, false},
      {"token 'ZAM_FALSE'", [](CZAMValue& v) { v.SetString("ZAM_FALSE", ZAM_TYPE_TOKEN_STRING); }, ZAM_OK, false},
      {"token '$x'", [](CZAMValue& v) { v.SetString("$x", ZAM_TYPE_TOKEN_STRING); }, ZAM_OK, true},
      {"bytes empty", [](CZAMValue& v) { v.SetBinary(nullptr, 0); }, ZAM_OK, false},
      {"bytes 00 00", [](CZAMValue& v) { const unsigned char b[] = {0, 0}; v.SetBinary(b, 2); }, ZAM_OK, false},
      {"bytes 00 01", [](CZAMValue& v) { const unsigned char b[] = {0, 1}; v.SetBinary(b, 2); }, ZAM_OK, true},
      {"bytes x6 last set",
       [](CZAMValue& v) { const unsigned char b[] = {0, 0, 0, 0, 0, 0x80}; v.SetBinary(b, 6); }, ZAM_OK, true},
      {"float 1.0", [](CZAMValue& v) { v.SetFloat(1.0f); }, ZAM_ERR_NOT_COMPARABLE, false},
      {"float 0.0", [](CZAMValue& v) { v.SetFloat(0.0f); }, ZAM_ERR_NOT_COMPARABLE, false},
      {"reserved 5", zamtest::MakeReserved, ZAM_ERR_NOT_COMPARABLE, false},
      {"reserved 8", [](CZAMValue& v) { CZAMValueTestPeer::MakeReserved(v, 8); }, ZAM_ERR_NOT_COMPARABLE, false},
      {"freed", zamtest::MakeFreed, ZAM_ERR_INVALID_STATE, false},
      {"failed bytes", zamtest::MakeFailedBinary, ZAM_ERR_INVALID_STATE, false},
  };
  // Each value is built fresh and checked through IsTrue and both GetBoolean forms.
  for (const Case& c : cases) {
    CZAMValue v;
    c.make(v);
    bool flag = true;  // IsTrue sets it false first
    EXPECT_EQ(v.IsTrue(flag), c.code) << c.what;
    // Even on 22 or 2, IsTrue leaves the flag false.
    EXPECT_EQ(flag, c.truth) << c.what;
    // GetBoolean is IsTrue, except that an invalid value leaves the flag.
    bool viaGet = true;
    EXPECT_EQ(v.GetBoolean(viaGet), c.code) << c.what;
    // GetBoolean returns 2 for an invalid value without writing, so viaGet keeps its starting
    // true.
    if (c.code != ZAM_ERR_INVALID_STATE) {
      EXPECT_EQ(viaGet, c.truth) << c.what;
    } else {
      EXPECT_TRUE(viaGet) << c.what;
    }
    // The no-argument form folds the code into the answer: true only for result 0 with truth true,
    // so float 1.0 reads false.
    EXPECT_EQ(v.GetBoolean(), c.code == ZAM_OK && c.truth) << c.what;
  }
}

// Values: construction, setters, every getter's conversion, copies, and the
// private conversions the comparisons use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "frame/globals.h"
#include "value/value_peer.h"

using zamtest::Bytes;
using zamtest::Str;
using zamtest::Tok;

namespace {

// Sentinel written into every output before a getter runs, so a check can tell whether the getter
// wrote. A row whose intOut is kUntouched means the getter left its output alone, and then the
// no-argument GetInteger is expected to give -1.
constexpr long kUntouched = 777;
// The float counterpart of kUntouched. Rows use it in floatOut when GetFloat(float&) must not
// write.
constexpr float kUntouchedF = 777.0f;
// Size of the byte buffer CheckRow hands to GetBinary. It is larger than the longest row answer of
// five bytes, so every row leaves a tail that the zeroing check can look at.
constexpr int kBuf = 8;

// Renders bytes as upper-case hexadecimal, high nibble first, two digits per byte. For example
// {0x0A, 0xFF} gives "0AFF", and a length of 0 gives "". The result is compared against a row's
// binHex.
std::string Hex(const unsigned char* data, int length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < length; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

// One source value and what every getter gives for it. A row is made twice:
// by its constructor (when one makes it) and by its setter on a value that
// held a text before, which must release it.
struct Row {
  const char* name;
  // A captureless lambda returning the value by prvalue, so the value is built in place and no
  // copy or Clone is involved.
  CZAMValue (*construct)();  // null: no constructor makes this value
  void (*set)(CZAMValue&);
  ZAMValueType type;
  int32_t state;
  // For each getter group, a row holds the expected result code and then the expected output. The
  // int and long forms of GetInteger share intCode and intOut.
  ZAMResult intCode;  long intOut;      // GetInteger(long&), kUntouched: not written
  ZAMResult floatCode; float floatOut;  // GetFloat(float&)
  ZAMResult textCode; const char* text; // GetString(CCString&)
  ZAMResult truthCode; bool truth;      // IsTrue / GetBoolean
  // The size query passes a null buffer of size 0. Only the reported length is checked, and only
  // when the code is OK.
  ZAMResult sizeCode; int sizeLength;   // GetBinary(nullptr, 0, length)
  // binLength is how many leading buffer bytes binHex covers. For a not-convertible text, one zero
  // byte is still written, as in " -3" giving "00".
  ZAMResult binCode; int binLength; const char* binHex;  // GetBinary into 8 bytes
};

// NaN never compares equal to itself, so float outputs are compared through SameFloat.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Short aliases keep each row on two lines. The test also compares the raw GetState() numbers (0,
// 5) against these codes.
constexpr ZAMResult OK = ZAM_OK, E2 = ZAM_ERR_INVALID_STATE, E5 = ZAM_ERR_FAILURE,
                    E21 = ZAM_ERR_NOT_CONVERTIBLE, E22 = ZAM_ERR_NOT_COMPARABLE;
// The clamp target for a float beyond the 32-bit range. 3e9 truncates past int32 max, so
// GetInteger reads 2147483647.
constexpr long kMax = std::numeric_limits<int32_t>::max();

// Every row is checked four ways: by constructor (when one exists), by setter, by Clone, copy and
// Get, and by move. The last three rows have no constructor and are reached only through the
// zamtest builders. Byte arrays read as big-endian integers: {1, 2} gives 0x0102 = 258, and {FF FF
// FF FE} gives -2.
const Row kRows[] = {
    {"none", [] { return CZAMValue(); }, [](CZAMValue& v) { v.SetNone(); },
     ZAM_TYPE_NONE, 0, E21, kUntouched, E21, kUntouchedF, OK, "", OK, false, E21, 0, E21, 0, ""},
    {"int 12", [] { return CZAMValue(12); }, [](CZAMValue& v) { v.SetInteger(12); },
     ZAM_TYPE_INTEGER, 0, OK, 12, OK, 12.0f, OK, "12", OK, true, OK, 4, OK, 4, "0000000C"},
    {"long -7", [] { return CZAMValue(-7L); }, [](CZAMValue& v) { v.SetInteger(-7L); },
     ZAM_TYPE_INTEGER, 0, OK, -7, OK, -7.0f, OK, "-7", OK, true, OK, 4, OK, 4, "FFFFFFF9"},
    {"int 0", [] { return CZAMValue(0); }, [](CZAMValue& v) { v.SetInteger(0); },
     ZAM_TYPE_INTEGER, 0, OK, 0, OK, 0.0f, OK, "0", OK, false, OK, 4, OK, 4, "00000000"},
    // The long forms keep the low 32 bits.
    {"long 2^32+5", [] { return CZAMValue(static_cast<long>(0x100000005LL)); },
     [](CZAMValue& v) { v.SetInteger(static_cast<long>(0x100000005LL)); },
     ZAM_TYPE_INTEGER, 0, OK, 5, OK, 5.0f, OK, "5", OK, true, OK, 4, OK, 4, "00000005"},
    {"bool true", [] { return CZAMValue(true); }, [](CZAMValue& v) { v.SetBoolean(true); },
     ZAM_TYPE_BOOLEAN, 0, E21, kUntouched, E21, kUntouchedF, OK, "ZAM_TRUE", OK, true, E21, 0, E21, 0, ""},
    {"bool false", [] { return CZAMValue(false); }, [](CZAMValue& v) { v.SetBoolean(false); },
     ZAM_TYPE_BOOLEAN, 0, E21, kUntouched, E21, kUntouchedF, OK, "ZAM_FALSE", OK, false, E21, 0, E21, 0, ""},
    {"string 12", [] { return Str("12"); }, [](CZAMValue& v) { v.SetString("12", ZAM_TYPE_STRING); },
     ZAM_TYPE_STRING, 0, OK, 12, OK, 12.0f, OK, "12", OK, true, OK, 1, OK, 1, "12"},
    // GetInteger reads text leniently (the common library's ToLong).
    {"string 12ab", [] { return Str("12ab"); }, [](CZAMValue& v) { v.SetString("12ab", ZAM_TYPE_STRING); },
     ZAM_TYPE_STRING, 0, OK, 12, OK, 12.0f, OK, "12ab", OK, true, OK, 2, OK, 2, "12AB"},
    // A text that is not hexadecimal does not convert to bytes.
    {"string ' -3'", [] { return Str(" -3"); }, [](CZAMValue& v) { v.SetString(" -3", ZAM_TYPE_STRING); },
     ZAM_TYPE_STRING, 0, OK, -3, OK, -3.0f, OK, " -3", OK, true, OK, 1, E21, 1, "00"},
    {"string 1.5", [] { return Str("1.5"); }, [](CZAMValue& v) { v.SetString("1.5", ZAM_TYPE_STRING); },
     ZAM_TYPE_STRING, 0, OK, 1, OK, 1.5f, OK, "1.5", OK, true, OK, 1, E21, 1, "00"},
    // An odd last digit is ignored; lower-case digits decode.
    {"string 0A0b1", [] { return Str("0A0b1"); }, [](CZAMValue& v) { v.SetString("0A0b1", ZAM_TYPE_STRING); },
     ZAM_TYPE_STRING, 0, OK, 0, OK, 0.0f, OK, "0A0b1", OK, true, OK, 2, OK, 2, "0A0B"},
    {"string empty", [] { return Str(""); }, [](CZAMValue& v) { v.SetString("", ZAM_TYPE_STRING); },
     ZAM_TYPE_STRING, 0, OK, 0, OK, 0.0f, OK, "", OK, false, OK, 0, OK, 0, ""},
    {"string null", [] { return Str(nullptr); }, [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_STRING); },
     ZAM_TYPE_STRING, 0, OK, 0, OK, 0.0f, OK, "", OK, false, OK, 0, OK, 0, ""},
    {"string ZAM_TRUE", [] { return Str("ZAM_TRUE"); },
     [](CZAMValue& v) { v.SetString("ZAM_TRUE", ZAM_TYPE_STRING); },
     ZAM_TYPE_STRING, 0, OK, 0, OK, 0.0f, OK, "ZAM_TRUE", OK, true, OK, 4, E21, 4, "00000000"},
    // A token string converts to nothing but text.
    {"token 12", [] { return Tok("12"); }, [](CZAMValue& v) { v.SetString("12", ZAM_TYPE_TOKEN_STRING); },
     ZAM_TYPE_TOKEN_STRING, 0, E21, kUntouched, E21, kUntouchedF, OK, "12", OK, true, E21, 0, E21, 0, ""},
    {"token null", [] { return Tok(nullptr); },
     [](CZAMValue& v) { v.SetString(nullptr, ZAM_TYPE_TOKEN_STRING); },
     ZAM_TYPE_TOKEN_STRING, 0, E21, kUntouched, E21, kUntouchedF, OK, "", OK, false, E21, 0, E21, 0, ""},
    {"bytes 01 02", [] { return Bytes({1, 2}); },
     [](CZAMValue& v) { const unsigned char b[] = {1, 2}; v.SetBinary(b, 2); },
     ZAM_TYPE_BINARY, 0, OK, 258, E21, kUntouchedF, OK, "0102", OK, true, OK, 2, OK, 2, "0102"},
    {"bytes 0A FF", [] { return Bytes({0x0A, 0xFF}); },
     [](CZAMValue& v) { const unsigned char b[] = {0x0A, 0xFF}; v.SetBinary(b, 2); },
     ZAM_TYPE_BINARY, 0, OK, 0x0AFF, E21, kUntouchedF, OK, "0AFF", OK, true, OK, 2, OK, 2, "0AFF"},
    {"bytes FF", [] { return Bytes({0xFF}); },
     [](CZAMValue& v) { const unsigned char b[] = {0xFF}; v.SetBinary(b, 1); },
     ZAM_TYPE_BINARY, 0, OK, 255, E21, kUntouchedF, OK, "FF", OK, true, OK, 1, OK, 1, "FF"},
    {"bytes FF FF FF FE", [] { return Bytes({0xFF, 0xFF, 0xFF, 0xFE}); },
     [](CZAMValue& v) { const unsigned char b[] = {0xFF, 0xFF, 0xFF, 0xFE}; v.SetBinary(b, 4); },
     ZAM_TYPE_BINARY, 0, OK, -2, E21, kUntouchedF, OK, "FFFFFFFE", OK, true, OK, 4, OK, 4, "FFFFFFFE"},
    // Five bytes do not read as an integer: 21, and 0 is written.
    {"bytes x5", [] { return Bytes({1, 2, 3, 4, 5}); },
     [](CZAMValue& v) { const unsigned char b[] = {1, 2, 3, 4, 5}; v.SetBinary(b, 5); },
     ZAM_TYPE_BINARY, 0, E21, 0, E21, kUntouchedF, OK, "0102030405", OK, true, OK, 5, OK, 5, "0102030405"},
    {"bytes 00 00", [] { return Bytes({0, 0}); },
     [](CZAMValue& v) { const unsigned char b[] = {0, 0}; v.SetBinary(b, 2); },
     ZAM_TYPE_BINARY, 0, OK, 0, E21, kUntouchedF, OK, "0000", OK, false, OK, 2, OK, 2, "0000"},
    // The empty array reads as "00" but is no integer.
    {"bytes empty", [] { return CZAMValue(static_cast<const unsigned char*>(nullptr), 0); },
     [](CZAMValue& v) { v.SetBinary(nullptr, 0); },
     ZAM_TYPE_BINARY, 0, E21, 0, E21, kUntouchedF, OK, "00", OK, false, OK, 0, OK, 0, ""},
    {"float -2.7", [] { return CZAMValue(-2.7f); }, [](CZAMValue& v) { v.SetFloat(-2.7f); },
     ZAM_TYPE_FLOAT, 0, OK, -2, OK, -2.7f, OK, "-2.700000", E22, false, E21, 0, E21, 0, ""},
    {"float 1.5", [] { return CZAMValue(1.5f); }, [](CZAMValue& v) { v.SetFloat(1.5f); },
     ZAM_TYPE_FLOAT, 0, OK, 1, OK, 1.5f, OK, "1.500000", E22, false, E21, 0, E21, 0, ""},
    // Beyond the 32-bit range the truncation is clamped.
    {"float 3e9", [] { return CZAMValue(3e9f); }, [](CZAMValue& v) { v.SetFloat(3e9f); },
     ZAM_TYPE_FLOAT, 0, OK, kMax, OK, 3e9f, OK, "3000000000.000000", E22, false, E21, 0, E21, 0, ""},
    {"float nan", [] { return CZAMValue(kNaN); }, [](CZAMValue& v) { v.SetFloat(kNaN); },
     ZAM_TYPE_FLOAT, 0, E21, kUntouched, OK, kNaN, OK, "nan", E22, false, E21, 0, E21, 0, ""},
    {"freed", nullptr, zamtest::MakeFreed,
     ZAM_TYPE_NONE, 5, E2, kUntouched, E2, kUntouchedF, E2, "", E2, false, E21, 0, E2, 0, ""},
    {"failed SetBinary", nullptr, zamtest::MakeFailedBinary,
     ZAM_TYPE_BINARY, 5, E2, kUntouched, E2, kUntouchedF, E2, "", E2, false, OK, 0, E2, 0, ""},
    {"reserved", nullptr, zamtest::MakeReserved,
     static_cast<ZAMValueType>(5), 0, E21, kUntouched, E21, kUntouchedF, E5, "", E22, false, E21, 0, E21, 0, ""},
};

// Equal floats, or both NaN. Without the NaN case, the "float nan" row could never pass.
bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Takes the value by const reference, so every getter checked here must be callable on a const
// value. Each out-parameter is preloaded with a sentinel, so both a missing write and a wrong
// write show up.
void CheckRow(const Row& row, const CZAMValue& v) {
  EXPECT_EQ(v.GetValueType(), row.type);
  EXPECT_EQ(v.GetState(), row.state);

  // The long and int forms must agree on both the code and the written number.
  long l = kUntouched;
  EXPECT_EQ(v.GetInteger(l), row.intCode);
  EXPECT_EQ(l, row.intOut);
  // The int is preloaded with the same sentinel, so the kUntouched rows hold for both forms.
  int i = static_cast<int>(kUntouched);
  EXPECT_EQ(v.GetInteger(i), row.intCode);
  EXPECT_EQ(i, row.intOut);
  // The plain form reads -1 only when nothing was written.
  EXPECT_EQ(v.GetInteger(), row.intOut == kUntouched ? -1 : row.intOut);

  // The no-argument GetFloat returns -1.0f whenever the conversion fails. For example, token "12"
  // has floatCode E21, so GetFloat() gives -1.0f.
  float f = kUntouchedF;
  EXPECT_EQ(v.GetFloat(f), row.floatCode);
  EXPECT_TRUE(SameFloat(f, row.floatOut)) << f;
  EXPECT_TRUE(SameFloat(v.GetFloat(), row.floatCode == OK ? row.floatOut : -1.0f));

  // Preloaded with "stale". The invalid rows expect "" together with E2, so GetString clears the
  // output even when it fails.
  CCString text("stale");
  EXPECT_EQ(v.GetString(text), row.textCode);
  EXPECT_STREQ(text, row.text);

  // Preloaded true. The float rows expect false with E22, so IsTrue writes false even when the
  // value cannot be tested.
  bool truth = true;
  EXPECT_EQ(v.IsTrue(truth), row.truthCode);
  EXPECT_EQ(truth, row.truth);
  bool flag = true;
  EXPECT_EQ(v.GetBoolean(flag), row.truthCode);
  // The plain GetBoolean is true only for a successful, true conversion. An E22 or E2 row reads
  // false.
  EXPECT_EQ(v.GetBoolean(), row.truthCode == OK && row.truth);

  // Preloaded -99 so a length written on success is visible. The failed-SetBinary row answers this
  // query with OK and length 0, although the full GetBinary refuses it with E2.
  int length = -99;
  EXPECT_EQ(v.GetBinary(nullptr, 0, length), row.sizeCode);
  if (row.sizeCode == OK) {
    EXPECT_EQ(length, row.sizeLength);
  }

  // Fill with 0xAA so that bytes the getter zeroes or writes differ from bytes it never touched.
  unsigned char buf[kBuf];
  std::memset(buf, 0xAA, sizeof buf);
  length = -99;
  EXPECT_EQ(v.GetBinary(buf, kBuf, length), row.binCode);
  // Buffer content is checked on success and on not-convertible. For an E21 row with binLength 0
  // the length is not checked, because those rows write no length.
  if (row.binCode == OK || row.binCode == E21) {
    if (row.binCode == OK || row.binLength > 0) {
      EXPECT_EQ(length, row.binLength);
    }
    EXPECT_EQ(Hex(buf, row.binLength), row.binHex);
    // Bytes past the answer are zeroed, unless the value was invalid.
    for (int k = row.binLength; k < kBuf; ++k) EXPECT_EQ(buf[k], 0) << k;
  }
  // An invalid value must return before touching the buffer, so its first byte is still the fill.
  if (row.binCode == E2) {
    EXPECT_EQ(buf[0], 0xAA);  // nothing touched
  }
}

}  // namespace

// Only rows with a constructor run here. Rows made by Free, by a failed SetBinary or by the
// type-word setter are covered by the setter test.
TEST(ValueConversions, ConstructorByGetter) {
  for (const Row& row : kRows) {
    if (row.construct == nullptr) continue;
    SCOPED_TRACE(row.name);
    CZAMValue v = row.construct();
    CheckRow(row, v);
  }
}

// Each setter runs over a value holding a token text, and again over one holding a three-byte
// array. The result must read exactly as the row whatever storage the value held before.
TEST(ValueConversions, SetterByGetterReplacesOldText) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    CZAMValue v("previous text", ZAM_TYPE_TOKEN_STRING);
    row.set(v);
    CheckRow(row, v);
    // Built in place from a prvalue, so no Clone or copy runs before the setter.
    CZAMValue bytes = Bytes({9, 9, 9});
    row.set(bytes);
    CheckRow(row, bytes);
  }
}

// Clone onto a value that held a text, the copy constructor, and Get into an integer must all give
// the same answer.
TEST(ValueConversions, CloneAndCopyByGetter) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    CZAMValue source;
    row.set(source);
    CZAMValue target("previous text", ZAM_TYPE_STRING);
    ZAMResult r = target.Clone(source);
    CZAMValue copy(source);
    CZAMValue viaGet(3);
    // Get must report the same code as Clone did for the same source.
    ZAMResult g = source.Get(viaGet);
    EXPECT_EQ(g, r);
    // Only the freed and failed-SetBinary rows have a nonzero state.
    if (row.state != 0) {
      // An invalid source passes its state on; a copy construction fails.
      EXPECT_EQ(r, ZAM_ERR_INVALID_STATE);
      EXPECT_EQ(target.GetState(), row.state);
      EXPECT_EQ(copy.GetState(), 3);
    } else if (row.type >= 5 && row.type <= 8) {
      // Reserved types are not copied.
      EXPECT_EQ(r, ZAM_ERR_FAILURE);
      // A refused reserved source leaves the target as an invalid none, not with its old text.
      EXPECT_EQ(target.GetValueType(), ZAM_TYPE_NONE);
      EXPECT_EQ(target.GetState(), 5);
      EXPECT_EQ(copy.GetState(), 3);
    } else {
      EXPECT_EQ(r, ZAM_OK);
      // On success all three results read exactly like the row, including a byte array's length
      // and a NaN float.
      CheckRow(row, target);
      CheckRow(row, copy);
      CheckRow(row, viaGet);
    }
  }
}

// A move relocates a value: the new place reads exactly as the source did,
// whatever its type or state (an invalid or reserved value stays so), the
// source is left freed, and a move made while the library shuts down is not
// a new value, so it is not marked 61.
TEST(ValueConversions, MoveByGetter) {
  // Every row runs once normally and once with the shut-down flag set. The flag is set only around
  // the move construction and the move assignment, and it is cleared before the getters run, so
  // only the moves themselves see it.
  for (bool shuttingDown : {false, true}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.name) + (shuttingDown ? " (shutting down)" : ""));
      CZAMValue source;
      row.set(source);
      // The target held a text, so move assignment has to replace that text.
      CZAMValue target("previous text", ZAM_TYPE_STRING);
      CZAMValue other;
      row.set(other);
      zam::frame::g_shuttingDown = shuttingDown;
      CZAMValue moved(std::move(source));
      target = std::move(other);
      zam::frame::g_shuttingDown = false;
      CheckRow(row, moved);
      CheckRow(row, target);
      // Both moved-from values must be an invalid none, whichever move form left them.
      for (const CZAMValue* from : {&source, &other}) {
        EXPECT_EQ(from->GetValueType(), ZAM_TYPE_NONE);
        EXPECT_EQ(from->GetState(), ZAM_ERR_FAILURE);
      }
      // Moving a value onto itself keeps it.
      CZAMValue& alias = target;
      // Moving a value onto itself through a reference must leave the value readable as before.
      target = std::move(alias);
      CheckRow(row, target);
    }
  }
}

// SetString recognises two whole, case-sensitive texts: ZAM_UNDEF makes a none, and ZAM_EMPTY
// makes an empty string even when a token string was asked for. A non-text type is refused with
// ZAM_ERR_BAD_VALUE.
TEST(ValueSetters, SetStringSpecialTextsAndTypes) {
  struct Case {
    const char* text;
    ZAMValueType asked;
    ZAMResult code;
    ZAMValueType type;
    const char* readBack;
  };
  // The "ZAM_EMPTY " case with a trailing space shows that only the exact text matches.
  const Case cases[] = {
      {"ZAM_UNDEF", ZAM_TYPE_STRING, ZAM_OK, ZAM_TYPE_NONE, ""},
      {"ZAM_UNDEF", ZAM_TYPE_TOKEN_STRING, ZAM_OK, ZAM_TYPE_NONE, ""},
      {"ZAM_EMPTY", ZAM_TYPE_TOKEN_STRING, ZAM_OK, ZAM_TYPE_STRING, ""},
      {"ZAM_EMPTY", ZAM_TYPE_STRING, ZAM_OK, ZAM_TYPE_STRING, ""},
      {"zam_undef", ZAM_TYPE_STRING, ZAM_OK, ZAM_TYPE_STRING, "zam_undef"},  // case-sensitive
      {"ZAM_EMPTY ", ZAM_TYPE_TOKEN_STRING, ZAM_OK, ZAM_TYPE_TOKEN_STRING, "ZAM_EMPTY "},
      {"$tok", ZAM_TYPE_TOKEN_STRING, ZAM_OK, ZAM_TYPE_TOKEN_STRING, "$tok"},
      {nullptr, ZAM_TYPE_TOKEN_STRING, ZAM_OK, ZAM_TYPE_TOKEN_STRING, ""},
      {"abc", ZAM_TYPE_INTEGER, ZAM_ERR_BAD_VALUE, ZAM_TYPE_NONE, ""},
      {"abc", ZAM_TYPE_BINARY, ZAM_ERR_BAD_VALUE, ZAM_TYPE_NONE, ""},
      {"abc", ZAM_TYPE_NONE, ZAM_ERR_BAD_VALUE, ZAM_TYPE_NONE, ""},
      {"abc", static_cast<ZAMValueType>(6), ZAM_ERR_BAD_VALUE, ZAM_TYPE_NONE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // Each case starts from a valid integer. A refused type still leaves a valid none, never the
    // old 42.
    CZAMValue v(42);
    EXPECT_EQ(v.SetString(c.text, c.asked), c.code);
    EXPECT_EQ(v.GetValueType(), c.type);
    EXPECT_EQ(v.GetState(), 0);  // even the refused type leaves a valid none
    CCString text;
    EXPECT_EQ(v.GetString(text), ZAM_OK);
    EXPECT_STREQ(text, c.readBack);
    // The constructor: a type that is not a text gives none without error.
    CZAMValue built(c.text, c.asked);
    EXPECT_EQ(built.GetValueType(), c.type);
    EXPECT_EQ(built.GetState(), 0);
  }
}

// SetBinary reads a length below 1 as the empty array, and refuses null data with a positive
// length.
TEST(ValueSetters, SetBinaryLengthsAndNullData) {
  const unsigned char b[] = {1, 2, 3};
  CZAMValue v;
  // The data pointer is ignored here: -4 gives a valid, empty byte array.
  EXPECT_EQ(v.SetBinary(b, -4), ZAM_OK);  // below 1: the empty array
  EXPECT_EQ(v.GetValueType(), ZAM_TYPE_BINARY);
  EXPECT_EQ(v.GetState(), 0);

  // The refusal leaves the value invalid, with state 5. Getters then fall back to -1, and
  // comparisons answer ZAM_ERR_INVALID_STATE.
  EXPECT_EQ(v.SetBinary(nullptr, 3), ZAM_ERR_NULL_DATA);
  EXPECT_EQ(v.GetState(), 5);
  EXPECT_EQ(v.GetInteger(), -1);
  bool flag = false;
  EXPECT_EQ(v.Equals(flag, CZAMValue(1)), ZAM_ERR_INVALID_STATE);

  // Every setter makes the value valid again.
  EXPECT_EQ(v.SetBinary(b, 3), ZAM_OK);
  EXPECT_EQ(v.GetState(), 0);
  // Three big-endian bytes 01 02 03 give 0x010203 = 66051.
  EXPECT_EQ(v.GetInteger(), 0x010203);
}

// Free leaves a none with state 5 and may be repeated. Any successful setter restores state 0.
TEST(ValueSetters, FreeInvalidatesUntilTheNextSetter) {
  CZAMValue v("text", ZAM_TYPE_STRING);
  EXPECT_EQ(v.Free(), ZAM_OK);
  EXPECT_EQ(v.GetValueType(), ZAM_TYPE_NONE);
  EXPECT_EQ(v.GetState(), 5);
  EXPECT_EQ(v.Free(), ZAM_OK);  // twice is harmless
  EXPECT_EQ(v.SetBoolean(true), ZAM_OK);
  EXPECT_EQ(v.GetState(), 0);
  EXPECT_TRUE(v.GetBoolean());
}

// The copy construction and the copy assignment are taken before `a` changes, so they must hold
// their own text and keep the token type.
TEST(ValueCopies, CopiesOwnTheirText) {
  CZAMValue a("alpha", ZAM_TYPE_TOKEN_STRING);
  CZAMValue b(a);
  CZAMValue c;
  c = a;
  a.SetString("beta", ZAM_TYPE_STRING);
  CCString text;
  for (CZAMValue* v : {&b, &c}) {
    EXPECT_EQ(v->GetValueType(), ZAM_TYPE_TOKEN_STRING);
    EXPECT_EQ(v->GetString(text), ZAM_OK);
    EXPECT_STREQ(text, "alpha");
  }
}

// A value cloned into again and again (a reused binding, an evaluator's
// temporary) may keep its text buffer; what it reads back is always the
// source, whatever it held before.
TEST(ValueCopies, CloneIntoAValueThatHeldATextIsExact) {
  // The cases are not const: each source is changed after the clone to show the target does not
  // share its buffer.
  struct Case {
    CZAMValue before;
    CZAMValue source;
    const char* text;
    ZAMValueType type;
  };
  const unsigned char bytes[2] = {0xAB, 0x01};
  // The cases cover a shorter text, an equal-length text, a longer text, empty and null texts, and
  // switches between text, bytes and integer. The target's old buffer size never shows in the
  // result.
  Case cases[] = {
      {CZAMValue("a much longer text", ZAM_TYPE_STRING), CZAMValue("short", ZAM_TYPE_TOKEN_STRING),
       "short", ZAM_TYPE_TOKEN_STRING},
      {CZAMValue("same", ZAM_TYPE_TOKEN_STRING), CZAMValue("four", ZAM_TYPE_STRING), "four",
       ZAM_TYPE_STRING},
      {CZAMValue("tiny", ZAM_TYPE_STRING), CZAMValue("grows past the old buffer", ZAM_TYPE_STRING),
       "grows past the old buffer", ZAM_TYPE_STRING},
      {CZAMValue("text", ZAM_TYPE_STRING), CZAMValue("", ZAM_TYPE_STRING), "", ZAM_TYPE_STRING},
      {CZAMValue("text", ZAM_TYPE_STRING), CZAMValue(nullptr, ZAM_TYPE_STRING), "",
       ZAM_TYPE_STRING},
      {CZAMValue("a text of some length", ZAM_TYPE_STRING), CZAMValue(bytes, 2), "AB01",
       ZAM_TYPE_BINARY},
      {CZAMValue(bytes, 2), CZAMValue("xy", ZAM_TYPE_STRING), "xy", ZAM_TYPE_STRING},
      {CZAMValue("a text of some length", ZAM_TYPE_STRING), CZAMValue(12L), "12",
       ZAM_TYPE_INTEGER},
  };
  for (Case& c : cases) {
    // A byte-array source reads back as hexadecimal, for example {0xAB, 0x01} as "AB01".
    ASSERT_EQ(c.before.Clone(c.source), ZAM_OK) << c.text;
    EXPECT_EQ(c.before.GetValueType(), c.type) << c.text;
    EXPECT_EQ(c.before.GetState(), 0) << c.text;
    CCString text;
    EXPECT_EQ(c.before.GetString(text), ZAM_OK);
    EXPECT_STREQ(text, c.text);
    // The two stay independent.
    c.source.SetString("changed", ZAM_TYPE_STRING);
    c.before.GetString(text);
    EXPECT_STREQ(text, c.text);
  }
}

// Self copy-assignment and self Clone both keep the text. The byte case checks that a six-byte
// array survives a self Clone too.
TEST(ValueCopies, SelfAssignmentKeepsTheValue) {
  CZAMValue s("keep me", ZAM_TYPE_STRING);
  CZAMValue& alias = s;
  s = alias;
  EXPECT_EQ(s.Clone(s), ZAM_OK);
  CCString text;
  EXPECT_EQ(s.GetString(text), ZAM_OK);
  EXPECT_STREQ(text, "keep me");
  // Six bytes read back as twelve hexadecimal digits.
  CZAMValue b = Bytes({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(b.Clone(b), ZAM_OK);
  EXPECT_EQ(b.GetString(text), ZAM_OK);
  EXPECT_STREQ(text, "010203040506");
}

// A value constructed while the flag is set gets state ZAM_ERR_SHUTTING_DOWN, whichever
// constructor made it. This includes a copy of a source made before the flag was set.
TEST(ValueLifecycle, ConstructedWhileShuttingDown) {
  zam::frame::g_shuttingDown = true;
  CZAMValue i(5);
  CZAMValue s("x", ZAM_TYPE_STRING);
  CZAMValue none;
  CZAMValue valid(7);
  zam::frame::g_shuttingDown = false;
  CZAMValue source(9);
  zam::frame::g_shuttingDown = true;
  CZAMValue copy(source);
  zam::frame::g_shuttingDown = false;

  // Each of these reads -1 from GetInteger, because the invalid state blocks the conversion.
  for (CZAMValue* v : {&i, &s, &none, &copy}) {
    EXPECT_EQ(v->GetState(), ZAM_ERR_SHUTTING_DOWN);
    EXPECT_EQ(v->GetInteger(), -1);
  }
  // The type is still set, so only the state marks the value invalid.
  EXPECT_EQ(i.GetValueType(), ZAM_TYPE_INTEGER);  // the setter did run
  // Cloning from such a value passes 61 on.
  EXPECT_EQ(valid.Clone(i), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(valid.GetState(), ZAM_ERR_SHUTTING_DOWN);
  // A successful setter makes it valid.
  EXPECT_EQ(i.SetInteger(6), ZAM_OK);
  EXPECT_EQ(i.GetInteger(), 6);
}

// Each construction counts as one instance, including copies and move constructions. Leaving the
// scope brings the count back to where it started.
TEST(ValueLifecycle, ValuesAreCounted) {
  uint32_t before = zam::frame::InstanceCount();
  {
    CZAMValue a(1);
    CZAMValue b(a);
    EXPECT_EQ(zam::frame::InstanceCount(), before + 2);
    // A move adds an instance, so the count is three, not two.
    CZAMValue c(std::move(a));  // a moved-from value is still an instance
    EXPECT_EQ(zam::frame::InstanceCount(), before + 3);
  }
  EXPECT_EQ(zam::frame::InstanceCount(), before);
}

// An upper bound on the object size. Lists hold these by value, so growth in the class shows up
// here.
TEST(ValueLifecycle, ObjectStaysSmall) {
  // vtable pointer, state, type, 32-bit payload, data pointer.
  EXPECT_LE(sizeof(CZAMValue), 32u);
}

// GetString into a buffer needs room for the terminator, so five characters need size 6. The
// length of the text is written even when the buffer is too small or null.
TEST(ValueGetters, GetStringIntoBuffer) {
  struct Case {
    const char* name;
    CZAMValue (*make)();
    bool nullBuffer;
    int size;
    ZAMResult code;
    int length;
    const char* copied;  // null: the buffer is not checked
  };
  const Case cases[] = {
      {"5 chars, size 5", [] { return Str("abcde"); }, false, 5, ZAM_ERR_NO_MEMORY, 5, nullptr},
      {"5 chars, size 6", [] { return Str("abcde"); }, false, 6, ZAM_OK, 5, "abcde"},
      {"5 chars, size 0", [] { return Str("abcde"); }, false, 0, ZAM_ERR_NO_MEMORY, 5, nullptr},
      {"5 chars, size -1", [] { return Str("abcde"); }, false, -1, ZAM_ERR_NO_MEMORY, 5, nullptr},
      {"null buffer", [] { return Str("abcde"); }, true, 6, ZAM_ERR_OPERATION_FAILED, 5, nullptr},
      {"int", [] { return CZAMValue(-12); }, false, 4, ZAM_OK, 3, "-12"},
      {"empty text, size 1", [] { return Str(""); }, false, 1, ZAM_OK, 0, ""},
      {"float, 8 characters need 9 bytes", [] { return CZAMValue(1.5f); }, false, 8, ZAM_ERR_NO_MEMORY, 8, nullptr},
      {"float fits", [] { return CZAMValue(1.5f); }, false, 9, ZAM_OK, 8, "1.500000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZAMValue v = c.make();
    char buffer[16];
    std::memset(buffer, 'Z', sizeof buffer);
    int length = -1;
    ZAMResult r = v.GetString(c.nullBuffer ? nullptr : buffer, c.size, length);
    EXPECT_EQ(r, c.code);
    EXPECT_EQ(length, c.length);
    if (c.copied) {
      EXPECT_STREQ(buffer, c.copied);
    }
    // The form without a length must return the same code as the full form.
    EXPECT_EQ(v.GetString(c.nullBuffer ? nullptr : buffer, c.size), r);
  }
  // Invalid and reserved values: the length is not written.
  CZAMValue freed;
  zamtest::MakeFreed(freed);
  CZAMValue reserved;
  zamtest::MakeReserved(reserved);
  char buffer[8];
  int length = -1;
  EXPECT_EQ(freed.GetString(buffer, 8, length), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(reserved.GetString(buffer, 8, length), ZAM_ERR_FAILURE);
  EXPECT_EQ(length, -1);
}

// When the buffer is too small, GetBinary reports the length it needs and zeroes only the bytes
// the caller offered. A size of zero or below zeroes nothing.
TEST(ValueGetters, GetBinaryTooSmallGivesTheRequiredLength) {
  struct Case {
    const char* name;
    CZAMValue (*make)();
    int size;
    int length;
  };
  const Case cases[] = {
      {"int, 3 bytes", [] { return CZAMValue(1); }, 3, 4},
      {"int, 0 bytes", [] { return CZAMValue(1); }, 0, 4},
      {"int, negative size", [] { return CZAMValue(1); }, -5, 4},
      {"hex text of 2 bytes, 1 byte", [] { return Str("0A0B"); }, 1, 2},
      {"3 bytes, 2 bytes", [] { return Bytes({1, 2, 3}); }, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZAMValue v = c.make();
    unsigned char buf[kBuf];
    std::memset(buf, 0xAA, sizeof buf);
    int length = -1;
    // Every case fails the same way; only the reported length varies.
    EXPECT_EQ(v.GetBinary(buf, c.size, length), ZAM_ERR_NO_MEMORY);
    EXPECT_EQ(length, c.length);
    // The part of the buffer the caller offered is zeroed, nothing past it.
    for (int k = 0; k < kBuf; ++k) EXPECT_EQ(buf[k], k < c.size ? 0 : 0xAA) << k;
  }
  // Exactly the integer's four bytes, most significant first.
  CZAMValue one(1);
  // Preloaded with 9s, so every one of the four bytes must be overwritten.
  unsigned char four[4] = {9, 9, 9, 9};
  int length = 0;
  EXPECT_EQ(one.GetBinary(four, 4, length), ZAM_OK);
  EXPECT_EQ(Hex(four, 4), "00000001");
  EXPECT_EQ(length, 4);
  // The empty array fits any buffer.
  CZAMValue empty(static_cast<const unsigned char*>(nullptr), 0);
  // A size of 0 is enough for the empty array, and the shorter form agrees.
  EXPECT_EQ(empty.GetBinary(four, 0, length), ZAM_OK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(empty.GetBinary(four, 0), ZAM_OK);
}

// DigitsToInteger accepts decimal digits only: no sign, no spaces, no dot. Empty and null input
// give 0 with OK. A failure writes 0. An overflowing run of digits clamps to int32 max, but a
// trailing non-digit still fails.
TEST(ValueConversionsPrivate, StrToLongDigitsOnly) {
  struct Case { const char* text; ZAMResult code; int out; };
  const Case cases[] = {
      {"-5", ZAM_ERR_NOT_NUMERIC, 0},   {"", ZAM_OK, 0},
      {nullptr, ZAM_OK, 0},             {"007", ZAM_OK, 7},
      {" 1", ZAM_ERR_NOT_NUMERIC, 0},   {"1 ", ZAM_ERR_NOT_NUMERIC, 0},
      {"+1", ZAM_ERR_NOT_NUMERIC, 0},   {"2.5", ZAM_ERR_NOT_NUMERIC, 0},
      {"12a", ZAM_ERR_NOT_NUMERIC, 0},  {"2147483647", ZAM_OK, 2147483647},
      {"99999999999", ZAM_OK, 2147483647},  // clamped
      {"99999999999x", ZAM_ERR_NOT_NUMERIC, 0},
  };
  for (const Case& c : cases) {
    // Preloaded 99 shows that 0 is written on failure as well as on success.
    int out = 99;
    EXPECT_EQ(CZAMValueTestPeer::StrToLong(c.text, &out), c.code) << (c.text ? c.text : "(null)");
    EXPECT_EQ(out, c.out) << (c.text ? c.text : "(null)");
  }
}

// TextToFloat always returns OK. Leading spaces, an exponent and trailing junk are accepted: "
// -1.25e1x" reads -12.5. Text that is not numeric gives 0. Out-of-range magnitudes give signed
// infinity.
TEST(ValueConversionsPrivate, StrToDoubleNeverFails) {
  struct Case { const char* text; float out; };
  const Case cases[] = {{"2.5", 2.5f}, {"abc", 0.0f}, {"", 0.0f}, {nullptr, 0.0f},
                        {" -1.25e1x", -12.5f}, {"1e300", std::numeric_limits<float>::infinity()},
                        {"-1e300", -std::numeric_limits<float>::infinity()}};
  for (const Case& c : cases) {
    float out = 99.0f;
    EXPECT_EQ(CZAMValueTestPeer::StrToDouble(c.text, &out), ZAM_OK);
    EXPECT_EQ(out, c.out) << (c.text ? c.text : "(null)");
  }
}

// BytesToInteger reads one to four bytes most significant first, with four bytes read as a 32-bit
// two's complement number. Zero or more than four bytes give ZAM_ERR_BINARY_LENGTH and write 0.
TEST(ValueConversionsPrivate, BinToLongBigEndianOneToFourBytes) {
  struct Case { std::initializer_list<unsigned char> bytes; ZAMResult code; int out; };
  const Case cases[] = {
      {{0x01, 0x02}, ZAM_OK, 258},
      {{0xFF}, ZAM_OK, 255},
      {{0xFF, 0xFF, 0xFF, 0xFE}, ZAM_OK, -2},
      {{0x80, 0x00, 0x00, 0x00}, ZAM_OK, std::numeric_limits<int32_t>::min()},
      {{0x00, 0x00, 0x05}, ZAM_OK, 5},
      {{1, 2, 3, 4, 5}, ZAM_ERR_BINARY_LENGTH, 0},
      {{}, ZAM_ERR_BINARY_LENGTH, 0},
  };
  for (const Case& c : cases) {
    int out = 99;
    long lout = 99;
    // The int and long overloads must agree on both the code and the number.
    EXPECT_EQ(CZAMValueTestPeer::BinToLong(c.bytes.begin(), static_cast<unsigned>(c.bytes.size()), &out),
              c.code);
    EXPECT_EQ(CZAMValueTestPeer::BinToLong(c.bytes.begin(), static_cast<unsigned>(c.bytes.size()), &lout),
              c.code);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(lout, c.out);  // the long form sign-extends
  }
}

// CZAMValue, the one typed value of the library: every answer of an object,
// every argument and result of an access function, every element of a value
// list and every value stored in the database is a CZAMValue.
//
// A value holds nothing (ZAM_TYPE_NONE), a 32-bit integer, a boolean, a text
// (ZAM_TYPE_STRING or ZAM_TYPE_TOKEN_STRING), a byte array or a float, and
// converts between them on request. The conversions are deliberately not
// symmetric: GetInteger of a text uses CCString::ToLong(10) (lenient: "12ab"
// reads as 12), while the comparisons read a text as an integer only when it
// holds nothing but the digits 0 to 9. In a comparison the value the operation
// is called on (the left operand) decides which conversions are tried.
//
// Validity: state 0 is valid. Free (also run by the destructor and first by
// every setter) leaves state 5 until the next successful setter; a failed
// SetString/SetBinary leaves the value invalid; a value built while the
// library shuts down starts with state 61. Every getter and comparison on an
// invalid value returns ZAM_ERR_INVALID_STATE (2), except GetValueType and the
// size query of GetBinary (null buffer).
//
// Integers are 32-bit: the `long` overloads take the low 32 bits of their
// argument on the way in and sign-extend on the way out.
//
// Threads: a value is not locked. One thread uses it at a time; value lists
// lock around their elements. Nothing throws.
#pragma once

#include <cstdint>
#include <memory>

#include "zam/ccstring.h"
#include "zam/counter.h"
#include "zam/export.h"
#include "zam/result.h"
#include "zam/state.h"

class DArchive;

class ZAM_EXPORT CZAMValue : public CZAMCounter {
 public:
  // Construction never fails; it leaves a state. Each constructor first makes
  // a none value and then runs the matching setter.
  CZAMValue();
  CZAMValue(long value);                  // NOLINT: integer (low 32 bits)
  CZAMValue(int value);                   // NOLINT: integer
  CZAMValue(float value);                 // NOLINT: float
  CZAMValue(bool value);                  // NOLINT: boolean
  // SetString(text, type) when type is a string type; any other type gives a
  // none value and no error.
  CZAMValue(const char* text, ZAMValueType type);
  CZAMValue(const unsigned char* data, int length);  // SetBinary
  // Clone; a failed clone leaves state 3.
  CZAMValue(const CZAMValue& source);
  // Clone; assigning a value to itself changes nothing.
  CZAMValue& operator=(const CZAMValue& source);
  // Moving relocates a value that exists already: the new place takes the
  // source's type, payload and state as they stand (a move made while the
  // library shuts down is not a new value and is not marked 61), and the
  // source is left freed (none, state 5). No text or bytes are copied.
  CZAMValue(CZAMValue&& source) noexcept;
  CZAMValue& operator=(CZAMValue&& source) noexcept;
  ~CZAMValue() override;

  // Validity.
  int32_t GetState() const { return state_.GetState(); }
  bool isValidState() const { return state_.isValidState(); }

  // ---- Setters: each first releases what the value held. ----------------
  // Releases text or bytes; type none, state 5. Returns 0.
  ZAMResult Free();
  ZAMResult SetNone();
  ZAMResult SetInteger(long value);  // stores the low 32 bits
  ZAMResult SetFloat(float value);
  ZAMResult SetBoolean(bool value);
  // type must be ZAM_TYPE_STRING or ZAM_TYPE_TOKEN_STRING, else none and 17.
  // "ZAM_UNDEF" makes a none value; "ZAM_EMPTY" makes the empty string of
  // type ZAM_TYPE_STRING whatever type was asked; a null text is kept as a
  // null text (it reads back as ""). No memory: 5, value invalid.
  ZAMResult SetString(const char* text, ZAMValueType type);
  // length < 1: empty array, 0. data null with a positive length: 18 and the
  // value is left invalid. No memory: none, state 5, 5.
  ZAMResult SetBinary(const unsigned char* data, int length);
  // Copies type and payload. An invalid source passes its state on and gives
  // 2; any other failure leaves none with state 5. Cloning a value into
  // itself changes nothing and returns 0.
  ZAMResult Clone(const CZAMValue& source);

  // ---- Getters ------------------------------------------------------------
  // The type, without a validity check.
  ZAMValueType GetValueType() const { return type_; }
  // Copies this value into target (target.Clone(*this)).
  ZAMResult Get(CZAMValue& target) const;

  // integer: itself; string (type 3 only): CCString::ToLong(10), a null text
  // reads as 0; byte array: 1 to 4 bytes big-endian, else 21 and out = 0;
  // float: truncated toward zero (a value beyond the 32-bit range is clamped
  // to it; not-a-number gives 21 with out untouched). Other types: 21, out
  // untouched.
  ZAMResult GetInteger(long& out) const;
  ZAMResult GetInteger(int& out) const;
  // The integer, or -1 when the conversion failed before writing anything.
  long GetInteger() const;

  // integer: converted; string (type 3 only): CCString::ToDouble, a null text
  // reads as 0.0; float: itself. Other types: 21.
  ZAMResult GetFloat(float& out) const;
  // The float, or -1.0 on failure.
  float GetFloat() const;

  // 2 on an invalid value, otherwise exactly IsTrue.
  ZAMResult GetBoolean(bool& out) const;
  // The truth, false on any failure.
  bool GetBoolean() const;

  // Text form: none ""; integer decimal; boolean "ZAM_TRUE"/"ZAM_FALSE";
  // text as held ("" for null); float "%f"; byte array two upper-case
  // hexadecimal digits per byte, "00" for an empty array. text is set to ""
  // first; 2 when invalid.
  ZAMResult GetString(CCString& text) const;
  // As above into buffer. size must exceed the text length (room for the
  // NUL), else 12 with length = the required text length. A null buffer: 4.
  ZAMResult GetString(char* buffer, int size, int& length) const;
  ZAMResult GetString(char* buffer, int size) const;

  // Size query with a null buffer (no validity check): integer 4, string
  // (type 3) half its text length, byte array its length, other types 21.
  // Otherwise the first size bytes of buffer are zeroed and: integer four
  // bytes big-endian; string (type 3) hexadecimal digit pairs decoded (21 if
  // a digit is not hexadecimal); byte array copied. A buffer smaller than
  // needed gives 12 with length = the required size. Other types: 21.
  ZAMResult GetBinary(unsigned char* buffer, int size, int& length) const;
  ZAMResult GetBinary(unsigned char* buffer, int size) const;

  // ---- Comparisons and truth ----------------------------------------------
  // The value called on is the left operand and decides the conversions.
  // 0: result holds the answer; 2: this value is invalid (result untouched);
  // 22: the pair does not compare or an operand does not convert (result
  // carries no answer). Only this value's validity is checked.
  ZAMResult Equals(bool& result, const CZAMValue& other) const;
  ZAMResult IsGreaterThan(bool& result, const CZAMValue& other) const;    // this > other
  ZAMResult IsGreaterThanEq(bool& result, const CZAMValue& other) const;  // this >= other
  ZAMResult IsLessThan(bool& result, const CZAMValue& other) const;       // this < other
  ZAMResult IsLessThanEq(bool& result, const CZAMValue& other) const;     // this <= other
  // none false; integer non-zero; boolean itself; text present, not empty and
  // not "ZAM_FALSE" (any case); byte array any non-zero byte. Float and
  // reserved types: 22. result is set to false first.
  ZAMResult IsTrue(bool& result) const;

 protected:
  // The record form in the database files; returns 1 or 0. Used by value
  // lists, bindings and the database.
  int Serialize(DArchive& archive, bool unicode);
  // Sets the type word of value as it stands and leaves it valid with no
  // payload. The reserved types 5 to 8 come into being only this way: no
  // setter and no record makes one, and every operation must refuse them.
  static void SetTypeWord(CZAMValue& value, int type);

 private:
  friend class CZAMValueList;
  friend class CZAMBinding;
  friend class CZAMDatabase;

  // Copies a text of known length (no "ZAM_UNDEF"/"ZAM_EMPTY" handling).
  ZAMResult AssignText(const char* text, int32_t length, ZAMValueType type);
  // order: one of the comparison operators, numbered in compare.cpp.
  ZAMResult Ordering(bool& result, const CZAMValue& other, int order) const;
  ZAMResult BinaryEquals(bool& result, const CZAMValue& other) const;

  // Text of a string value; null when none is held.
  const char* Text() const { return data_.get(); }
  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(data_.get());
  }

  CState state_;
  ZAMValueType type_ = ZAM_TYPE_NONE;
  // Read according to type_: integer, float, boolean (0 or 1), or the length
  // of the text (without its NUL) or of the byte array.
  union {
    int32_t int_ = 0;
    float float_;
    uint8_t bool_;
    int32_t length_;
  };
  // Owned text (types 3, 4; NUL-terminated) or bytes (type 9); null for every
  // other type, for a null text and for an empty array.
  std::unique_ptr<char[]> data_;
};

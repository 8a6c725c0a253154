// CZAMValue comparisons and truth.
//
// The value the operation is called on is the left operand and decides which
// conversions are tried:
//
//   left \ other  integer        string         byte array     float      none/bool/reserved
//   integer       integers       other digits   other bytes    numeric    22
//   string        left digits    strcmp         22             left float 22
//   byte array    left bytes     22             22 (== below)  22         22
//   float         numeric        other float    22             floats     22
//
// "digits" is DigitsToInteger (only 0-9; anything else is 22), "bytes" is
// BytesToInteger (1 to 4 bytes big-endian; else 22), "float" is TextToFloat
// (never fails). A token string compares like a string. A none, boolean or
// reserved left operand makes every ordering false with result 0. Equals
// follows the same table, except that a boolean on the left equals any value
// of the same truth, and two byte arrays compare by their bytes first.
//
// A null text compares as the empty text, the same text it reads as.
#include <cstring>

#include "value/conversions.h"
#include "zam/value.h"

namespace {

enum Order : int { kEqual, kGreater, kGreaterEq, kLess, kLessEq };

template <typename T>
bool Apply(int order, T left, T right) {
  switch (order) {
    case kEqual: return left == right;
    case kGreater: return left > right;
    case kGreaterEq: return left >= right;
    case kLess: return left < right;
    case kLessEq: return left <= right;
  }
  return false;
}

// "ZAM_FALSE" without regard to ASCII case.
bool IsFalseText(const char* text, int32_t length) {
  static constexpr char kFalse[] = "ZAM_FALSE";
  if (length != static_cast<int32_t>(sizeof kFalse - 1)) return false;
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kFalse[i]) return false;
  }
  return true;
}

const char* OrEmpty(const char* text) { return text == nullptr ? "" : text; }

// strcmp's sign for two texts of known length (a null text is empty). The
// texts hold no NUL, so comparing the common prefix and then the lengths
// gives strcmp's order; equality needs no scan when the lengths differ.
int TextOrder(const char* a, int32_t la, const char* b, int32_t lb, bool equalityOnly) {
  if (equalityOnly && la != lb) return la < lb ? -1 : 1;
  int32_t common = la < lb ? la : lb;
  int c = common > 0 ? std::memcmp(a, b, static_cast<size_t>(common)) : 0;
  if (c != 0) return c;
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

}  // namespace

// Applies order to (this, other) by the table above. An integer against a
// float compares in double, which holds both exactly.
ZAMResult CZAMValue::Ordering(bool& result, const CZAMValue& other, int order) const {
  if (!isValidState()) return ZAM_ERR_INVALID_STATE;
  const ZAMValueType right = other.type_;
  int number = 0;
  float real = 0.0f;

  switch (type_) {
    case ZAM_TYPE_INTEGER:
      switch (right) {
        case ZAM_TYPE_INTEGER:
          result = Apply(order, int_, other.int_);
          return ZAM_OK;
        case ZAM_TYPE_STRING:
        case ZAM_TYPE_TOKEN_STRING:
          if (zam::value::DigitsToInteger(other.Text(), &number) != ZAM_OK) return ZAM_ERR_NOT_COMPARABLE;
          result = Apply(order, int_, number);
          return ZAM_OK;
        case ZAM_TYPE_BINARY:
          if (zam::value::BytesToInteger(other.Bytes(), static_cast<unsigned int>(other.length_), &number) !=
              ZAM_OK) {
            return ZAM_ERR_NOT_COMPARABLE;
          }
          result = Apply(order, int_, number);
          return ZAM_OK;
        case ZAM_TYPE_FLOAT:
          result = Apply(order, static_cast<double>(int_), static_cast<double>(other.float_));
          return ZAM_OK;
        default:
          return ZAM_ERR_NOT_COMPARABLE;
      }

    case ZAM_TYPE_STRING:
    case ZAM_TYPE_TOKEN_STRING:
      switch (right) {
        case ZAM_TYPE_INTEGER:
          if (zam::value::DigitsToInteger(Text(), &number) != ZAM_OK) return ZAM_ERR_NOT_COMPARABLE;
          result = Apply(order, number, other.int_);
          return ZAM_OK;
        case ZAM_TYPE_STRING:
        case ZAM_TYPE_TOKEN_STRING:
          result = Apply(order,
                         TextOrder(Text(), length_, other.Text(), other.length_,
                                   order == kEqual),
                         0);
          return ZAM_OK;
        case ZAM_TYPE_FLOAT:
          zam::value::TextToFloat(OrEmpty(Text()), &real);
          result = Apply(order, real, other.float_);
          return ZAM_OK;
        default:
          return ZAM_ERR_NOT_COMPARABLE;
      }

    case ZAM_TYPE_BINARY:
      if (right != ZAM_TYPE_INTEGER) return ZAM_ERR_NOT_COMPARABLE;
      if (zam::value::BytesToInteger(Bytes(), static_cast<unsigned int>(length_), &number) != ZAM_OK) {
        return ZAM_ERR_NOT_COMPARABLE;
      }
      result = Apply(order, number, other.int_);
      return ZAM_OK;

    case ZAM_TYPE_FLOAT:
      switch (right) {
        case ZAM_TYPE_INTEGER:
          result = Apply(order, static_cast<double>(float_), static_cast<double>(other.int_));
          return ZAM_OK;
        case ZAM_TYPE_STRING:
        case ZAM_TYPE_TOKEN_STRING:
          zam::value::TextToFloat(OrEmpty(other.Text()), &real);
          result = Apply(order, float_, real);
          return ZAM_OK;
        case ZAM_TYPE_FLOAT:
          result = Apply(order, float_, other.float_);
          return ZAM_OK;
        default:
          return ZAM_ERR_NOT_COMPARABLE;
      }

    default:
      // none, boolean, reserved: nothing orders against them.
      result = false;
      return ZAM_OK;
  }
}

// Two byte arrays: an empty left equals only an empty right; equal lengths
// compare byte by byte; otherwise both are read as integers (so 00 05 equals
// 00 00 05), where a left that does not read is 22 and a right that does not
// read is simply not equal.
ZAMResult CZAMValue::BinaryEquals(bool& result, const CZAMValue& other) const {
  result = false;
  if (length_ == 0) {
    result = other.length_ == 0;
    return ZAM_OK;
  }
  if (length_ == other.length_) {
    result = std::memcmp(Bytes(), other.Bytes(), static_cast<size_t>(length_)) == 0;
    return ZAM_OK;
  }
  int left = 0;
  int right = 0;
  if (zam::value::BytesToInteger(Bytes(), static_cast<unsigned int>(length_), &left) != ZAM_OK) {
    return ZAM_ERR_NOT_COMPARABLE;
  }
  if (zam::value::BytesToInteger(other.Bytes(), static_cast<unsigned int>(other.length_), &right) != ZAM_OK) {
    return ZAM_OK;
  }
  result = left == right;
  return ZAM_OK;
}

ZAMResult CZAMValue::Equals(bool& result, const CZAMValue& other) const {
  if (!isValidState()) return ZAM_ERR_INVALID_STATE;
  switch (type_) {
    case ZAM_TYPE_BOOLEAN:
      // The other's truth; false when it has none (invalid, float, reserved).
      result = (bool_ != 0) == other.GetBoolean();
      return ZAM_OK;
    case ZAM_TYPE_BINARY:
      if (other.type_ == ZAM_TYPE_BINARY) return BinaryEquals(result, other);
      return Ordering(result, other, kEqual);
    case ZAM_TYPE_INTEGER:
    case ZAM_TYPE_STRING:
    case ZAM_TYPE_TOKEN_STRING:
    case ZAM_TYPE_FLOAT:
      return Ordering(result, other, kEqual);
    default:
      // none and reserved types equal nothing, not even each other.
      result = false;
      return ZAM_OK;
  }
}

ZAMResult CZAMValue::IsGreaterThan(bool& result, const CZAMValue& other) const {
  return Ordering(result, other, kGreater);
}

ZAMResult CZAMValue::IsGreaterThanEq(bool& result, const CZAMValue& other) const {
  return Ordering(result, other, kGreaterEq);
}

ZAMResult CZAMValue::IsLessThan(bool& result, const CZAMValue& other) const {
  return Ordering(result, other, kLess);
}

ZAMResult CZAMValue::IsLessThanEq(bool& result, const CZAMValue& other) const {
  return Ordering(result, other, kLessEq);
}

ZAMResult CZAMValue::IsTrue(bool& result) const {
  result = false;
  if (!isValidState()) return ZAM_ERR_INVALID_STATE;
  switch (type_) {
    case ZAM_TYPE_NONE:
      return ZAM_OK;
    case ZAM_TYPE_INTEGER:
      result = int_ != 0;
      return ZAM_OK;
    case ZAM_TYPE_BOOLEAN:
      result = bool_ != 0;
      return ZAM_OK;
    case ZAM_TYPE_STRING:
    case ZAM_TYPE_TOKEN_STRING:
      result = Text() != nullptr && length_ > 0 && !IsFalseText(Text(), length_);
      return ZAM_OK;
    case ZAM_TYPE_BINARY:
      for (int32_t i = 0; i < length_; ++i) {
        if (Bytes()[i] != 0) {
          result = true;
          break;
        }
      }
      return ZAM_OK;
    default:
      return ZAM_ERR_NOT_COMPARABLE;
  }
}

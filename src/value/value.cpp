// CZAMValue: construction, setters, getters and the conversions between
// types. The comparisons and the truth of a value live in compare.cpp.
#include "zam/value.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "frame/globals.h"
#include "frame/platform/common/util.h"
#include "value/conversions.h"

namespace {

constexpr char kUndefText[] = "ZAM_UNDEF";
constexpr char kEmptyText[] = "ZAM_EMPTY";
// State of a value whose copy construction failed.
constexpr int32_t kStateCopyFailed = 3;

bool IsTextType(ZAMValueType type) {
  return type == ZAM_TYPE_STRING || type == ZAM_TYPE_TOKEN_STRING;
}

// A buffer of n bytes, or null when the memory cannot be had.
std::unique_ptr<char[]> Allocate(size_t n) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[n]);
}

// Float to a 32-bit integer, truncated toward zero and clamped to the range;
// false for not-a-number.
bool TruncateToInt(float value, int32_t* out) {
  if (std::isnan(value)) return false;
  double d = std::trunc(static_cast<double>(value));
  if (d >= 2147483647.0) {
    *out = std::numeric_limits<int32_t>::max();
  } else if (d <= -2147483648.0) {
    *out = std::numeric_limits<int32_t>::min();
  } else {
    *out = static_cast<int32_t>(d);
  }
  return true;
}

// A double narrowed to float; beyond the float range it becomes an infinity.
float NarrowToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

// ---- Construction ---------------------------------------------------------

// Every constructor ends here: a value made while the library shuts down is
// invalid whatever its setter did.
#define ZAM_VALUE_CONSTRUCTED()                                           \
  do {                                                                    \
    if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN); \
  } while (0)

CZAMValue::CZAMValue() { ZAM_VALUE_CONSTRUCTED(); }

CZAMValue::CZAMValue(long value) {
  SetInteger(value);
  ZAM_VALUE_CONSTRUCTED();
}

CZAMValue::CZAMValue(int value) {
  SetInteger(value);
  ZAM_VALUE_CONSTRUCTED();
}

CZAMValue::CZAMValue(float value) {
  SetFloat(value);
  ZAM_VALUE_CONSTRUCTED();
}

CZAMValue::CZAMValue(bool value) {
  SetBoolean(value);
  ZAM_VALUE_CONSTRUCTED();
}

CZAMValue::CZAMValue(const char* text, ZAMValueType type) {
  if (IsTextType(type)) SetString(text, type);
  ZAM_VALUE_CONSTRUCTED();
}

CZAMValue::CZAMValue(const unsigned char* data, int length) {
  SetBinary(data, length);
  ZAM_VALUE_CONSTRUCTED();
}

CZAMValue::CZAMValue(const CZAMValue& source) : CZAMCounter(source) {
  if (Clone(source) != ZAM_OK) state_.SetState(kStateCopyFailed);
  ZAM_VALUE_CONSTRUCTED();
}

#undef ZAM_VALUE_CONSTRUCTED

// A relocation, not a new value: no shut-down mark.
CZAMValue::CZAMValue(CZAMValue&& source) noexcept : CZAMCounter(source) {
  *this = std::move(source);
}

CZAMValue& CZAMValue::operator=(const CZAMValue& source) {
  Clone(source);
  return *this;
}

CZAMValue& CZAMValue::operator=(CZAMValue&& source) noexcept {
  if (&source == this) return *this;
  state_ = source.state_;
  type_ = source.type_;
  std::memcpy(&int_, &source.int_, sizeof int_);
  data_ = std::move(source.data_);
  source.Free();
  return *this;
}

CZAMValue::~CZAMValue() { Free(); }

// ---- Setters --------------------------------------------------------------

ZAMResult CZAMValue::Free() {
  data_.reset();
  type_ = ZAM_TYPE_NONE;
  int_ = 0;
  state_.SetState(ZAM_ERR_FAILURE);
  return ZAM_OK;
}

ZAMResult CZAMValue::SetNone() {
  Free();
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

ZAMResult CZAMValue::SetInteger(long value) {
  Free();
  type_ = ZAM_TYPE_INTEGER;
  int_ = static_cast<int32_t>(value);
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

ZAMResult CZAMValue::SetFloat(float value) {
  Free();
  type_ = ZAM_TYPE_FLOAT;
  float_ = value;
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

ZAMResult CZAMValue::SetBoolean(bool value) {
  Free();
  type_ = ZAM_TYPE_BOOLEAN;
  bool_ = value ? 1 : 0;
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

ZAMResult CZAMValue::SetString(const char* text, ZAMValueType type) {
  Free();
  if (!IsTextType(type)) {
    SetNone();
    return ZAM_ERR_BAD_VALUE;
  }
  // Both marker texts start with 'Z': any other text is copied at once.
  if (text != nullptr && text[0] == 'Z') {
    if (std::strcmp(text, kUndefText) == 0) return SetNone();
    if (std::strcmp(text, kEmptyText) == 0) return AssignText("", 0, ZAM_TYPE_STRING);
  }
  size_t length = text == nullptr ? 0 : std::strlen(text);
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1)) {
    return ZAM_ERR_FAILURE;  // state stays 5 from Free
  }
  return AssignText(text, static_cast<int32_t>(length), type);
}

// The value is freed already. A null text stays null.
ZAMResult CZAMValue::AssignText(const char* text, int32_t length, ZAMValueType type) {
  if (text != nullptr) {
    std::unique_ptr<char[]> copy = Allocate(static_cast<size_t>(length) + 1);
    if (!copy) {
      Free();
      return ZAM_ERR_FAILURE;
    }
    std::memcpy(copy.get(), text, static_cast<size_t>(length));
    copy[static_cast<size_t>(length)] = 0;
    data_ = std::move(copy);
  }
  type_ = type;
  length_ = length;
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

ZAMResult CZAMValue::SetBinary(const unsigned char* data, int length) {
  Free();
  type_ = ZAM_TYPE_BINARY;
  length_ = 0;
  if (length < 1) {
    state_.SetState(ZAM_OK);
    return ZAM_OK;
  }
  if (data == nullptr) return ZAM_ERR_NULL_DATA;  // invalid: state 5 from Free
  std::unique_ptr<char[]> copy = Allocate(static_cast<size_t>(length));
  if (!copy) {
    Free();
    return ZAM_ERR_FAILURE;
  }
  std::memcpy(copy.get(), data, static_cast<size_t>(length));
  data_ = std::move(copy);
  length_ = length;
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

ZAMResult CZAMValue::Clone(const CZAMValue& source) {
  if (&source == this) return ZAM_OK;
  if (!source.isValidState()) {
    Free();
    state_.SetState(source.GetState());
    return ZAM_ERR_INVALID_STATE;
  }
  ZAMResult result = ZAM_OK;
  switch (source.type_) {
    case ZAM_TYPE_NONE:
    case ZAM_TYPE_INTEGER:
    case ZAM_TYPE_BOOLEAN:
    case ZAM_TYPE_FLOAT:
      // The payload word is copied as it stands, whichever scalar it holds.
      data_.reset();
      type_ = source.type_;
      std::memcpy(&int_, &source.int_, sizeof int_);
      state_.SetState(ZAM_OK);
      return ZAM_OK;
    case ZAM_TYPE_STRING:
    case ZAM_TYPE_TOKEN_STRING:
      // The source's text is never "ZAM_UNDEF" or "ZAM_EMPTY" (SetString
      // turns those into other values), so it is copied as it stands, with
      // the length already known: one allocation, no scan. A text this
      // value holds already whose buffer is large enough takes the copy in
      // place (a value cloned into again and again, as a reused binding or
      // an evaluator's temporary is, allocates once).
      if (source.Text() != nullptr && data_ &&
          (type_ == ZAM_TYPE_STRING || type_ == ZAM_TYPE_TOKEN_STRING) &&
          source.length_ <= length_) {
        std::memcpy(data_.get(), source.Text(), static_cast<size_t>(source.length_));
        data_[static_cast<size_t>(source.length_)] = 0;
        type_ = source.type_;
        length_ = source.length_;
        state_.SetState(ZAM_OK);
        return ZAM_OK;
      }
      Free();
      result = AssignText(source.Text(), source.length_, source.type_);
      break;
    case ZAM_TYPE_BINARY:
      result = SetBinary(source.Bytes(), source.length_);
      break;
    default:
      result = ZAM_ERR_FAILURE;
      break;
  }
  if (result != ZAM_OK) Free();
  return result;
}

// ---- Getters --------------------------------------------------------------

ZAMResult CZAMValue::Get(CZAMValue& target) const { return target.Clone(*this); }

ZAMResult CZAMValue::GetInteger(int& out) const {
  if (!isValidState()) return ZAM_ERR_INVALID_STATE;
  switch (type_) {
    case ZAM_TYPE_INTEGER:
      out = int_;
      return ZAM_OK;
    case ZAM_TYPE_STRING:
      // The common library's lenient reading, not the digits-only one.
      out = Text() == nullptr ? 0 : static_cast<int>(CCString(Text()).ToLong(10));
      return ZAM_OK;
    case ZAM_TYPE_BINARY:
      if (zam::value::BytesToInteger(Bytes(), static_cast<unsigned int>(length_), &out) != ZAM_OK) {
        out = 0;
        return ZAM_ERR_NOT_CONVERTIBLE;
      }
      return ZAM_OK;
    case ZAM_TYPE_FLOAT: {
      int32_t v = 0;
      if (!TruncateToInt(float_, &v)) return ZAM_ERR_NOT_CONVERTIBLE;
      out = v;
      return ZAM_OK;
    }
    default:
      return ZAM_ERR_NOT_CONVERTIBLE;
  }
}

ZAMResult CZAMValue::GetInteger(long& out) const {
  int v = 0;
  ZAMResult result = GetInteger(v);
  // Written exactly where the int form writes.
  if (result == ZAM_OK || (result == ZAM_ERR_NOT_CONVERTIBLE && type_ == ZAM_TYPE_BINARY)) {
    out = v;
  }
  return result;
}

long CZAMValue::GetInteger() const {
  long v = -1;
  GetInteger(v);
  return v;
}

ZAMResult CZAMValue::GetFloat(float& out) const {
  if (!isValidState()) return ZAM_ERR_INVALID_STATE;
  switch (type_) {
    case ZAM_TYPE_INTEGER:
      out = static_cast<float>(int_);
      return ZAM_OK;
    case ZAM_TYPE_STRING:
      out = Text() == nullptr ? 0.0f : NarrowToFloat(CCString(Text()).ToDouble());
      return ZAM_OK;
    case ZAM_TYPE_FLOAT:
      out = float_;
      return ZAM_OK;
    default:
      return ZAM_ERR_NOT_CONVERTIBLE;
  }
}

float CZAMValue::GetFloat() const {
  float v = -1.0f;
  if (GetFloat(v) != ZAM_OK) return -1.0f;
  return v;
}

ZAMResult CZAMValue::GetBoolean(bool& out) const {
  if (!isValidState()) return ZAM_ERR_INVALID_STATE;
  return IsTrue(out);
}

bool CZAMValue::GetBoolean() const {
  bool flag = false;
  if (GetBoolean(flag) != ZAM_OK) return false;
  return flag;
}

ZAMResult CZAMValue::GetString(CCString& text) const {
  text.Empty();
  if (!isValidState()) return ZAM_ERR_INVALID_STATE;
  switch (type_) {
    case ZAM_TYPE_NONE:
      return ZAM_OK;
    case ZAM_TYPE_INTEGER:
      text.LongToString(int_, 10);
      return ZAM_OK;
    case ZAM_TYPE_BOOLEAN:
      text = bool_ ? "ZAM_TRUE" : "ZAM_FALSE";
      return ZAM_OK;
    case ZAM_TYPE_STRING:
    case ZAM_TYPE_TOKEN_STRING:
      if (Text() != nullptr) text.str().assign(Text(), static_cast<size_t>(length_));
      return ZAM_OK;
    case ZAM_TYPE_FLOAT:
      text.FormatNVARGS("%f", static_cast<double>(float_));
      return ZAM_OK;
    case ZAM_TYPE_BINARY:
      // Two upper-case digits per byte, as LongToString(byte, 16) padded
      // with "0"; an empty array reads as one zero byte.
      if (length_ == 0) {
        text = "00";
      } else {
        text.BinaryToString(Bytes(), length_);
      }
      return ZAM_OK;
    default:
      return ZAM_ERR_FAILURE;
  }
}

ZAMResult CZAMValue::GetString(char* buffer, int size, int& length) const {
  CCString text;
  ZAMResult result = GetString(text);
  if (result != ZAM_OK) return result;
  length = text.GetLength();
  if (size <= length) return ZAM_ERR_NO_MEMORY;
  if (!text.CopyIntoBuffer(buffer, size)) return ZAM_ERR_OPERATION_FAILED;
  return ZAM_OK;
}

ZAMResult CZAMValue::GetString(char* buffer, int size) const {
  int length = 0;
  return GetString(buffer, size, length);
}

ZAMResult CZAMValue::GetBinary(unsigned char* buffer, int size, int& length) const {
  if (buffer == nullptr) {
    // Size query: no validity check.
    switch (type_) {
      case ZAM_TYPE_INTEGER:
        length = 4;
        return ZAM_OK;
      case ZAM_TYPE_STRING:
        length = length_ / 2;
        return ZAM_OK;
      case ZAM_TYPE_BINARY:
        length = length_;
        return ZAM_OK;
      default:
        return ZAM_ERR_NOT_CONVERTIBLE;
    }
  }
  if (!isValidState()) return ZAM_ERR_INVALID_STATE;
  if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
  switch (type_) {
    case ZAM_TYPE_INTEGER: {
      length = 4;
      if (size < 4) return ZAM_ERR_NO_MEMORY;
      uint32_t u = static_cast<uint32_t>(int_);
      buffer[0] = static_cast<unsigned char>(u >> 24);
      buffer[1] = static_cast<unsigned char>(u >> 16);
      buffer[2] = static_cast<unsigned char>(u >> 8);
      buffer[3] = static_cast<unsigned char>(u);
      return ZAM_OK;
    }
    case ZAM_TYPE_STRING: {
      int n = length_ / 2;  // an odd last digit is ignored
      length = n;
      if (size < n) return ZAM_ERR_NO_MEMORY;
      if (n > 0 && !CCString(Text()).StringToBinary(buffer, n)) {
        // A digit that is not hexadecimal: the bytes mean nothing.
        std::memset(buffer, 0, static_cast<size_t>(n));
        return ZAM_ERR_NOT_CONVERTIBLE;
      }
      return ZAM_OK;
    }
    case ZAM_TYPE_BINARY:
      length = length_;
      if (length_ == 0) return ZAM_OK;
      if (size < length_) return ZAM_ERR_NO_MEMORY;
      std::memcpy(buffer, Bytes(), static_cast<size_t>(length_));
      return ZAM_OK;
    default:
      return ZAM_ERR_NOT_CONVERTIBLE;
  }
}

ZAMResult CZAMValue::GetBinary(unsigned char* buffer, int size) const {
  int length = 0;
  return GetBinary(buffer, size, length);
}

void CZAMValue::SetTypeWord(CZAMValue& value, int type) {
  value.SetNone();
  value.type_ = static_cast<ZAMValueType>(type);
}

// ---- Conversions ----------------------------------------------------------

namespace zam::value {

ZAMResult DigitsToInteger(const char* text, int* out) {
  if (text == nullptr || *text == 0) {
    *out = 0;
    return ZAM_OK;
  }
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') {
      *out = 0;
      return ZAM_ERR_NOT_NUMERIC;
    }
  }
  // Digits only; past the 32-bit range Safe_atol saturates.
  *out = static_cast<int>(Safe_atol(text));
  return ZAM_OK;
}

ZAMResult TextToFloat(const char* text, float* out) {
  *out = NarrowToFloat(CCString(text).ToDouble());
  return ZAM_OK;
}

ZAMResult BytesToInteger(const unsigned char* data, unsigned int length, int* out) {
  *out = 0;
  if (length < 1 || length > 4 || data == nullptr) return ZAM_ERR_BINARY_LENGTH;
  uint32_t u = 0;
  for (unsigned int i = 0; i < length; ++i) u = (u << 8) | data[i];
  *out = static_cast<int32_t>(u);
  return ZAM_OK;
}

ZAMResult BytesToInteger(const unsigned char* data, unsigned int length, long* out) {
  int v = 0;
  ZAMResult result = BytesToInteger(data, length, &v);
  *out = v;
  return result;
}

}  // namespace zam::value

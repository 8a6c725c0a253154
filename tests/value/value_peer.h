// The value layer's strict conversions, and the values the public setters
// cannot make: a reserved type (reached through the protected type-word
// setter) and the invalid values left by Free and by a failed SetBinary.
#pragma once

#include <initializer_list>

#include "value/conversions.h"
#include "zam/value.h"

class CZAMValueTestPeer : public CZAMValue {
 public:
  static ZAMResult StrToLong(const char* text, int* out) {
    return zam::value::DigitsToInteger(text, out);
  }
  static ZAMResult StrToDouble(const char* text, float* out) {
    return zam::value::TextToFloat(text, out);
  }
  static ZAMResult BinToLong(const unsigned char* data, unsigned int length, int* out) {
    return zam::value::BytesToInteger(data, length, out);
  }
  static ZAMResult BinToLong(const unsigned char* data, unsigned int length, long* out) {
    return zam::value::BytesToInteger(data, length, out);
  }
  // Makes v a valid value of the reserved type 5 to 8.
  static void MakeReserved(CZAMValue& v, int type = 5) { SetTypeWord(v, type); }
};

namespace zamtest {

// Builders that change a value in place: copying would go through Clone,
// which is what some tests look at.
inline void MakeFreed(CZAMValue& v) {
  v.SetInteger(7);
  v.Free();
}

// SetBinary with a positive length and no data: type byte array, invalid.
inline void MakeFailedBinary(CZAMValue& v) { v.SetBinary(nullptr, 3); }

inline void MakeReserved(CZAMValue& v) { CZAMValueTestPeer::MakeReserved(v); }

// Values returned as prvalues are built in place (no copy).
inline CZAMValue Bytes(std::initializer_list<unsigned char> bytes) {
  return CZAMValue(bytes.begin(), static_cast<int>(bytes.size()));
}

inline CZAMValue Str(const char* text) { return CZAMValue(text, ZAM_TYPE_STRING); }
inline CZAMValue Tok(const char* text) { return CZAMValue(text, ZAM_TYPE_TOKEN_STRING); }

}  // namespace zamtest

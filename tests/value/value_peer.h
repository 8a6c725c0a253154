// Test access to CZAMValue's private conversions, and the values the public
// setters cannot make: a reserved type (only a damaged record could carry
// one) and the invalid values left by Free and by a failed SetBinary.
#pragma once

#include <initializer_list>

#include "zam/value.h"

class CZAMValueTestPeer {
 public:
  static ZAMResult StrToLong(const char* text, int* out) { return CZAMValue::ZamStrToLong(text, out); }
  static ZAMResult StrToDouble(const char* text, float* out) {
    return CZAMValue::ZamStrToDouble(text, out);
  }
  static ZAMResult BinToLong(const unsigned char* data, unsigned int length, int* out) {
    return CZAMValue::ZamBinToLong(data, length, out);
  }
  static ZAMResult BinToLong(const unsigned char* data, unsigned int length, long* out) {
    return CZAMValue::ZamBinToLong(data, length, out);
  }
  // Makes v a valid value of the reserved type 5 to 8.
  static void MakeReserved(CZAMValue& v, int type = 5) {
    v.SetNone();
    v.type_ = static_cast<ZAMValueType>(type);
  }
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

// The strict conversions behind the comparisons of values (value/compare.cpp)
// and the byte-array reading of CZAMValue::GetInteger. Internal to the value
// layer and the layers above it; plain functions, no state, any thread.
#pragma once

#include "zam/result.h"

namespace zam::value {

// Text as digits only: empty or null 0; a character outside '0'..'9' gives
// out = 0 and ZAM_ERR_NOT_NUMERIC; otherwise the number (clamped to 32 bits)
// and 0.
ZAMResult DigitsToInteger(const char* text, int* out);
// CCString::ToDouble narrowed to float; always 0.
ZAMResult TextToFloat(const char* text, float* out);
// out = 0 first; 1 to 4 bytes read big-endian unsigned, zero-extended; any
// other length (or no data) ZAM_ERR_BINARY_LENGTH.
ZAMResult BytesToInteger(const unsigned char* data, unsigned int length, int* out);
ZAMResult BytesToInteger(const unsigned char* data, unsigned int length, long* out);

}  // namespace zam::value

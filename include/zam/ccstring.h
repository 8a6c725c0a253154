// CCString, the 8-bit growable text used throughout the library's interface.
// A CCString is a plain value: copying copies the text. Not locked; one thread
// uses an instance at a time.
//
// Conventions: positions are 0-based ints; searches return -1 when nothing is
// found; operations that can fail return 1 on success and 0 on failure.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "zam/export.h"

class CWString;

class ZAM_EXPORT CCString {
 public:
  CCString() = default;
  CCString(const char* text);  // NOLINT: implicit by design; null reads as ""
  CCString(const char* text, int length);
  CCString(std::string text) : s_(std::move(text)) {}  // NOLINT
  CCString(std::string_view text) : s_(text) {}        // NOLINT

  // Access.
  const char* c_str() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }  // NOLINT
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // Character at a position; 0 when the position is outside the text.
  char GetAt(int index) const;
  void SetAt(int index, char ch);

  CCString& operator=(const char* text);
  // From 16-bit text: the UTF-8 form (defined with CWString).
  CCString& operator=(const CWString& wide);
  CCString& operator+=(const CCString& other) { s_ += other.s_; return *this; }
  CCString& operator+=(const char* text);
  CCString& operator+=(char ch) { s_ += ch; return *this; }
  friend CCString operator+(const CCString& a, const CCString& b) { return CCString(a.s_ + b.s_); }
  friend CCString operator+(const CCString& a, const char* b) { CCString r(a); r += b; return r; }
  friend bool operator==(const CCString& a, const CCString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CCString& a, const char* b) { return a.Compare(b) == 0; }
  friend bool operator<(const CCString& a, const CCString& b) { return a.s_ < b.s_; }

  // Comparison: <0, 0, >0 like strcmp; a null text compares as "".
  int Compare(const char* text) const;
  int ICompare(const char* text) const;  // without regard to ASCII case

  // Search.
  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int FindSubString(const char* sub, int start = 0) const { return Find(sub, start); }
  int ReverseFind(char ch) const;
  int FindOneOf(const char* chars) const;

  // Slices. Out-of-range positions are clamped; a negative count means "to the end".
  CCString Mid(int start, int count = -1) const;
  CCString Left(int count) const;
  CCString Right(int count) const;

  // Trim white space (space, tab, CR, LF, VT, FF), or the given characters.
  CCString& TrimLeft();
  CCString& TrimRight();
  CCString& Trim() { TrimRight(); return TrimLeft(); }
  CCString& TrimLeft(const char* chars);
  CCString& TrimRight(const char* chars);

  // Case (ASCII only).
  CCString& MakeUpper();
  CCString& MakeLower();

  // Replace every occurrence; returns the number of replacements.
  int Replace(char from, char to);
  int Replace(const char* from, const char* to);

  // Number conversions.
  // ToLong: leading blanks, an optional sign, then digits of the radix (2..36;
  // radix 16 accepts a "0x" prefix); stops at the first other character. No
  // digit gives 0. Out-of-range results saturate at the 32-bit limits.
  long ToLong(int radix = 10) const;
  // ToDouble: strtod-style prefix; no number gives 0.0.
  double ToDouble() const;
  // Sets the text to the value in the radix (2..36, digits above 9 in upper
  // case). Radix 10 is signed; other radixes print the 32-bit pattern
  // unsigned. Returns *this.
  CCString& LongToString(long value, int radix = 10);

  // Byte arrays as text: two upper-case hexadecimal digits per byte, no
  // separators. BinaryToString sets the text; returns 1, or 0 when data is
  // null with a positive length (the text is then empty).
  int BinaryToString(const unsigned char* data, int length);
  // Decodes the first 2*length digits into out. Returns 1, or 0 when out is
  // null, the text is shorter than 2*length or holds a non-hexadecimal digit
  // (out is then partly written).
  int StringToBinary(unsigned char* out, int length) const;

  // Copies at most size-1 characters and a terminating NUL into buffer (a
  // longer text is cut). Returns 1, or 0 when buffer is null or size < 1.
  int CopyIntoBuffer(char* buffer, int size) const;

  // printf-style formatting into this text; returns the new length.
  int FormatNVARGS(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int FormatV(const char* format, va_list args);

 private:
  std::string s_;
};

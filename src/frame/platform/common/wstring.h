// 16-bit text (CWString, UTF-16) and 8-bit Unicode text (C8String, UTF-8),
// with conversions both ways, plus buffer-level conversion helpers.
//
// Conversions never fail: an ill-formed sequence in the source (a stray
// UTF-8 byte, an overlong or surrogate encoding, a lone UTF-16 surrogate)
// becomes U+FFFD. Plain values like CCString; not locked.
//
// The "multibyte code page" of this platform is UTF-8. Texts received from
// devices in an older 8-bit code page are recognised by not being valid
// UTF-8; C8String::FromMultiByte then reads their bytes as Latin-1.
#pragma once

#include <string>
#include <string_view>

#include "zam/ccstring.h"

class CWString {
 public:
  CWString() = default;
  CWString(const char16_t* text);  // NOLINT: null reads as ""
  CWString(const char16_t* text, int length);
  explicit CWString(std::u16string text) : s_(std::move(text)) {}
  // From UTF-8 text.
  explicit CWString(const char* utf8);
  CWString& operator=(const char* utf8);

  const char16_t* c_str() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::u16string& str() { return s_; }
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // The unit at index, 0 outside the text.
  char16_t GetAt(int index) const;
  friend bool operator==(const CWString& a, const CWString& b) { return a.s_ == b.s_; }

  // The text in UTF-8.
  CCString ToUTF8() const;

 private:
  std::u16string s_;
};

// 8-bit text known to be UTF-8.
class C8String : public CCString {
 public:
  C8String() = default;
  C8String(const char* utf8) : CCString(utf8) {}  // NOLINT
  explicit C8String(const CWString& wide) : CCString(wide.ToUTF8()) {}
  C8String& operator=(const CWString& wide);
  CWString ToWide() const { return CWString(c_str()); }

  // From text in the system multibyte code page (see above).
  static C8String FromMultiByte(const char* text);
  static C8String FromMultiByte(std::string_view bytes);
  // To the system multibyte code page (UTF-8 here: the text unchanged).
  CCString ToMultiByte() const { return CCString(str()); }
};

// Converts length UTF-16 units (-1: up to the first NUL) to UTF-8 in out with
// a terminating NUL, never splitting a character: at most size-1 bytes.
// Returns the number of bytes written; a null out or size < 1 gives 0. A null
// text converts as "".
int xUnicodeToUTF8(const char16_t* text, int length, char* out, int size);
// The reverse: at most size-1 units and a NUL; returns the units written.
int xUTF8ToUnicode(const char* text, int length, char16_t* out, int size);

namespace zam::platform {
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Whether bytes form well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);
}  // namespace zam::platform

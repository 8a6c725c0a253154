/*
 * Converts between UTF-8 and UTF-16 by way of char32_t code points. Decoders read one code point
 * at a time and yield U+FFFD for ill-formed input; encoders append a code point in the target
 * form. The whole-string converters, the fixed-buffer xUnicodeToUTF8 and xUTF8ToUnicode, and the
 * CWString, C8String and CCString conversions all go through these helpers. The fixed-buffer
 * versions stop before the first character that does not fit whole.
 */
#include "frame/platform/common/wstring.h"

#include <cstring>

namespace zam::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Example: U+1F600 minus 0x10000 is 0xF600; its upper ten bits give 0xD83D, its lower ten bits
    // 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// Decodes one UTF-8 character at text[i]; advances i. Ill-formed input
// gives kReplacement and consumes one byte (or the valid prefix).
char32_t DecodeUtf8(std::string_view text, size_t& i, bool& ok) {
  ok = true;
  unsigned char b = static_cast<unsigned char>(text[i++]);
  if (b < 0x80) return b;
  int extra;
  char32_t c, min;
  // Bare continuation bytes 0x80–0xBF, 0xC0, 0xC1 (which could only start overlong forms) and
  // 0xF5–0xFF are refused at once, consuming just that byte.
  if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1F; min = 0x80; }
  else if (b >= 0xE0 && b <= 0xEF) { extra = 2; c = b & 0x0F; min = 0x800; }
  else if (b >= 0xF0 && b <= 0xF4) { extra = 3; c = b & 0x07; min = 0x10000; }
  else { ok = false; return kReplacement; }
  size_t start = i;
  for (int k = 0; k < extra; ++k) {
    // On a missing continuation byte i is not rewound, so the valid prefix stays consumed and the
    // next decode starts at the offending byte.
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ok = false;
      return kReplacement;
    }
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. After the rewind its two
  // continuation bytes each yield their own U+FFFD, so the sequence gives three U+FFFD in all.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    i = start;  // resume right after the lead byte
    ok = false;
    return kReplacement;
  }
  return c;
}

char32_t DecodeUtf16(std::u16string_view text, size_t& i) {
  char16_t u = text[i++];
  // A lone low surrogate, or a high one not followed by a low one, consumes one unit and gives
  // U+FFFD.
  if (u < 0xD800 || u > 0xDFFF) return u;
  if (u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i] - 0xDC00);
    ++i;
    return c;
  }
  return kReplacement;
}

// These thresholds match AppendUtf8's, so the buffer check in xUnicodeToUTF8 predicts exactly the
// bytes written.
size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, DecodeUtf16(text, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  bool ok;
  for (size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i, ok));
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  bool ok = true;
  // The loop ends at the first ill-formed sequence, because DecodeUtf8 clears ok there.
  for (size_t i = 0; i < bytes.size() && ok;) DecodeUtf8(bytes, i, ok);
  return ok;
}

}  // namespace zam::platform

using namespace zam::platform;

CWString::CWString(const char16_t* text) : s_(text ? text : u"") {}

CWString::CWString(const char16_t* text, int length) {
  // A null text or a length of zero or less leaves the string empty.
  if (text && length > 0) s_.assign(text, static_cast<size_t>(length));
}

CWString::CWString(const char* utf8) : s_(Utf8ToUtf16(utf8 ? utf8 : "")) {}

CWString& CWString::operator=(const char* utf8) {
  s_ = Utf8ToUtf16(utf8 ? utf8 : "");
  return *this;
}

char16_t CWString::GetAt(int index) const {
  return (index < 0 || index >= GetLength()) ? 0 : s_[index];
}

CCString CWString::ToUTF8() const { return CCString(Utf16ToUtf8(s_)); }

C8String& C8String::operator=(const CWString& wide) {
  str() = Utf16ToUtf8(wide.str());
  return *this;
}

C8String C8String::FromMultiByte(const char* text) {
  return FromMultiByte(std::string_view(text ? text : ""));
}

C8String C8String::FromMultiByte(std::string_view bytes) {
  C8String out;
  // Example: "caf\xE9" ends in a lead byte with no continuation, so it is read as Latin-1 and 0xE9
  // becomes C3 A9, five bytes in all.
  if (IsValidUtf8(bytes)) {
    out.str().assign(bytes);
    return out;
  }
  std::string s;
  // Every byte is a code point below 0x100, which takes at most two UTF-8 bytes.
  s.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) AppendUtf8(s, b);  // Latin-1: byte = code point
  out.str() = std::move(s);
  return out;
}

// CCString's 8-bit text on this platform is UTF-8.
CCString& CCString::operator=(const CWString& wide) {
  s_ = Utf16ToUtf8(wide.str());
  return *this;
}

int xUnicodeToUTF8(const char16_t* text, int length, char* out, int size) {
  if (!out || size < 1) return 0;
  std::u16string_view src;
  // A negative length means the text runs to its NUL; a null text reads as empty.
  if (text) src = length < 0 ? std::u16string_view(text) : std::u16string_view(text, length);
  // One slot is kept for the NUL, so a size of 1 writes just the terminator and returns 0.
  size_t used = 0, room = static_cast<size_t>(size - 1);
  std::string one;
  for (size_t i = 0; i < src.size();) {
    char32_t c = DecodeUtf16(src, i);
    // Characters are never split. With size 3, "aé" writes "a" (used 1) and stops, since é needs 2
    // more bytes and room is 2; the call returns 1.
    if (used + Utf8Length(c) > room) break;
    one.clear();
    AppendUtf8(one, c);
    std::memcpy(out + used, one.data(), one.size());
    used += one.size();
  }
  out[used] = '\0';
  return static_cast<int>(used);
}

int xUTF8ToUnicode(const char* text, int length, char16_t* out, int size) {
  if (!out || size < 1) return 0;
  std::string_view src;
  if (text) src = length < 0 ? std::string_view(text) : std::string_view(text, length);
  size_t used = 0, room = static_cast<size_t>(size - 1);
  bool ok;
  for (size_t i = 0; i < src.size();) {
    char32_t c = DecodeUtf8(src, i, ok);
    // A code point at or above 0x10000 needs a surrogate pair, which is written whole or not at
    // all.
    size_t units = c >= 0x10000 ? 2 : 1;
    if (used + units > room) break;
    std::u16string one;
    AppendUtf16(one, c);
    for (char16_t u : one) out[used++] = u;
  }
  out[used] = u'\0';
  return static_cast<int>(used);
}

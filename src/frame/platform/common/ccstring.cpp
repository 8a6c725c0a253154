/*
 * Wraps a std::string with bounds-checked, null-tolerant helpers for character access, comparison,
 * search, cutting, trimming, case folding, substitution, number conversion, hex encoding and
 * printf-style formatting. Every method works on the single member s_, so a null text argument
 * acts as the empty string and an index out of range does nothing or yields an empty result
 * instead of failing. Numbers are bounded to the signed 32-bit range in both directions. The Trim,
 * Make and Replace methods change the string in place and most of them return *this so calls can
 * be chained.
 */
#include "zam/ccstring.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr const char* kBlanks = " \t\r\n\v\f";

int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
// Letters count as digits 10 to 35 in either case; any other character gives 99, which is at least
// every allowed radix, so a caller's `d >= radix` test stops on it.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}
}  // namespace

CCString::CCString(const char* text) : s_(text ? text : "") {}
CCString::CCString(const char* text, int length)
    : s_(text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string()) {}

char CCString::GetAt(int index) const {
  // An index outside 0..length-1 gives 0 rather than reading past the text.
  if (index < 0 || index >= GetLength()) return 0;
  return s_[static_cast<size_t>(index)];
}

void CCString::SetAt(int index, char ch) {
  if (index >= 0 && index < GetLength()) s_[static_cast<size_t>(index)] = ch;
}

CCString& CCString::operator=(const char* text) {
  if (text == nullptr) {
    s_.clear();
  } else if (text >= s_.data() && text <= s_.data() + s_.size()) {
    s_ = std::string(text);  // assigning a piece of ourselves
  } else {
    s_.assign(text);
  }
  return *this;
}

CCString& CCString::operator+=(const char* text) {
  // The text is copied first, so appending a pointer into s_ itself still reads the original
  // bytes.
  if (text) s_.append(std::string(text));
  return *this;
}

int CCString::Compare(const char* text) const {
  int r = std::strcmp(s_.c_str(), text ? text : "");
  // strcmp's sign is cut to exactly -1, 0 or 1.
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CCString::ICompare(const char* text) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(s_.c_str());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text ? text : "");
  // Both walks stop together: a difference returns at once, and when the folded characters match
  // and are zero both strings have ended.
  for (;; ++a, ++b) {
    int ca = Lower(*a), cb = Lower(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int CCString::Find(char ch, int start) const {
  if (start < 0) start = 0;
  // A start equal to the length is still searched, so an empty needle there is found at the end;
  // for example Find("", 5) on "hello" gives 5.
  if (start > GetLength()) return -1;
  size_t p = s_.find(ch, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CCString::Find(const char* sub, int start) const {
  if (sub == nullptr) return -1;
  if (start < 0) start = 0;
  if (start > GetLength()) return -1;
  size_t p = s_.find(sub, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CCString::ReverseFind(char ch) const {
  size_t p = s_.rfind(ch);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CCString::FindOneOf(const char* chars) const {
  if (chars == nullptr) return -1;
  size_t p = s_.find_first_of(chars);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

CCString CCString::Mid(int start, int count) const {
  int len = GetLength();
  if (start < 0) start = 0;
  if (start >= len) return CCString();
  // A negative or too large count takes the rest; for example "hello".Mid(3, 10) clamps count to 2
  // and gives "lo".
  if (count < 0 || count > len - start) count = len - start;
  return CCString(s_.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

CCString CCString::Left(int count) const { return Mid(0, count < 0 ? 0 : count); }

CCString CCString::Right(int count) const {
  int len = GetLength();
  if (count <= 0) return CCString();
  // Right(2) of "hello" goes on to Mid(3, 2), giving "lo".
  if (count >= len) return *this;
  return Mid(len - count, count);
}

CCString& CCString::TrimLeft() { return TrimLeft(kBlanks); }
CCString& CCString::TrimRight() { return TrimRight(kBlanks); }

CCString& CCString::TrimLeft(const char* chars) {
  if (chars == nullptr) return *this;
  size_t p = s_.find_first_not_of(chars);
  // A string made only of the given characters becomes empty.
  if (p == std::string::npos) s_.clear(); else s_.erase(0, p);
  return *this;
}

CCString& CCString::TrimRight(const char* chars) {
  if (chars == nullptr) return *this;
  size_t p = s_.find_last_not_of(chars);
  if (p == std::string::npos) s_.clear(); else s_.erase(p + 1);
  return *this;
}

CCString& CCString::MakeUpper() {
  for (auto& c : s_) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return *this;
}

CCString& CCString::MakeLower() {
  // Bytes are passed as unsigned so characters above 127 reach Lower as positive values and stay
  // unchanged.
  for (auto& c : s_) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
  return *this;
}

int CCString::Replace(char from, char to) {
  int n = 0;
  for (auto& c : s_) if (c == from) { c = to; ++n; }
  return n;
}

int CCString::Replace(const char* from, const char* to) {
  if (from == nullptr || *from == 0) return 0;
  std::string repl = to ? to : "";
  size_t flen = std::strlen(from);
  int n = 0;
  std::string out;
  size_t pos = 0;
  for (;;) {
    // Matches are taken left to right without overlap, and the replacement text is never searched
    // again; for example "aaa" with "aa" to "b" gives "ba" and returns 1.
    size_t hit = s_.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s_, pos, hit - pos);
    out += repl;
    pos = hit + flen;
    ++n;
  }
  // With no match s_ is left as it was, and the partly built copy is dropped.
  if (n == 0) return 0;
  out.append(s_, pos, std::string::npos);
  s_.swap(out);
  return n;
}

long CCString::ToLong(int radix) const {
  if (radix < 2 || radix > 36) return 0;
  const char* p = s_.c_str();
  while (*p && std::strchr(kBlanks, *p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // The 0x is taken as a prefix only when a hex digit follows, so "0x" alone reads as 0; for
  // example "  -0x1A" gives -26.
  if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) p += 2;
  long long v = 0;
  for (; *p; ++p) {
    int d = DigitValue(*p);
    if (d >= radix) break;
    v = v * radix + d;
    // Once past the unsigned 32-bit range the value is held at 2^32, so more digits cannot
    // overflow the long long; the clamps below then give INT32_MAX or INT32_MIN.
    if (v > 0xFFFFFFFFLL) v = 0x100000000LL;  // keep it bounded; saturates below
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<long>(v);
}

double CCString::ToDouble() const {
  const char* p = s_.c_str();
  char* end = nullptr;
  double v = std::strtod(p, &end);
  // No number at the start gives 0.0; text after a number is ignored.
  if (end == p) return 0.0;
  return v;
}

CCString& CCString::LongToString(long value, int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  if (radix == 10) {
    // Decimal is signed and uses only the low 32 bits of value.
    s_ = std::to_string(static_cast<long long>(static_cast<int32_t>(value)));
    return *this;
  }
  // Other radixes print the low 32 bits unsigned, with upper-case letters; for example -1 in radix
  // 16 gives "FFFFFFFF". Forty bytes hold the longest case, 32 binary digits.
  unsigned long long u = static_cast<uint32_t>(value);
  char buf[40];
  int i = 40;
  do {
    int d = static_cast<int>(u % static_cast<unsigned>(radix));
    buf[--i] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    u /= static_cast<unsigned>(radix);
  } while (u != 0);
  s_.assign(buf + i, static_cast<size_t>(40 - i));
  return *this;
}

int CCString::BinaryToString(const unsigned char* data, int length) {
  s_.clear();
  // A zero or negative length succeeds with an empty string; a null data pointer with a positive
  // length returns 0.
  if (length <= 0) return 1;
  if (data == nullptr) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  s_.resize(static_cast<size_t>(length) * 2);
  for (int i = 0; i < length; ++i) {
    s_[2 * static_cast<size_t>(i)] = kHex[data[i] >> 4];
    s_[2 * static_cast<size_t>(i) + 1] = kHex[data[i] & 0x0F];
  }
  return 1;
}

int CCString::StringToBinary(unsigned char* out, int length) const {
  if (length <= 0) return 1;
  if (out == nullptr) return 0;
  // The text must hold two hex digits per output byte; characters past 2*length are ignored.
  if (static_cast<long long>(GetLength()) < 2LL * length) return 0;
  for (int i = 0; i < length; ++i) {
    int hi = DigitValue(s_[2 * static_cast<size_t>(i)]);
    int lo = DigitValue(s_[2 * static_cast<size_t>(i) + 1]);
    // Either letter case is accepted; on a bad pair the bytes before it have already been written.
    if (hi > 15 || lo > 15) return 0;
    out[i] = static_cast<unsigned char>((hi << 4) | lo);
  }
  return 1;
}

int CCString::CopyIntoBuffer(char* buffer, int size) const {
  if (buffer == nullptr || size < 1) return 0;
  size_t n = s_.size();
  // The text is cut to size-1 bytes and always ends in a zero; 1 is returned even when it was cut.
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(buffer, s_.data(), n);
  buffer[n] = 0;
  return 1;
}

int CCString::FormatNVARGS(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatV(format, args);
  va_end(args);
  return n;
}

int CCString::FormatV(const char* format, va_list args) {
  if (format == nullptr) { s_.clear(); return 0; }
  va_list copy;
  // The list is copied because vsnprintf uses up a va_list, and args is still needed for a second
  // pass.
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) { s_.clear(); return 0; }
  // Output that fits the 256-byte stack buffer is used directly; otherwise n, the full length,
  // sizes a heap buffer and the format runs again with the original args.
  if (static_cast<size_t>(n) < sizeof small) {
    s_.assign(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    s_.swap(big);
  }
  return n;
}

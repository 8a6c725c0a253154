/*
 * Plain helpers with no shared state: a saturating decimal parser, a wildcard matcher with a
 * single back-track point, an in-place ASCII folder and a path splitter. CCPath turns backslashes
 * into '/' in its constructor and in Append, and its getters pick single parts out of xSplitPath's
 * results.
 */
#include "frame/platform/common/util.h"

#include <climits>
#include <cstring>
#include <string>

long Safe_atol(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  // For negative input the limit is 2147483648, one more than for positive input, so "-2147483648"
  // parses exactly. "-9999999999" stops at the limit and negates to INT32_MIN, while "99999999999"
  // gives INT32_MAX.
  const long long limit = negative ? -static_cast<long long>(INT32_MIN) : INT32_MAX;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > limit) {  // stop before the accumulator can overflow
      value = limit;
      break;
    }
  }
  return static_cast<long>(negative ? -value : value);
}

namespace {
// Only ASCII A–Z are lowered; every other byte compares as it is, even with noCase.
inline char Fold(char c, bool noCase) {
  return (noCase && c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
}  // namespace

int wcmatchstrings(const char* pattern, const char* text, int flags) {
  const char* p = pattern ? pattern : "";
  const char* t = text ? text : "";
  const bool noCase = (flags & WCM_NOCASE) != 0;
  // Greedy match with one back-track point: the last '*' seen and the text
  // position it is currently assumed to cover up to.
  const char* starP = nullptr;
  const char* starT = nullptr;
  while (*t) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return 1;  // a trailing '*' takes the rest
      starP = p;
      starT = t;
    } else if (*p && (*p == '?' || Fold(*p, noCase) == Fold(*t, noCase))) {
      ++p;
      ++t;
    } else if (starP) {
      p = starP;
      t = ++starT;  // let the '*' cover one more character
    } else {
      return 0;
    }
  }
  while (*p == '*') ++p;
  return *p ? 0 : 1;
}

int Asciify(char* text) {
  if (!text) return 0;
  int replaced = 0;
  unsigned char* in = reinterpret_cast<unsigned char*>(text);
  char* out = text;
  // Each step writes one byte for one or more bytes read, so out never passes in and the rewrite
  // can share the buffer.
  while (*in) {
    unsigned char c = *in;
    if (c >= 0x80) {
      // A lead byte with its continuation bytes becomes one '?'; a stray
      // continuation byte alone also becomes '?'.
      ++in;
      if (c >= 0xC0) {
        while ((*in & 0xC0) == 0x80) ++in;
      }
      *out++ = '?';
      ++replaced;
    } else if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') {
      *out++ = ' ';
      ++in;
      ++replaced;
    } else {
      *out++ = static_cast<char>(c);
      ++in;
    }
  }
  *out = '\0';
  return replaced;
}

int Asciify(CCString& text) {
  std::string& s = text.str();
  int n = Asciify(s.data());
  // Asciify writes a new NUL inside the buffer but leaves the std::string's size alone. For "x€"
  // the three-byte sequence becomes "?" with stale bytes after it until this resize.
  s.resize(std::strlen(s.c_str()));
  return n;
}

void xSplitPath(const char* path, CCString* drive, CCString* dir, CCString* name, CCString* ext) {
  std::string p = path ? path : "";
  std::string d;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    d = p.substr(0, 2);
    p.erase(0, 2);
  }
  // Either separator counts. "C:\\dir/f.txt" gives drive "C:", dir "\\dir/", name "f" and ext
  // ".txt".
  size_t sep = p.find_last_of("/\\");
  std::string directory = sep == std::string::npos ? "" : p.substr(0, sep + 1);
  std::string last = sep == std::string::npos ? p : p.substr(sep + 1);
  size_t dot = last.rfind('.');
  std::string base = last, extension;
  // Only the last dot splits, so "archive.tar.gz" gives name "archive.tar" and ext ".gz", and "a."
  // gives ext ".".
  if (dot != std::string::npos && dot > 0) {
    base = last.substr(0, dot);
    extension = last.substr(dot);
  }
  if (drive) *drive = CCString(d);
  if (dir) *dir = CCString(directory);
  if (name) *name = CCString(base);
  if (ext) *ext = CCString(extension);
}

char* TranslateDirectorySlashes(char* path) {
  if (!path) return path;
  for (char* p = path; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  return path;
}

char* StrNCpyIntoBuf(char* dst, const char* src, size_t size) {
  if (!dst || size < 1) return dst;
  size_t n = src ? std::strlen(src) : 0;
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
  return dst;
}

CCPath::CCPath(const char* path) : CCString(path) { Replace('\\', '/'); }

CCPath& CCPath::Append(const char* component) {
  CCString part(component);
  part.Replace('\\', '/');
  part.TrimLeft("/");
  // A component that is empty after trimming leaves the path as it was, with no stray separator.
  if (part.IsEmpty()) return *this;
  // A separator is added only between two non-empty parts lacking one: "a/" + "b" gives "a/b", and
  // "" + "b" gives "b".
  if (!IsEmpty() && GetAt(GetLength() - 1) != '/') *this += '/';
  *this += part;
  return *this;
}

CCString CCPath::GetDirectory() const {
  CCString d;
  xSplitPath(c_str(), nullptr, &d, nullptr, nullptr);
  return d;
}

CCString CCPath::GetFileName() const {
  CCString n, e;
  xSplitPath(c_str(), nullptr, nullptr, &n, &e);
  // The file name is rebuilt from base and extension because xSplitPath reports them apart.
  return n + e;
}

CCString CCPath::GetBaseName() const {
  CCString n;
  xSplitPath(c_str(), nullptr, nullptr, &n, nullptr);
  return n;
}

CCString CCPath::GetExtension() const {
  CCString e;
  xSplitPath(c_str(), nullptr, nullptr, nullptr, &e);
  return e;
}

// Small text and path helpers of the platform layer: number parsing that
// never fails, wildcard matching, ASCII folding, and path splitting. All are
// plain functions without shared state, safe from any thread.
#pragma once

#include <cstddef>

#include "zam/ccstring.h"

// Decimal number at the start of text: leading blanks, an optional sign, then
// digits up to the first other character. A null text or one without digits
// gives 0; values beyond the 32-bit range saturate at its limits (so the
// result always fits a 32-bit int).
long Safe_atol(const char* text);

// Flags of wcmatchstrings.
enum : int {
  WCM_CASE = 0,    // letters must match exactly (the default)
  WCM_NOCASE = 1,  // ASCII letters match without regard to case
};

// Whether text matches the wildcard pattern: '*' matches any run of
// characters (also none), '?' exactly one character; every other character
// matches itself. There is no escape character. flags is WCM_CASE (0) or
// WCM_NOCASE. A null pattern or text reads as "". Returns 1 on a match, else
// 0. Runs in time proportional to pattern length times text length at worst,
// without recursion.
int wcmatchstrings(const char* pattern, const char* text, int flags);

// Makes text plain ASCII in place: every byte from 0x80 up (a whole UTF-8
// sequence counts as one character) becomes one '?', control characters
// other than tab, CR and LF become ' '. Returns the number of characters
// replaced; a null text gives 0.
int Asciify(char* text);
int Asciify(CCString& text);

// Splits a path written with '/' or '\\' into its parts, any of which may be
// null when not wanted:
//   drive: "C:" when the path starts with a letter and ':', else empty;
//   dir:   everything up to and including the last separator;
//   name:  the last component without its extension;
//   ext:   the extension with its '.', from the last '.' of the last
//          component (a leading '.' as in ".hidden" is part of the name).
void xSplitPath(const char* path, CCString* drive, CCString* dir, CCString* name, CCString* ext);

// "\\" -> "/" in place; returns path.
char* TranslateDirectorySlashes(char* path);

// Copies at most size-1 characters of src and a NUL into dst (a null src
// copies ""). Returns dst; nothing is written when dst is null or size < 1.
char* StrNCpyIntoBuf(char* dst, const char* src, size_t size);

// A path held as text. Components are joined with '/'; texts written with
// "\\" are turned into that form when taken in.
class CCPath : public CCString {
 public:
  CCPath() = default;
  CCPath(const char* path);  // NOLINT: implicit like CCString
  // Appends a component, putting one separator between the parts.
  CCPath& Append(const char* component);
  CCString GetDirectory() const;  // up to and including the last separator
  CCString GetFileName() const;   // the last component
  CCString GetBaseName() const;   // the last component without extension
  CCString GetExtension() const;  // with its '.'
};

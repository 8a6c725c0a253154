#include "value/wildcard_match.h"

namespace zam::value {

// Greedy matching with one back-track point (the last "*"): linear in the
// common case and never recursive, so a hostile pattern cannot blow the
// stack.
int WildcardMatch(const char* pattern, const char* text) {
  const char* p = pattern ? pattern : "";
  const char* t = text ? text : "";
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*t) {
    if (*p == '*') {
      star = p++;
      resume = t;
    } else if (*p == '?' || *p == *t) {
      ++p;
      ++t;
    } else if (star) {
      p = star + 1;
      t = ++resume;
    } else {
      return 0;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0' ? 1 : 0;
}

}  // namespace zam::value

// The wildcard match used by search values and binding filters: the
// pattern's "*" stands for any run of characters (also none), "?" for any
// one character; everything else matches itself, case-sensitively.
#pragma once

namespace zam::value {

// 1 when text matches pattern, else 0. Null texts read as "".
int WildcardMatch(const char* pattern, const char* text);

}  // namespace zam::value

// A small program that uses the installed library through its public header.
#include <cstdio>

#include "zam/zam.h"

int main() {
  CCString s;
  s.LongToString(3054, 16);
  std::printf("zam: 3054 in hexadecimal is %s\n", s.c_str());
  return 0;
}

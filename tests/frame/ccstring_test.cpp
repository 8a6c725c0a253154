/*
 * Checks CCString's number parsing and printing, hex encoding and decoding, slicing, trimming,
 * bounded copying, case-blind comparison and printf-style formatting against fixed expected
 * values.
 */
#include <gtest/gtest.h>

#include "zam/ccstring.h"

TEST(CCString, ToLongTable) {
  struct Case { const char* text; int radix; long want; };
  // Leading spaces are skipped and parsing stops at the first non-digit. Text with no digits gives
  // 0. Values beyond 32 bits clamp to 2147483647 or its negative limit, and radix 16 accepts a
  // "0x" prefix.
  const Case cases[] = {
      {"12", 10, 12},        {"  -7x", 10, -7},      {"", 10, 0},
      {"abc", 10, 0},        {"ff", 16, 255},        {"0x1A", 16, 26},
      {"99999999999", 10, 2147483647L}, {"-99999999999", 10, -2147483647L - 1},
      {"101", 2, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(CCString(c.text).ToLong(c.radix), c.want) << c.text;
}

TEST(CCString, LongToStringRadixes) {
  CCString s;
  EXPECT_STREQ(s.LongToString(-42, 10), "-42");
  EXPECT_STREQ(s.LongToString(10, 16), "A");
  EXPECT_STREQ(s.LongToString(255, 16), "FF");
  // -1 prints as eight F's, its 32-bit two's-complement form rather than a minus sign.
  EXPECT_STREQ(s.LongToString(-1, 16), "FFFFFFFF");
}

TEST(CCString, BinaryRoundTripAndBadDigits) {
  const unsigned char bytes[] = {0x0A, 0xFF, 0x00};
  CCString s;
  ASSERT_EQ(s.BinaryToString(bytes, 3), 1);
  EXPECT_STREQ(s, "0AFF00");
  unsigned char out[3] = {};
  ASSERT_EQ(s.StringToBinary(out, 3), 1);
  EXPECT_EQ(0, memcmp(out, bytes, 3));
  // 'G' is no hex digit, so decoding fails with 0.
  EXPECT_EQ(CCString("0G").StringToBinary(out, 1), 0);
  EXPECT_EQ(CCString("0A").StringToBinary(out, 2), 0);  // too short
}

TEST(CCString, SlicesTrimAndCopy) {
  EXPECT_STREQ(CCString("abcdef").Mid(2, 3), "cde");
  // A start past the end yields an empty string, not a failure.
  EXPECT_STREQ(CCString("abc").Mid(5, 1), "");
  CCString t("  x y \t\r\n");
  EXPECT_STREQ(t.Trim(), "x y");
  char buf[4];
  // Four bytes hold three characters plus the terminator, so the text is cut to "abc" yet still
  // succeeds.
  EXPECT_EQ(CCString("abcdef").CopyIntoBuffer(buf, 4), 1);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(CCString("a").CopyIntoBuffer(nullptr, 4), 0);
  EXPECT_EQ(CCString("AbC").ICompare("aBc"), 0);
  CCString f;
  f.FormatNVARGS("%f", 1.5);
  EXPECT_STREQ(f, "1.500000");
}

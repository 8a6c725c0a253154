// Numbers, wildcards, ASCII folding, paths and Unicode conversions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "frame/platform/common/stringlist.h"
#include "frame/platform/common/util.h"
#include "frame/platform/common/wstring.h"

// Safe_atol skips leading blanks, takes one sign, and reads digits up to the first non-digit. A
// sign followed by a blank gives 0. Results clamp to the 32-bit range: "2147483648" gives
// 2147483647 and "-2147483649" gives -2147483648. Null gives 0.
TEST(SafeAtol, Table) {
  struct Case { const char* text; long want; };
  const Case cases[] = {
      {nullptr, 0},       {"", 0},           {"0", 0},          {"42", 42},
      {"  17", 17},       {"\t-5", -5},      {"+8", 8},         {"12abc", 12},
      {"abc", 0},         {"-", 0},          {"- 3", 0},        {"2147483647", 2147483647L},
      {"2147483648", 2147483647L},            {"-2147483648", -2147483647L - 1},
      {"-2147483649", -2147483647L - 1},      {"99999999999999999999999999", 2147483647L},
      {"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(Safe_atol(c.text), c.want) << (c.text ? c.text : "null");
}

TEST(Wildcard, Table) {
  struct Case { const char* pattern; const char* text; int flags; int want; };
  // '*' matches any run, including an empty one, and '?' matches exactly one character; the whole
  // text must be used. A null pattern or text acts as an empty string: null vs "" gives 1, but
  // null vs "x" gives 0.
  const Case cases[] = {
      {"", "", 0, 1},
      {"", "a", 0, 0},
      {"*", "", 0, 1},
      {"*", "anything", 0, 1},
      {"?", "", 0, 0},
      {"?", "a", 0, 1},
      {"??", "a", 0, 0},
      {"abc", "abc", 0, 1},
      {"abc", "abcd", 0, 0},
      {"Status*", "Status1", 0, 1},
      {"Status*", "Model", 0, 0},
      {"*1", "Status1", 0, 1},
      {"S*t*1", "Status1", 0, 1},
      {"S*x*1", "Status1", 0, 0},
      {"a*b*c", "aXbYbZc", 0, 1},      // needs back-tracking over the first 'b'
      {"a*bc", "abcbc", 0, 1},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, 0},  // no blow-up
      {"**a", "a", 0, 1},
      {"0080*", "008077AABBCC", 0, 1},
      {"0080AB*", "0080ab112233", 0, 0},  // 0: case matters
      {"0080AB*", "0080ab112233", WCM_NOCASE, 1},
      {"status?", "STATUS1", WCM_NOCASE, 1},
      {"5", "5", 0, 1},
      {"5", "5.000000", 0, 0},
      {"[ab]", "a", 0, 0},  // brackets are plain characters
      {"[ab]", "[ab]", 0, 1},
      {nullptr, "", 0, 1},
      {"*", nullptr, 0, 1},
      {nullptr, "x", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wcmatchstrings(c.pattern, c.text, c.flags), c.want)
        << (c.pattern ? c.pattern : "null") << " vs " << (c.text ? c.text : "null");
  }
}

TEST(Asciify, Table) {
  struct Case { const char* in; const char* want; int replaced; };
  // Each bad character becomes one replacement: a whole UTF-8 sequence becomes one '?', each stray
  // continuation byte becomes its own '?', and a control byte becomes a blank. Tab, CR and LF are
  // kept. The return is the number of replacements.
  const Case cases[] = {
      {"plain text", "plain text", 0},
      {"caf\xC3\xA9", "caf?", 1},              // one UTF-8 character, one '?'
      {"\xE2\x82\xAC" "5", "?5", 1},          // euro sign
      {"a\x01" "b\tc\r\n", "a b\tc\r\n", 1},  // control character, kept blanks
      {"\xA9\xA9", "??", 2},                   // stray continuation bytes
      {"", "", 0},
  };
  for (const auto& c : cases) {
    char buffer[64];
    // Asciify edits in place, and every input fits the 64-byte buffer.
    std::strcpy(buffer, c.in);
    EXPECT_EQ(Asciify(buffer), c.replaced) << c.in;
    EXPECT_STREQ(buffer, c.want) << c.in;
    CCString s(c.in);
    Asciify(s);
    EXPECT_STREQ(s, c.want);
    // The CCString overload must also update the length, e.g. "caf\xC3\xA9" goes from 5 bytes to
    // "caf?" with a length of 4.
    EXPECT_EQ(s.GetLength(), static_cast<int>(std::strlen(c.want)));
  }
  EXPECT_EQ(Asciify(static_cast<char*>(nullptr)), 0);
}

TEST(Paths, SplitTable) {
  struct Case { const char* path; const char* drive; const char* dir; const char* name; const char* ext; };
  // The drive is set only for an "X:" prefix. The directory runs through the last '/' or '\\' and
  // keeps it as written. The extension starts at the last dot, so "a.b.c" splits into "a.b" and
  // ".c", and a leading dot, as in ".hidden", is part of the name.
  const Case cases[] = {
      {"models\\hp\\hp.zam", "", "models\\hp\\", "hp", ".zam"},
      {"/root/models/generic", "", "/root/models/", "generic", ""},
      {"C:\\x\\a.b.c", "C:", "\\x\\", "a.b", ".c"},
      {"dir/.hidden", "", "dir/", ".hidden", ""},
      {"dir/", "", "dir/", "", ""},
      {"file.txt", "", "", "file", ".txt"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    CCString drive, dir, name, ext;
    xSplitPath(c.path, &drive, &dir, &name, &ext);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  CCString name;
  // Any output part may be null, and a null path gives empty parts.
  xSplitPath(nullptr, nullptr, nullptr, &name, nullptr);  // parts not wanted may be null
  EXPECT_STREQ(name, "");
}

TEST(Paths, CCPathAndHelpers) {
  // CCPath turns backslashes into '/', and Append adds exactly one separator, so "root/" plus
  // "\\sub" gives "root/sub". An empty Append changes nothing.
  CCPath p("models\\generic");
  p.Append("generic.zam");
  EXPECT_STREQ(p, "models/generic/generic.zam");
  EXPECT_STREQ(p.GetDirectory(), "models/generic/");
  EXPECT_STREQ(p.GetFileName(), "generic.zam");
  EXPECT_STREQ(p.GetBaseName(), "generic");
  EXPECT_STREQ(p.GetExtension(), ".zam");
  CCPath q("root/");
  q.Append("\\sub");
  EXPECT_STREQ(q, "root/sub");
  q.Append("");
  EXPECT_STREQ(q, "root/sub");

  char path[] = "a\\b\\c";
  EXPECT_STREQ(TranslateDirectorySlashes(path), "a/b/c");
  char small[4];
  // StrNCpyIntoBuf copies at most size-1 characters and then a NUL, so "abcdef" into 4 bytes gives
  // "abc". A null source gives "", and a null destination returns null.
  EXPECT_STREQ(StrNCpyIntoBuf(small, "abcdef", sizeof small), "abc");
  EXPECT_STREQ(StrNCpyIntoBuf(small, nullptr, sizeof small), "");
  EXPECT_EQ(StrNCpyIntoBuf(nullptr, "x", 4), nullptr);
}

TEST(Unicode, RoundTrips) {
  const char* texts[] = {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC 10",
                         "\xF0\x9F\x96\xA8 printer"};  // a character beyond 16 bits
  for (const char* t : texts) {
    // Each text goes to 16-bit and back through CWString, C8String and CCString, and must come
    // back byte for byte.
    CWString w(t);
    EXPECT_STREQ(w.ToUTF8(), t);
    C8String c8(w);
    EXPECT_STREQ(c8, t);
    CCString narrow;
    narrow = w;  // CCString's assignment from 16-bit text
    EXPECT_STREQ(narrow, t);
    EXPECT_EQ(C8String(t).ToWide(), w);
  }
  // U+1F5A8 lies above 0xFFFF, so it takes two 16-bit units.
  EXPECT_EQ(CWString("\xF0\x9F\x96\xA8").GetLength(), 2);  // surrogate pair
  EXPECT_EQ(CWString(u"\u00E9").ToUTF8(), CCString("\xC3\xA9"));
}

TEST(Unicode, IllFormedInputBecomesReplacement) {
  // Lone surrogates in 16-bit text.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_STREQ(CWString(lone).ToUTF8(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Stray, truncated, overlong and surrogate UTF-8.
  struct Case { const char* in; std::u16string want; };
  // Each byte that cannot be part of a valid sequence gives its own U+FFFD. The overlong C0 AF
  // gives two, and the encoded surrogate ED A0 80 gives three. The cut-short E2 82 gives one
  // before the 'z'.
  const Case cases[] = {
      {"\x80", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xE2\x82z", u"\uFFFDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(CWString(c.in).str(), c.want) << c.in;
  EXPECT_FALSE(zam::platform::IsValidUtf8("\xC3"));
  EXPECT_TRUE(zam::platform::IsValidUtf8("\xC3\xA9"));
}

TEST(Unicode, MultiByteFromDevices) {
  // Valid UTF-8 passes through unchanged; other input is read as Latin-1, so byte E9 becomes C3
  // A9.
  EXPECT_STREQ(C8String::FromMultiByte("caf\xC3\xA9"), "caf\xC3\xA9");  // UTF-8 kept
  EXPECT_STREQ(C8String::FromMultiByte("caf\xE9"), "caf\xC3\xA9");      // Latin-1 read
  EXPECT_STREQ(C8String::FromMultiByte(static_cast<const char*>(nullptr)), "");
  EXPECT_STREQ(C8String("x\xC3\xA9").ToMultiByte(), "x\xC3\xA9");
}

TEST(Unicode, BufferConversionsNeverSplitACharacter) {
  const char16_t text[] = u"a\u00E9\u20AC";  // 1 + 2 + 3 bytes in UTF-8
  struct Case { int size; int want; const char* bytes; };
  const Case cases[] = {{1, 0, ""}, {2, 1, "a"}, {3, 1, "a"}, {4, 3, "a\xC3\xA9"},
                        {6, 3, "a\xC3\xA9"}, {7, 6, "a\xC3\xA9\xE2\x82\xAC"}, {64, 6, nullptr}};
  for (const auto& c : cases) {
    char out[64];
    // The size includes the NUL, the return excludes it, and a character is never split. With size
    // 3, 'a' takes 1 byte, but é would leave no room for the NUL, so the result is 1. With size 7,
    // all 6 bytes fit.
    EXPECT_EQ(xUnicodeToUTF8(text, -1, out, c.size), c.want) << c.size;
    if (c.bytes) {
      EXPECT_STREQ(out, c.bytes) << c.size;
    }
  }
  char out[8];
  // A length of 1 converts only the first unit, 'a'.
  EXPECT_EQ(xUnicodeToUTF8(text, 1, out, sizeof out), 1);  // explicit length
  EXPECT_EQ(xUnicodeToUTF8(nullptr, -1, out, sizeof out), 0);
  EXPECT_EQ(xUnicodeToUTF8(text, -1, nullptr, 8), 0);

  char16_t wide[4];
  // The size counts 16-bit units, including the terminator: the pair takes 2, 'x' takes 1 and the
  // NUL takes 1, so 4 fits and 3 is returned. With 2, not even the pair and its NUL fit, so the
  // result is 0 and wide[0] holds an empty string.
  EXPECT_EQ(xUTF8ToUnicode("\xF0\x9F\x96\xA8x", -1, wide, 4), 3);
  EXPECT_EQ(xUTF8ToUnicode("\xF0\x9F\x96\xA8x", -1, wide, 2), 0);  // the pair does not fit
  EXPECT_EQ(wide[0], 0);
}

TEST(StringLists, ListOperations) {
  CCStringList l;
  // The list is built up as b, then a b, a b d, a b c d. Add takes an index from 0 to Length and
  // returns nonzero outside that range. AddTail(nullptr) adds an empty entry, which makes 5
  // entries.
  EXPECT_EQ(l.AddTail("b"), 0);
  EXPECT_EQ(l.AddHead("a"), 0);
  EXPECT_EQ(l.Add(2, "d"), 0);
  EXPECT_EQ(l.Add(2, "c"), 0);
  EXPECT_NE(l.Add(9, "x"), 0);
  EXPECT_NE(l.Add(-1, "x"), 0);
  EXPECT_EQ(l.AddTail(nullptr), 0);
  ASSERT_EQ(l.Length(), 5);
  EXPECT_STREQ(*l.Get(2), "c");
  EXPECT_STREQ(*l.Get(4), "");
  EXPECT_EQ(l.Get(5), nullptr);
  EXPECT_EQ(l.Get(-1), nullptr);
  // Find matches case exactly unless the second argument is true.
  EXPECT_EQ(l.Find("C"), -1);
  EXPECT_EQ(l.Find("C", true), 2);
  CCString* kept = l.Get(1);
  // RemoveHead leaves the other entries where they are: the old entry 1 is now entry 0 at the same
  // address.
  EXPECT_EQ(l.RemoveHead(), 0);
  EXPECT_EQ(kept, l.Get(0));  // entries keep their address
  EXPECT_EQ(l.RemoveTail(), 0);
  EXPECT_NE(l.Remove(7), 0);
  // After the two removals the list is b c d, and Remove(7) fails on the out-of-range index.
  CCStringList copy(l);
  l.RemoveAll();
  EXPECT_EQ(l.Length(), 0);
  EXPECT_NE(l.RemoveTail(), 0);
  ASSERT_EQ(copy.Length(), 3);  // a deep copy
  EXPECT_STREQ(*copy.Get(0), "b");
}

TEST(StringLists, DelimitedSplitAndJoin) {
  struct Case { const char* text; char delim; int fields; const char* joined; };
  const Case cases[] = {
      {"a,b,c", ',', 3, "a,b,c"},       {"a,,b", ',', 3, "a,,b"}, {",", ',', 2, ","},
      {"", ',', 0, ""},                 {"17;-3", ';', 2, "17;-3"},
      {"no delimiter", ',', 1, "no delimiter"}, {"a,b", '\0', 1, "a,b"},
  };
  for (const auto& c : cases) {
    CCDelimitedStringList d(c.text, c.delim);
    // Empty fields are kept, so "," gives 2 fields, while "" gives none. A '\0' delimiter never
    // splits, and Join puts the delimiter back between the fields.
    EXPECT_EQ(d.Length(), c.fields) << c.text;
    EXPECT_STREQ(d.Join(), c.joined) << c.text;
  }
  CCDelimitedStringList d(';');
  d.Split("17;-3");
  EXPECT_STREQ(*d.Get(0), "17");
  EXPECT_STREQ(*d.Get(1), "-3");
  // Split replaces the contents: null leaves the list empty and returns 0, which is why the Join
  // below shows only the two later entries.
  EXPECT_EQ(d.Split(nullptr), 0);
  d.SetDelimiter(',');
  d.AddTail("x");
  d.AddTail("1.2.3.4");
  EXPECT_STREQ(d.Join(), "x,1.2.3.4");
}

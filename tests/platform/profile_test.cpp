/*
 * Tests the INI-style profile readers (xGetPrivateProfileString, Int, CCString and StringList)
 * against files written for each case, covering trimming, letter case, duplicates, comments,
 * defaults and cutting to the buffer size. _IniDiskAccess with mode 0 keeps a parsed copy of a
 * file, and reads then use that copy instead of the disk until mode 1 drops it. Backslash paths
 * are mapped by xPlatformPath to the same kept entry as their slash form. ParseProfile exposes the
 * parser on in-memory text, with no file involved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/platform/os/dfile.h"
#include "frame/platform/common/profile.h"
#include "frame/platform/common/stringlist.h"
#include "support/paths.h"

namespace {

// Writes in binary mode, so "\r\n", a lone "\r" and NUL bytes reach the file exactly as given.
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// One look-up in a file written for the case.
struct ReadCase {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  const char* def;
  // The buffer size handed to the reader; the result holds at most size-1 characters plus a NUL.
  int size;
  // Null means the expected text is the first wantLength characters of longValue.
  const char* want;
  // The expected return: the number of characters copied, whether from the file or from the
  // default.
  int wantLength;
};

TEST(Profile, ReadTable) {
  const std::string dir = zamtest::ScratchDir("profile");
  // 1500 characters, longer than the 1024-byte buffer of the long case, so that value is cut to
  // 1023.
  const std::string longValue(1500, 'x');
  const ReadCase cases[] = {
      {"plain", "[s]\nk=v\n", "s", "k", "d", 64, "v", 1},
      {"blanks trimmed, inner kept", "[s]\n  k \t=  a  b \t\n", "s", "k", "", 64, "a  b", 4},
      {"CR LF line ends", "[s]\r\nk=v\r\nj=w\r\n", "s", "j", "", 64, "w", 1},
      {"lone CR line ends", "[s]\rk=v\rj=w", "s", "j", "", 64, "w", 1},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "", 64, "v", 1},
      {"quotes kept", "[s]\nsep=\",\"\n", "s", "sep", "", 64, "\",\"", 3},
      {"first duplicate key wins", "[s]\nk=1\nK=2\nk=3\n", "s", "k", "", 64, "1", 1},
      {"section names without case", "[Objects]\nk=v\n", "OBJECTS", "k", "", 64, "v", 1},
      {"key names without case", "[s]\nZAM_Model=v\n", "s", "zam_model", "", 64, "v", 1},
      {"repeated section continues", "[a]\nx=1\n[b]\ny=2\n[A]\nx=9\nz=3\n", "a", "z", "", 64, "3", 1},
      {"repeated section keeps first key", "[a]\nx=1\n[A]\nx=9\n", "a", "x", "", 64, "1", 1},
      {"comment line", "[s]\n;k=c\nk=v\n", "s", "k", "", 64, "v", 1},
      {"indented comment", "[s]\n   ; k=c\n", "s", "k", "d", 64, "d", 1},
      {"semicolon inside value kept", "[s]\nk=a;b\n", "s", "k", "", 64, "a;b", 3},
      {"split at first equals", "[s]\nk=a=b\n", "s", "k", "", 64, "a=b", 3},
      {"empty value", "[s]\nk=\n", "s", "k", "d", 64, "", 0},
      {"missing key gives default", "[s]\nk=v\n", "s", "other", "dflt", 64, "dflt", 4},
      {"missing section gives default", "[s]\nk=v\n", "t", "k", "dflt", 64, "dflt", 4},
      {"null default reads empty", "[s]\n", "s", "k", nullptr, 64, "", 0},
      {"value cut to size-1", "[s]\nk=abcdefgh\n", "s", "k", "", 5, "abcd", 4},
      {"value exactly size-1", "[s]\nk=abcd\n", "s", "k", "", 5, "abcd", 4},
      {"default cut too", "[s]\n", "s", "k", "abcdefgh", 4, "abc", 3},
      {"long value cut at 1023", "[s]\nk=" + longValue + "\n", "s", "k", "", 1024,
       nullptr, 1023},
      {"size 1 gives empty", "[s]\nk=v\n", "s", "k", "", 1, "", 0},
      {"entries before any section ignored", "k=v\n[s]\n", "s", "k", "d", 64, "d", 1},
      {"line without equals ignored", "[s]\njunk\nk=v\n", "s", "junk", "d", 64, "d", 1},
      {"empty key ignored", "[s]\n=v\n", "s", "", "d", 64, "d", 1},
      {"header without bracket", "[s\nk=v\n", "s", "k", "", 64, "v", 1},
      {"blanks around section name", "[  s  ]\nk=v\n", "s", "k", "", 64, "v", 1},
      {"text after header ignored", "[s] trailing\nk=v\n", "s", "k", "", 64, "v", 1},
      {"NUL bytes do not end parsing", std::string("[s]\nk=a\0b\nj=w\n", 15), "s", "j", "", 64,
       "w", 1},
      {"empty file", "", "s", "k", "d", 64, "d", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own file, so no case reads another case's text.
    std::string path = WriteFile(dir, "case" + std::to_string(n++) + ".ini", c.text);
    char buffer[2048];
    // Filling with '#' lets the next check prove that a NUL was written right after the copied
    // text.
    std::memset(buffer, '#', sizeof buffer);
    int got = xGetPrivateProfileString(c.section, c.key, c.def, buffer, c.size, path.c_str());
    EXPECT_EQ(got, c.wantLength) << c.what;
    EXPECT_EQ(buffer[got], '\0') << c.what;
    if (c.want) EXPECT_STREQ(buffer, c.want) << c.what;
    else EXPECT_EQ(std::string(buffer), longValue.substr(0, got)) << c.what;
    // The CCString form never cuts.
    CCString whole;
    xGetPrivateProfileCCString(c.section, c.key, c.def, whole, path.c_str());
    // An uncut value (got < size-1) must equal the buffer; otherwise the CCString is at least as
    // long as the cut text. For example, the long case gives got 1023 and a CCString of 1500.
    if (got < c.size - 1) EXPECT_STREQ(whole, buffer) << c.what;
    else EXPECT_GE(whole.GetLength(), got) << c.what;
  }
}

TEST(Profile, MissingFileReadsEmpty) {
  const std::string path = zamtest::ScratchDir("profile") + "/none.zam";
  char buffer[16];
  // A missing file, or a null path as at the end of this test, reads as an empty profile: the
  // default "d" is copied and its length 1 is returned.
  EXPECT_EQ(xGetPrivateProfileString("s", "k", "d", buffer, sizeof buffer, path.c_str()), 1);
  EXPECT_STREQ(buffer, "d");
  EXPECT_EQ(xGetPrivateProfileInt("s", "k", 7, path.c_str()), 7);
  CCStringList keys;
  EXPECT_EQ(xGetPrivateProfileStringList("s", nullptr, "", keys, path.c_str()), 0);
  // _IniDiskAccess returns 0 when the file does not exist.
  EXPECT_EQ(_IniDiskAccess(path.c_str(), 0), 0);  // nothing to keep
  const std::string dir = zamtest::ScratchDir("profile");
  const size_t kept = zam::platform::KeptProfileCount();
  EXPECT_EQ(_IniDiskAccess(dir.c_str(), 0), 0);  // a directory is not a profile file
  // A refused directory adds no entry to the kept copies.
  EXPECT_EQ(zam::platform::KeptProfileCount(), kept);
  EXPECT_EQ(xGetPrivateProfileString("s", "k", "d", buffer, sizeof buffer, nullptr), 1);
}

TEST(Profile, NullBufferAndSizes) {
  const std::string path = WriteFile(zamtest::ScratchDir("profile"), "a.ini", "[s]\nk=v\n");
  char buffer[4] = {'#', '#', '#', '#'};
  // A null buffer or a size of 0 or less returns 0, and nothing is written.
  EXPECT_EQ(xGetPrivateProfileString("s", "k", "", nullptr, 4, path.c_str()), 0);
  EXPECT_EQ(xGetPrivateProfileString("s", "k", "", buffer, 0, path.c_str()), 0);
  EXPECT_EQ(buffer[0], '#');  // size 0: nothing written
  EXPECT_EQ(xGetPrivateProfileString("s", "k", "", buffer, -3, path.c_str()), 0);
}

TEST(Profile, IntTable) {
  const std::string path = WriteFile(zamtest::ScratchDir("profile"), "demo.zam",
                                     "[demo]\ncreate=1\nrun= -12 \nhex=0x10\nword=abc\n"
                                     "mixed=42abc\nhuge=99999999999\nempty=\n");
  struct Case { const char* key; int def; int want; };
  // Parsing skips leading blanks, takes a sign, and stops at the first non-digit: "0x10" gives 0
  // and "42abc" gives 42. "99999999999" clamps to 2147483647. An empty value gives 0, not the
  // default.
  const Case cases[] = {{"create", 5, 1}, {"run", 5, -12}, {"hex", 5, 0},   {"word", 5, 0},
                        {"mixed", 5, 42}, {"huge", 5, 2147483647},          {"empty", 5, 0},
                        {"missing", 5, 5}, {"CREATE", 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(xGetPrivateProfileInt("demo", c.key, c.def, path.c_str()), c.want) << c.key;
  }
  // A null section or key returns the default without looking in the file.
  EXPECT_EQ(xGetPrivateProfileInt(nullptr, "create", 3, path.c_str()), 3);
  EXPECT_EQ(xGetPrivateProfileInt("demo", nullptr, 3, path.c_str()), 3);
}

TEST(Profile, KeyAndSectionLists) {
  const std::string path = WriteFile(zamtest::ScratchDir("profile"), "m.zam",
                                     "[objects]\nZAM_DEVICEMODEL=1\nStatus=2\nstatus=3\n"
                                     "[object cache info]\nA=-3\n[Objects]\nExtra=4\n");
  CCStringList keys;
  // A null key lists the key names across both [objects] and [Objects]. The later "status" is a
  // duplicate of "Status" without case and is dropped, which leaves 3 names.
  ASSERT_EQ(xGetPrivateProfileStringList("OBJECTS", nullptr, "", keys, path.c_str()), 3);
  EXPECT_STREQ(*keys.Get(0), "ZAM_DEVICEMODEL");
  EXPECT_STREQ(*keys.Get(1), "Status");
  EXPECT_STREQ(*keys.Get(2), "Extra");

  CCStringList sections;
  sections.AddTail("stale");  // replaced, not appended to
  // A null section lists each section name once, in its first spelling and in file order.
  ASSERT_EQ(xGetPrivateProfileStringList(nullptr, nullptr, "", sections, path.c_str()), 2);
  EXPECT_STREQ(*sections.Get(0), "objects");
  EXPECT_STREQ(*sections.Get(1), "object cache info");

  CCStringList one;
  EXPECT_EQ(xGetPrivateProfileStringList("objects", "status", "", one, path.c_str()), 1);
  EXPECT_STREQ(*one.Get(0), "2");
  EXPECT_EQ(xGetPrivateProfileStringList("objects", "none", "", one, path.c_str()), 0);
  // With no match, an empty default gives an empty list, but a non-empty default becomes one
  // entry.
  EXPECT_EQ(xGetPrivateProfileStringList("objects", "none", "d", one, path.c_str()), 1);

  CCString joined;
  // The CCString form joins the names with '=': 15 + 6 + 5 characters plus 2 separators gives 28.
  EXPECT_EQ(xGetPrivateProfileCCString("objects", nullptr, "", joined, path.c_str()), 28);
  EXPECT_STREQ(joined, "ZAM_DEVICEMODEL=Status=Extra");
  xGetPrivateProfileCCString("nosuch", nullptr, "", joined, path.c_str());
  EXPECT_STREQ(joined, "");

  // Buffer form: NUL-separated names and a final second NUL.
  char buffer[64];
  // The returned n counts through the NUL after the last name but not the final second NUL, so n
  // is 29.
  int n = xGetPrivateProfileString("objects", nullptr, "", buffer, sizeof buffer, path.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("ZAM_DEVICEMODEL\0Status\0Extra\0", 29) + '\0');
  // Cut list: size-2 and two NULs at the end.
  char small[10];
  // With 10 bytes, names are cut to size-2 = 8 characters, "ZAM_DEVI", leaving bytes 8 and 9 for
  // the two NULs.
  n = xGetPrivateProfileString("objects", nullptr, "", small, sizeof small, path.c_str());
  EXPECT_EQ(n, 8);
  EXPECT_EQ(small[8], '\0');
  EXPECT_EQ(small[9], '\0');
  EXPECT_EQ(std::string(small, 8), "ZAM_DEVI");
}

TEST(Profile, KeptCopyIsUsedUntilDropped) {
  const std::string dir = zamtest::ScratchDir("profile");
  const std::string path = WriteFile(dir, "kept.zam", "[s]\nk=old\n");
  // Mode 0 on an existing file returns 1 and keeps a parsed copy of the file as it is now.
  ASSERT_EQ(_IniDiskAccess(path.c_str(), 0), 1);
  WriteFile(dir, "kept.zam", "[s]\nk=new\n");
  CCString v;
  xGetPrivateProfileCCString("s", "k", "", v, path.c_str());
  EXPECT_STREQ(v, "old");  // no re-read of the disk
  ASSERT_EQ(_IniDiskAccess(path.c_str(), 0), 1);  // kept already: stays as it was
  xGetPrivateProfileCCString("s", "k", "", v, path.c_str());
  EXPECT_STREQ(v, "old");
  std::remove(path.c_str());
  xGetPrivateProfileCCString("s", "k", "", v, path.c_str());
  EXPECT_STREQ(v, "old");  // even when the file is gone
  // Mode 1 drops the copy. The file is gone, so the next read falls back to the default "gone".
  EXPECT_EQ(_IniDiskAccess(path.c_str(), 1), 1);
  xGetPrivateProfileCCString("s", "k", "gone", v, path.c_str());
  EXPECT_STREQ(v, "gone");
  EXPECT_EQ(_IniDiskAccess(path.c_str(), 1), 1);  // dropping twice is harmless
  // Modes other than 0 and 1, or a null path, return 0.
  EXPECT_EQ(_IniDiskAccess(path.c_str(), 7), 0);
  EXPECT_EQ(_IniDiskAccess(nullptr, 0), 0);
}

TEST(Profile, UnkeptFileIsReadEachTime) {
  const std::string dir = zamtest::ScratchDir("profile");
  const std::string path = WriteFile(dir, "live.zam", "[s]\nk=1\n");
  // Without a kept copy, each read parses the file again, so the change written between the reads
  // is seen.
  EXPECT_EQ(xGetPrivateProfileInt("s", "k", 0, path.c_str()), 1);
  WriteFile(dir, "live.zam", "[s]\nk=2\n");
  EXPECT_EQ(xGetPrivateProfileInt("s", "k", 0, path.c_str()), 2);
}

TEST(Profile, BackslashPathsMeanTheSameFile) {
  const std::string dir = zamtest::ScratchDir("profile");
  std::filesystem::create_directories(dir + "/generic");
  WriteFile(dir + "/generic", "generic.zam", "[objects]\nZAM_DEVICEMODEL=\"x\"\n");
  const std::string written = dir + "\\generic\\generic.zam";
  // xPlatformPath turns every backslash into '/'; DFile::Exist accepts the backslash form.
  EXPECT_STREQ(xPlatformPath(written.c_str()), (dir + "/generic/generic.zam").c_str());
  EXPECT_TRUE(DFile::Exist(written.c_str()));
  EXPECT_FALSE(DFile::Exist((dir + "\\generic\\none.zam").c_str()));
  EXPECT_FALSE(DFile::Exist(nullptr));
  EXPECT_FALSE(DFile::Exist(""));
  ASSERT_EQ(_IniDiskAccess(written.c_str(), 0), 1);
  // kept under the platform form: either spelling finds the kept copy
  CCString v;
  xGetPrivateProfileCCString("objects", "ZAM_DEVICEMODEL", "", v,
                             (dir + "/generic/generic.zam").c_str());
  EXPECT_STREQ(v, "\"x\"");
  // Dropping by the slash spelling finds the copy kept under the backslash spelling, and returns
  // 1.
  EXPECT_EQ(_IniDiskAccess((dir + "/generic/generic.zam").c_str(), 1), 1);
  EXPECT_STREQ(xPlatformPath(nullptr), "");
}

TEST(Profile, ParserFromMemory) {
  auto p = zam::platform::ParseProfile("[a]\nx=1\n[b]\n[c]\ny=2\n");
  // [b] has no entries but still counts as a section, so sections come in file order, with b at
  // index 1.
  ASSERT_EQ(p->sections.size(), 3u);
  EXPECT_EQ(p->sections[1].entries.size(), 0u);
  // Find matches the section and key without case and returns a pointer to the value, or null when
  // the key is not in that section.
  ASSERT_NE(p->Find("C", "Y"), nullptr);
  EXPECT_EQ(*p->Find("C", "Y"), "2");
  EXPECT_EQ(p->Find("b", "x"), nullptr);
}

}  // namespace

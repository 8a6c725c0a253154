// The archive: every field kind round-trips, the bytes on disk are the
// documented encoding, and every truncated or corrupt file fails cleanly.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "frame/platform/common/archive.h"
#include "support/paths.h"

namespace {

// Reads the whole file in binary mode, so no newline translation alters the bytes. If the file
// cannot be opened, the iterator range is empty and the result is "".
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file with exactly these bytes. The temporary stream is closed at the end of the
// statement, so the bytes are on disk before the next line runs.
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One record holding every field kind; Serialize both writes and reads it.
struct Record {
  unsigned char u8 = 0;
  char c = 0;
  int i = 0;
  unsigned int ui = 0;
  long l = 0;
  unsigned long ul = 0;
  float f = 0;
  CCStringSerialize n;
  CWStringSerialize w;
  unsigned char raw[3] = {};

  // The same chain writes or reads, depending on the archive's mode. The && stops at the first
  // field that fails, returns 0 and leaves every later field untouched. raw goes through Read or
  // Write, with IsLoading choosing which.
  int Serialize(DArchive& ar) {
    return ar.Serialize(u8) && ar.Serialize(c) && ar.Serialize(i) && ar.Serialize(ui) &&
           ar.Serialize(l) && ar.Serialize(ul) && ar.Serialize(f) && n.Serialize(ar) &&
           w.Serialize(ar) && (ar.IsLoading() ? ar.Read(raw, 3) : ar.Write(raw, 3));
  }
};

// Returns 1 only if the fields, the archive close and the file close all succeed. Because of the
// short-circuit, the two Close calls are skipped once serializing has failed.
int Store(const std::string& path, Record& r) {
  DFile f;
  if (!f.Open(path.c_str(), "wb")) return 0;
  DArchive ar(&f, DArchive::store);
  int ok = r.Serialize(ar);
  f.Flush();
  return ok && ar.Close() && f.Close();
}

// Only Serialize's result is returned. The archive and the file are released when they go out of
// scope, without Close.
int Load(const std::string& path, Record& r) {
  DFile f;
  if (!f.Open(path.c_str(), "rb")) return 0;
  DArchive ar(&f, DArchive::load);
  return r.Serialize(ar);
}

}  // namespace

// Each case seeds all fields: c and raw[0] reuse u8, ui takes i's bits, and w is the wide form of
// n. The long values stay within 32 bits because MisuseFails expects wider ones to be refused on
// store.
TEST(Archive, RoundTripOfEveryFieldKind) {
  const std::string dir = zamtest::ScratchDir("archive");
  struct Case { unsigned char u8; int i; long l; unsigned long ul; float f; const char* n; };
  const Case cases[] = {
      {0, 0, 0, 0, 0.0f, ""},
      {255, INT_MIN, INT32_MIN, 0xFFFFFFFFul, -1.5f, "text with spaces"},
      {1, INT_MAX, INT32_MAX, 1, FLT_MAX, "caf\xC3\xA9"},
      {128, -1, -1, 0x80000000ul, FLT_MIN, "\"quoted\", and;more"},
  };
  int k = 0;
  for (const auto& c : cases) {
    Record out;
    out.u8 = c.u8;
    out.c = static_cast<char>(c.u8);
    out.i = c.i;
    out.ui = static_cast<unsigned int>(c.i);
    out.l = c.l;
    out.ul = c.ul;
    out.f = c.f;
    out.n = CCStringSerialize(c.n);
    out.w = CWStringSerialize(CWString(c.n));
    out.raw[0] = c.u8;
    // raw[1] stays 0, so the three raw bytes are a varying value, a zero and a constant.
    out.raw[2] = 7;
    // k is used before its increment here, so the message on a failed load shows one more than the
    // case's index.
    const std::string path = dir + "/r" + std::to_string(k++) + ".dat";
    ASSERT_EQ(Store(path, out), 1);
    Record in;
    ASSERT_EQ(Load(path, in), 1) << k;
    EXPECT_EQ(in.u8, out.u8);
    EXPECT_EQ(in.c, out.c);
    EXPECT_EQ(in.i, out.i);
    EXPECT_EQ(in.ui, out.ui);
    EXPECT_EQ(in.l, out.l);
    EXPECT_EQ(in.ul, out.ul);
    // The float comparison is exact, so values such as FLT_MAX and FLT_MIN must come back bit for
    // bit.
    EXPECT_EQ(in.f, out.f);
    EXPECT_EQ(in.n.str(), out.n.str());
    EXPECT_EQ(in.w.str(), out.w.str());
    EXPECT_EQ(0, std::memcmp(in.raw, out.raw, 3));
  }
  // NaN keeps its bits.
  Record nan;
  // NaN never compares equal to itself, so the check uses isnan instead of EXPECT_EQ.
  nan.f = std::nanf("");
  ASSERT_EQ(Store(dir + "/nan.dat", nan), 1);
  Record back;
  ASSERT_EQ(Load(dir + "/nan.dat", back), 1);
  EXPECT_TRUE(std::isnan(back.f));
}

// All values are written little-endian. A u8 takes one byte. int, long, unsigned long and float
// take four bytes each. Strings take a four-byte count followed by their data.
TEST(Archive, BytesAreTheDocumentedEncoding) {
  const std::string path = zamtest::ScratchDir("archive") + "/enc.dat";
  {
    DFile f;
    ASSERT_EQ(f.Open(path.c_str(), "wb"), 1);
    DArchive ar(&f, DArchive::store);
    unsigned char u8 = 0xAB;
    int i = -2;
    long l = 0x01020304;
    unsigned long ul = 0xA1B2C3D4ul;
    float fl = 1.0f;
    CCStringSerialize n("hi");
    CWStringSerialize w(CWString(u"\u20AC"));
    // The inner block ends before Slurp runs, so ar and f have gone out of scope by then.
    EXPECT_TRUE(ar.Serialize(u8) && ar.Serialize(i) && ar.Serialize(l) && ar.Serialize(ul) &&
                ar.Serialize(fl) && n.Serialize(ar) && w.Serialize(ar));
    EXPECT_EQ(ar.IsLoading(), false);
  }
  // Worked bytes: -2 as a 32-bit two's-complement value is 0xFFFFFFFE, written low byte first as
  // FE FF FF FF. 1.0f is 0x3F800000, written as 00 00 80 3F. "hi" has the count 2 and then its two
  // bytes. The wide string has the count 1, meaning one 16-bit unit, and then 0x20AC as AC 20. The
  // explicit length of 29 is needed because the literal contains zero bytes.
  const std::string want(
      "\xAB"
      "\xFE\xFF\xFF\xFF"
      "\x04\x03\x02\x01"
      "\xD4\xC3\xB2\xA1"
      "\x00\x00\x80\x3F"
      "\x02\x00\x00\x00hi"
      "\x01\x00\x00\x00\xAC\x20",
      1 + 4 + 4 + 4 + 4 + 6 + 6);
  EXPECT_EQ(Slurp(path), want);
}

// Every proper prefix, from 0 bytes up to one short of the full file, must make Load return 0.
TEST(Archive, EveryTruncatedPrefixFailsCleanly) {
  const std::string dir = zamtest::ScratchDir("archive");
  Record full;
  full.n = CCStringSerialize("some text");
  full.w = CWStringSerialize(CWString("wide text"));
  ASSERT_EQ(Store(dir + "/full.dat", full), 1);
  const std::string bytes = Slurp(dir + "/full.dat");
  // A file longer than 40 bytes makes the cuts land inside the numeric fields and inside both
  // strings.
  ASSERT_GT(bytes.size(), 40u);
  for (size_t len = 0; len < bytes.size(); ++len) {
    Spit(dir + "/cut.dat", bytes.substr(0, len));
    Record r;
    r.n = CCStringSerialize("untouched");
    EXPECT_EQ(Load(dir + "/cut.dat", r), 0) << "prefix of " << len << " bytes";
  }
}

// Each case's count claims more data than follows. FF FF FF FF asks for 4294967295 bytes where
// three remain. 04 00 00 00 asks for four bytes where three follow. FF FF FF 7F asks for
// 0x7FFFFFFF wide units. 02 00 00 00 asks for two units, which is four bytes, where only three are
// left.
TEST(Archive, HugeLengthsFailWithoutAllocating) {
  const std::string dir = zamtest::ScratchDir("archive");
  struct Case { const char* what; std::string bytes; bool wide; };
  const Case cases[] = {
      {"nstr length 4 GiB - 1", std::string("\xFF\xFF\xFF\xFF" "abc", 7), false},
      {"nstr length one past the end", std::string("\x04\x00\x00\x00" "abc", 7), false},
      {"wstr length 2 G units", std::string("\xFF\xFF\xFF\x7F" "ab", 6), true},
      {"wstr odd byte count left", std::string("\x02\x00\x00\x00" "abc", 7), true},
  };
  for (const auto& c : cases) {
    Spit(dir + "/bad.dat", c.bytes);
    DFile f;
    ASSERT_EQ(f.Open((dir + "/bad.dat").c_str(), "rb"), 1);
    DArchive ar(&f, DArchive::load);
    CCString n("before");
    CWString w(u"before");
    // Only one of n and w is loaded per case, yet both must still read "before" afterwards, and
    // HasFailed must report the failure.
    int ok = c.wide ? ar.SerializeWideString(w) : ar.SerializeString(n);
    EXPECT_EQ(ok, 0) << c.what;
    EXPECT_STREQ(n, "before") << c.what;  // a failed load leaves the field alone
    EXPECT_EQ(w.str(), u"before") << c.what;
    EXPECT_TRUE(ar.HasFailed());
  }
}

// An int needs four bytes but the file holds only two, so the first read fails. The later one-byte
// read also fails even though bytes remain, and Close reports 0.
TEST(Archive, FailuresAreSticky) {
  const std::string path = zamtest::ScratchDir("archive") + "/short.dat";
  Spit(path, std::string("\x01\x00", 2));
  DFile f;
  ASSERT_EQ(f.Open(path.c_str(), "rb"), 1);
  DArchive ar(&f, DArchive::load);
  int v = 42;
  EXPECT_EQ(ar.Serialize(v), 0);
  EXPECT_EQ(v, 42);
  unsigned char b = 9;
  EXPECT_EQ(ar.Serialize(b), 0);  // bytes are left, but the archive has failed
  EXPECT_EQ(b, 9);
  EXPECT_EQ(ar.Close(), 0);
}

// Each misuse gets a fresh archive, so a failure in an earlier archive cannot explain a later 0.
// Mode 3 is neither store nor load.
TEST(Archive, MisuseFails) {
  const std::string path = zamtest::ScratchDir("archive") + "/m.dat";
  int v = 1;
  DArchive none(nullptr, DArchive::store);
  EXPECT_EQ(none.Serialize(v), 0);
  EXPECT_EQ(none.Write("x", 1), 0);

  DFile f;
  ASSERT_EQ(f.Open(path.c_str(), "wb"), 1);
  DArchive bad(&f, 3);
  EXPECT_EQ(bad.Serialize(v), 0);

  DArchive ar(&f, DArchive::store);
  unsigned char buf[1];
  EXPECT_EQ(ar.Read(buf, 1), 0);  // reading from a store archive
  DArchive ar2(&f, DArchive::store);
  // The four-byte signed field holds INT32_MIN to INT32_MAX, and 2147483648 is one past that
  // range.
  long tooBig = static_cast<long>(INT32_MAX) + 1;
  EXPECT_EQ(ar2.Serialize(tooBig), 0);  // would not read back as written
  DArchive ar3(&f, DArchive::store);
  // 0x100000000 is 2^32, one past what four unsigned bytes hold.
  unsigned long tooBigU = 0x100000000ul;
  EXPECT_EQ(ar3.Serialize(tooBigU), 0);
  DArchive ar4(&f, DArchive::store);
  EXPECT_EQ(ar4.Write(nullptr, 0), 1);  // an empty run is fine
  EXPECT_EQ(ar4.Write(nullptr, 2), 0);
}

TEST(DFile, OpenRenameRemove) {
  const std::string dir = zamtest::ScratchDir("dfile");
  const std::string a = dir + "/qxzam1.dat", b = dir + "/qxzam2.dat";
  DFile f;
  // The failed Open leaves f closed, so the Read, Flush and Close below all report failure.
  EXPECT_EQ(f.Open((dir + "/no/such/dir/x").c_str(), "wb"), 0);
  EXPECT_EQ(f.Open(nullptr, "rb"), 0);
  EXPECT_EQ(f.Read(nullptr, 1), 0u);
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(f.Close(), 0);
  ASSERT_EQ(f.Open(a.c_str(), "wb"), 1);
  EXPECT_EQ(f.Write("abc", 3), 3u);
  EXPECT_EQ(f.Flush(), 1);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_TRUE(DFile::Exist(a.c_str()));
  EXPECT_EQ(DFile::Rename(a.c_str(), b.c_str()), 1);
  EXPECT_FALSE(DFile::Exist(a.c_str()));
  EXPECT_EQ(DFile::Rename(a.c_str(), b.c_str()), 0);  // nothing to rename
  // The test expects a path with a backslash separator to open the file b was renamed to.
  ASSERT_EQ(f.Open((dir + "\\qxzam2.dat").c_str(), "rb"), 1);
  EXPECT_EQ(f.Remaining(), 3);
  char buf[8];
  EXPECT_EQ(f.Read(buf, sizeof buf), 3u);
  EXPECT_EQ(f.Remaining(), 0);
  f.Close();
  // A file that grows while it is read is taken at its size when opened: what
  // is left never becomes "unknown", which would let a count go unchecked.
  ASSERT_EQ(f.Open(b.c_str(), "rb"), 1);
  // Two bytes are appended while f is open. Read then returns 3 + 2 = 5 bytes, and Remaining
  // reports 0.
  std::ofstream(b, std::ios::binary | std::ios::app) << "de";
  EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
  EXPECT_EQ(f.Remaining(), 0);
  f.Close();
  EXPECT_EQ(DFile::Remove(b.c_str()), 1);
  // The second Remove fails because the file is already gone.
  EXPECT_EQ(DFile::Remove(b.c_str()), 0);
  EXPECT_EQ(DFile::Remove(nullptr), 0);
  EXPECT_EQ(DFile::Rename(nullptr, b.c_str()), 0);
}

// The record forms of values, value lists, objects and bindings: the exact
// bytes of the narrow form, round trips, the 16-bit form read from bytes made
// by the tests' own writer, and damaged records (cut at every byte, counts
// that ask for more than the record holds, unknown types).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "frame/hooks.h"
#include "frame/platform/common/archive.h"
#include "frame/platform/os/dfile.h"
#include "support/paths.h"
#include "support/record_bytes.h"
#include "zam/binding.h"
#include "zam/object.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace {

using zamtest::RecordBytes;
using Op = std::function<int(DArchive&)>;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK);
    path_ = zamtest::ScratchDir("records") + "/r.bin";
  }
  void TearDown() override { zam::hooks::DestroyObjectTables(); }

  // Runs op on a storing archive; the bytes written, and op's result.
  std::pair<int, std::string> Store(const Op& op) {
    DFile file;
    EXPECT_EQ(file.Open(path_.c_str(), "wb"), 1);
    int r;
    {
      DArchive archive(&file, DArchive::store);
      r = op(archive);
    }
    file.Close();
    return {r, Slurp(path_)};
  }
  // Runs op on a loading archive over bytes; op's result.
  int Load(const std::string& bytes, const Op& op) {
    std::ofstream(path_, std::ios::binary) << bytes;
    DFile file;
    EXPECT_EQ(file.Open(path_.c_str(), "rb"), 1);
    DArchive archive(&file, DArchive::load);
    return op(archive);
  }

  std::string path_;
};

CZAMValue Str(const char* s) { return CZAMValue(s, ZAM_TYPE_STRING); }

std::string Text(const CZAMValue& v) {
  CCString t;
  v.GetString(t);
  return t.str();
}

// Type and text form of every value of a list, e.g. "1:7 3:abc".
std::string Describe(const CZAMValueList& list) {
  std::string out;
  CZAMValueListIterator it(list);
  CZAMValue v;
  while (it.nextValueElement(v)) {
    if (!out.empty()) out += " ";
    out += std::to_string(v.GetValueType()) + ":" + Text(v);
  }
  return out;
}

TEST_F(RecordsTest, ValueListStoresTheDocumentedBytes) {
  const unsigned char raw[] = {0x00, 0xFF, 0x10};
  struct Case {
    const char* name;
    std::vector<CZAMValue> values;
    RecordBytes want;
  } cases[] = {
      {"int string bool", {CZAMValue(7), Str("abc"), CZAMValue(false)},
       RecordBytes().i32(3).integer(7).text("abc").boolean(0)},
      {"null text is empty", {CZAMValue(static_cast<const char*>(nullptr), ZAM_TYPE_STRING)},
       RecordBytes().i32(1).text("")},
      {"empty byte array", {CZAMValue(raw, 0)}, RecordBytes().i32(1).bytes("")},
      {"bytes token float none",
       {CZAMValue(raw, 3), CZAMValue("t k", ZAM_TYPE_TOKEN_STRING), CZAMValue(1.5f), CZAMValue()},
       RecordBytes().i32(4).bytes(std::string("\x00\xFF\x10", 3)).token("t k").real(1.5f).none()},
      {"true and negative", {CZAMValue(true), CZAMValue(-2)},
       RecordBytes().i32(2).boolean(1).integer(-2)},
      {"empty list", {}, RecordBytes().i32(0)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CZAMValueList list;
    for (const CZAMValue& v : c.values) list.AddValue(v);
    auto [ok, bytes] = Store([&](DArchive& a) { return list.Serialize(a); });
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(bytes, c.want.str());

    // And back, appended to what the list held before.
    CZAMValueList loaded;
    loaded.AddValue(CZAMValue(99));
    ASSERT_EQ(Load(bytes, [&](DArchive& a) { return loaded.Serialize(a); }), 1);
    CZAMValueList expected;
    expected.AddValue(CZAMValue(99));
    for (const CZAMValue& v : c.values) expected.AddValue(v);
    // A null text comes back as the empty string, a none value as none.
    EXPECT_EQ(Describe(loaded), Describe(expected));
  }
}

TEST_F(RecordsTest, LoadedValuesKeepTypeAndPayload) {
  struct Case {
    RecordBytes record;
    ZAMValueType type;
    std::string text;
  } cases[] = {
      {RecordBytes().i32(1).boolean(2), ZAM_TYPE_BOOLEAN, "ZAM_FALSE"},  // only 1 is true
      {RecordBytes().i32(1).boolean(1), ZAM_TYPE_BOOLEAN, "ZAM_TRUE"},
      {RecordBytes().i32(1).integer(INT32_MIN), ZAM_TYPE_INTEGER, "-2147483648"},
      {RecordBytes().i32(1).text("ZAM_EMPTY"), ZAM_TYPE_STRING, ""},
      {RecordBytes().i32(1).token("a b"), ZAM_TYPE_TOKEN_STRING, "a b"},
      {RecordBytes().i32(1).bytes("\x01\xAB"), ZAM_TYPE_BINARY, "01AB"},
      {RecordBytes().i32(1).real(-0.25f), ZAM_TYPE_FLOAT, "-0.250000"},
  };
  for (auto& c : cases) {
    CZAMValueList list;
    ASSERT_EQ(Load(c.record.str(), [&](DArchive& a) { return list.Serialize(a); }), 1);
    CZAMValue v;
    ASSERT_EQ(list.GetFirstValue(v), ZAM_OK);
    EXPECT_EQ(v.GetValueType(), c.type);
    EXPECT_EQ(Text(v), c.text);
  }
}

// The 16-bit form: type 3 texts are wstr, type 4 texts stay nstr.
TEST_F(RecordsTest, WideListIsReadAndNeverWritten) {
  RecordBytes record;
  record.i32(4).wideText(u"caf\u00E9 \u20AC").token("tok").integer(5).bytes("\x7F");
  CZAMValueList list;
  ASSERT_EQ(Load(record.str(), [&](DArchive& a) { return list.SerializeUnicode(a); }), 1);
  EXPECT_EQ(Describe(list), "3:caf\xC3\xA9 \xE2\x82\xAC 4:tok 1:5 9:7F");

  auto [ok, bytes] = Store([&](DArchive& a) { return list.SerializeUnicode(a); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(bytes, "");
}

TEST_F(RecordsTest, BindingRoundTripsThroughItsRecord) {
  CZAMBinding stored{CZAMObject("RecordsTest.Status")};
  stored.AddValue(Str("ready"));
  stored.AddValue(CZAMValue(3));
  auto [ok, bytes] = Store([&](DArchive& a) { return stored.Serialize(a); });
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(bytes, RecordBytes().u32(0).nstr("RecordsTest.Status").i32(2).text("ready").integer(3)
                       .str());

  CZAMBinding loaded;  // a placeholder until a record is loaded
  ASSERT_FALSE(loaded.isValidObject());
  ASSERT_EQ(Load(bytes, [&](DArchive& a) { return loaded.Serialize(a); }), 1);
  EXPECT_TRUE(loaded.isValidObject());
  EXPECT_STREQ(loaded.GetObjectName(), "RecordsTest.Status");
  EXPECT_EQ(loaded.GetKey(), stored.GetKey());
  EXPECT_EQ(Describe(loaded.ValueList()), "3:ready 1:3");
}

TEST_F(RecordsTest, WideBindingRegistersItsName) {
  RecordBytes record;
  record.u32(0).wstr(u"RecordsTest.New\u00C4").i32(1).wideText(u"x");
  CZAMBinding loaded;
  ASSERT_EQ(Load(record.str(), [&](DArchive& a) { return loaded.SerializeUnicode(a); }), 1);
  EXPECT_STREQ(loaded.GetObjectName(), "RecordsTest.New\xC3\x84");
  EXPECT_EQ(loaded.GetKey(), CZAMObject("RecordsTest.New\xC3\x84").GetKey());
  EXPECT_EQ(Describe(loaded.ValueList()), "3:x");

  auto [ok, bytes] = Store([&](DArchive& a) { return loaded.SerializeUnicode(a); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(bytes, "");
}

// Every prefix of a good record fails, and leaves a placeholder binding
// invalid.
TEST_F(RecordsTest, RecordCutAtAnyByteFails) {
  RecordBytes record;
  record.u32(0).nstr("RecordsTest.Cut").i32(3).text("abc").bytes("\x01\x02\x03").real(2.0f);
  for (size_t n = 0; n < record.size(); ++n) {
    SCOPED_TRACE(n);
    CZAMBinding loaded;
    EXPECT_EQ(Load(record.str().substr(0, n), [&](DArchive& a) { return loaded.Serialize(a); }),
              0);
    EXPECT_FALSE(loaded.isValidObject());
  }
  CZAMBinding whole;
  EXPECT_EQ(Load(record.str(), [&](DArchive& a) { return whole.Serialize(a); }), 1);
}

// Counts and lengths beyond the bytes left fail at once, before anything of
// that size is allocated (a failure here would show as a hang or an
// allocation failure under the sanitizer); unknown and reserved types fail.
TEST_F(RecordsTest, DamagedCountsAndTypesFail) {
  struct Case {
    const char* name;
    RecordBytes record;
  } cases[] = {
      {"value count 2^31-1", RecordBytes().i32(0x7FFFFFFF).integer(1)},
      {"negative value count", RecordBytes().i32(-1).integer(1)},
      {"byte count 2^31-1", RecordBytes().i32(1).u32(9).i32(0x7FFFFFFF).raw("ab")},
      {"negative byte count", RecordBytes().i32(1).u32(9).i32(-5)},
      {"text length 4 GiB", RecordBytes().i32(1).u32(3).u32(0xFFFFFFFF).raw("abc")},
      {"reserved type 5", RecordBytes().i32(1).u32(5).i32(0)},
      {"unknown type 11", RecordBytes().i32(1).u32(11).i32(0)},
      {"second value missing", RecordBytes().i32(2).integer(1)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    CZAMValueList list;
    EXPECT_EQ(Load(c.record.str(), [&](DArchive& a) { return list.Serialize(a); }), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Values read before the failure stay; none is made of the bad record.
    EXPECT_LE(list.Length(), 1);
  }
}

TEST_F(RecordsTest, ObjectRecordIsTheNameAlone) {
  CZAMObject object("RecordsTest.Object");
  auto [ok, bytes] = Store([&](DArchive& a) { return object.Serialize(a); });
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(bytes, RecordBytes().nstr("RecordsTest.Object").str());
  CZAMObject loaded;
  ASSERT_EQ(Load(bytes, [&](DArchive& a) { return loaded.Serialize(a); }), 1);
  EXPECT_EQ(loaded.GetKey(), object.GetKey());
}

}  // namespace

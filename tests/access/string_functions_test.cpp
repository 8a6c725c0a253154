// What the expression cases cannot reach: byte-string arguments (no literal
// makes one), and Delay's bound and its end at shut-down, which need a clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "access/string_functions.h"
#include "frame/globals.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace fns = zam::access;

namespace {

// The 32 argument slots of a call, filled from the front.
struct Args {
  std::vector<CZAMValueList> lists;
  CZAMValueList* slots[ZAM_MAX_ACCESS_ARGS] = {};
  explicit Args(const std::vector<CZAMValue>& values) : lists(values.size()) {
    size_t i = 0;
    for (const CZAMValue& v : values) {
      lists[i].AddValue(v);
      slots[i] = &lists[i];
      ++i;
    }
  }
};

CZAMValue Bytes(std::vector<unsigned char> bytes) {
  return CZAMValue(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(StringFunctionsTest, ByteStringArguments) {
  std::vector<unsigned char> long200(200);
  for (size_t i = 0; i < long200.size(); ++i) long200[i] = static_cast<unsigned char>(255 - i);
  struct Case {
    ZAMAccessFunction fn;
    std::vector<CZAMValue> args;
    ZAMResult code;
    const char* text;  // of the one result value, when code is 0
  };
  const Case cases[] = {
      {fns::GetByte, {Bytes({0xFF, 0x01}), CZAMValue(0)}, ZAM_OK, "255"},
      {fns::GetByte, {Bytes({0xFF, 0x01}), CZAMValue(2)}, ZAM_ERR_UNDEFINED, nullptr},
      {fns::GetByte, {Bytes(long200), CZAMValue(199)}, ZAM_OK, "56"},
      {fns::GetByte, {Bytes(long200), CZAMValue(200)}, ZAM_ERR_UNDEFINED, nullptr},
      {fns::GetByte, {Bytes({}), CZAMValue(0)}, ZAM_ERR_UNDEFINED, nullptr},
      {fns::BinaryToFloat, {Bytes({0x3F, 0x80, 0x00, 0x00})}, ZAM_OK, "1.000000"},
      {fns::BinaryToFloat, {Bytes({0xC1, 0x48, 0x00, 0x00})}, ZAM_OK, "-12.500000"},
      {fns::BinaryToFloat, {Bytes({0x3F, 0x80, 0x00})}, ZAM_ERR_BAD_ASN_TYPE, nullptr},
      {fns::BinaryToFloat, {Bytes({0x3F, 0x80, 0x00, 0x00, 0x00})}, ZAM_ERR_BAD_ASN_TYPE, nullptr},
      {fns::BinaryToFloat, {CZAMValue(true)}, ZAM_ERR_BAD_ASN_TYPE, nullptr},
      {fns::ToString, {Bytes({0x0A, 0xBC})}, ZAM_OK, "0ABC"},
      {fns::CombineStrings, {Bytes({0x01}), CZAMValue("x", ZAM_TYPE_STRING)}, ZAM_OK, "01x"},
  };
  for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
    const Case& c = cases[n];
    Args args(c.args);
    CZAMValueList results;
    results.AddValue(CZAMValue("left over", ZAM_TYPE_STRING));
    EXPECT_EQ(c.fn(nullptr, results, args.slots), c.code) << "case " << n;
    if (c.code != ZAM_OK) continue;
    ASSERT_EQ(results.Length(), 1) << "case " << n;
    CZAMValue first;
    CCString text;
    results.GetFirstValue(first);
    first.GetString(text);
    EXPECT_STREQ(text.c_str(), c.text) << "case " << n;
  }
}

double MillisecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

ZAMResult DelayFor(long ms) {
  Args args({CZAMValue(ms)});
  CZAMValueList results;
  const ZAMResult code = fns::Delay(nullptr, results, args.slots);
  EXPECT_EQ(results.Length(), 0);
  return code;
}

// A wait longer than the bound is cut to the bound (lowered here so that the
// test does not wait a minute); a negative one does not wait.
TEST(StringFunctionsTest, DelayIsBounded) {
  EXPECT_EQ(fns::DelayLimitMs(), fns::kDelayLimitMs);
  fns::SetDelayLimitMs(100);
  const double cut = MillisecondsOf([] { EXPECT_EQ(ZAM_OK, DelayFor(100000000)); });
  EXPECT_GE(cut, 100.0);
  EXPECT_LT(cut, 20000.0);
  const double waited = MillisecondsOf([] { EXPECT_EQ(ZAM_OK, DelayFor(30)); });
  EXPECT_GE(waited, 30.0);
  fns::SetDelayLimitMs(-1);
  EXPECT_EQ(fns::DelayLimitMs(), fns::kDelayLimitMs);
  const double negative = MillisecondsOf([] { EXPECT_EQ(ZAM_OK, DelayFor(-1)); });
  EXPECT_LT(negative, 20000.0);
}

// A Delay under way ends soon after the library starts shutting down.
TEST(StringFunctionsTest, ShutDownCutsDelayShort) {
  std::atomic<bool> returned{false};
  double took = 0;
  std::thread waiter([&] {
    took = MillisecondsOf([] { EXPECT_EQ(ZAM_OK, DelayFor(fns::kDelayLimitMs)); });
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  zam::frame::g_shuttingDown.store(true);
  waiter.join();
  zam::frame::g_shuttingDown.store(false);
  EXPECT_LT(took, 20000.0) << "the wait went on through the shut-down";
}

}  // namespace

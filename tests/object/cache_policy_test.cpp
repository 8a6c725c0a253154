// The cache policy's rules: the time-out a get uses, whether an answer is
// stored, whether a set reaches the device, whether a stored answer is fresh
// and the policy of an entry, each with and without the demonstration flags
// that bend them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "frame/globals.h"
#include "object/cache_policy.h"
#include "zam/object.h"

namespace {

using zam::frame::kDemoCreate;
using zam::frame::kDemoRun;
using zam::frame::kDemoSaveTextDB;

constexpr long kNoPolicy = ZAM_TIMEOUT_NO_POLICY;
constexpr long kDbOnly = ZAM_TIMEOUT_DB_ONLY;
constexpr long kStatic = ZAM_TIMEOUT_STATIC;
constexpr long kZamFile = ZAM_TIMEOUT_ZAM_FILE;
constexpr long kNoCache = ZAM_TIMEOUT_NO_CACHE;

// Sets the demonstration flags for one scope.
struct DemoScope {
  explicit DemoScope(uint32_t flags) { zam::frame::SetDemoFlags(flags); }
  ~DemoScope() { zam::frame::SetDemoFlags(0); }
};

TEST(CachePolicy, EffectiveTimeout) {
  struct Case {
    uint32_t demo;
    long own;
    long requested;
    long effective;
  };
  const Case cases[] = {
      // The object's own policy answers a default request.
      {0, 60, kNoPolicy, 60},
      {0, kNoCache, kNoPolicy, kNoCache},
      {0, kStatic, kNoPolicy, kStatic},
      // No policy anywhere: served like static.
      {0, kNoPolicy, kNoPolicy, kStatic},
      // The caller's time-out wins over a timed or static policy...
      {0, 60, 5, 5},
      {0, kStatic, kNoCache, kNoCache},
      {0, kNoPolicy, kDbOnly, kDbOnly},
      // ...but never over db_only or zam_file.
      {0, kDbOnly, kNoCache, kDbOnly},
      {0, kZamFile, 30, kZamFile},
      // Any demonstration flag serves everything but db_only as static.
      {kDemoCreate, 60, kNoPolicy, kStatic},
      {kDemoRun, kNoCache, 5, kStatic},
      {kDemoSaveTextDB, kZamFile, kNoPolicy, kStatic},
      {kDemoRun, kDbOnly, kNoCache, kDbOnly},
      {kDemoCreate, 60, kDbOnly, kDbOnly},
  };
  for (const Case& c : cases) {
    DemoScope demo(c.demo);
    EXPECT_EQ(zam::object::EffectiveTimeout(c.own, c.requested), c.effective)
        << "demo " << c.demo << " own " << c.own << " requested " << c.requested;
  }
}

TEST(CachePolicy, MayStoreAndSetReachesDevice) {
  struct Case {
    uint32_t demo;
    long own;
    bool store;
    bool reaches;
  };
  const Case cases[] = {
      {0, kNoPolicy, true, true},        {0, 60, true, true},
      {0, kStatic, true, false},         {0, kDbOnly, true, false},
      {0, kNoCache, false, true},        {0, kZamFile, false, true},
      {kDemoCreate, kNoCache, true, true}, {kDemoCreate, kZamFile, true, true},
      {kDemoRun, kNoCache, true, false}, {kDemoRun, 60, true, false},
      {kDemoSaveTextDB, kNoCache, false, true},
  };
  for (const Case& c : cases) {
    DemoScope demo(c.demo);
    EXPECT_EQ(zam::object::MayStore(c.own), c.store) << "demo " << c.demo << " own " << c.own;
    EXPECT_EQ(zam::object::SetReachesDevice(c.own), c.reaches)
        << "demo " << c.demo << " own " << c.own;
  }
}

TEST(CachePolicy, Freshness) {
  struct Case {
    int32_t age;
    long timeout;
    bool fresh;
  };
  const Case cases[] = {
      // The database-only, default and static time-outs take any age.
      {INT32_MAX, kDbOnly, true},   {INT32_MAX, kNoPolicy, true}, {INT32_MAX, kStatic, true},
      // Timed: younger than the time-out.
      {59, 60, true},               {60, 60, false},              {0, 1, true},
      // No cache: nothing is young enough (an age of -1, a flagged stamp,
      // still is).
      {0, kNoCache, false},         {-1, kNoCache, true},
      // A time-out beyond 32 bits is read as its low 32 bits.
      {10, 0x100000000L + 20, true}, {30, 0x100000000L + 20, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zam::object::IsFresh(c.age, c.timeout), c.fresh)
        << "age " << c.age << " timeout " << c.timeout;
  }
  EXPECT_FALSE(zam::object::FreshnessNeedsAge(kStatic));
  EXPECT_TRUE(zam::object::FreshnessNeedsAge(kNoCache));
  EXPECT_TRUE(zam::object::FreshnessNeedsAge(kZamFile));
}

TEST(CachePolicy, PolicyOfEntry) {
  const CCString evaluated("timed;60");
  const CCString raw("no_cache");
  EXPECT_EQ(zam::object::PolicyOfEntry(&evaluated, raw), 60);
  EXPECT_EQ(zam::object::PolicyOfEntry(nullptr, raw), kNoCache);
  EXPECT_EQ(zam::object::PolicyOfEntry(nullptr, CCString()), kNoPolicy);
  const CCString empty;
  EXPECT_EQ(zam::object::PolicyOfEntry(&empty, raw), kNoPolicy);
}

}  // namespace

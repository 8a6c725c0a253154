// The device get/set pipeline against the sample model tree, with a fake
// device that counts every request: cache policies against the database,
// demonstration flags, sets, lists, definition texts, localisation, and the
// instance operations access functions use.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/globals.h"
#include "expr/evaluator.h"
#include "pipeline/pipeline_support.h"

using namespace pipelinetest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Texts_t = std::vector<std::string>;

// Exposes the run-time instance of a handle.
class OpenDevice : public CZAMDevice {
 public:
  // The copy shares the device but gets its own run-time instance through Instance.
  explicit OpenDevice(const CZAMDevice& device) { Clone(device); }
  CZAMDeviceInst* Instance() {
    // Returns null when the instance cannot be created, so callers must check before using it.
    return CreateDeviceInstance() == ZAM_OK ? GetDeviceInstance() : nullptr;
  }
};

// A device identified as "Test Pipeline" (files test_pipeline, generic); the
// fake device's counters start at 0 after identification.
class PipelineTest : public ::testing::Test {
 protected:
  // The first get identifies the device by the model OID. The second Reset clears that answer and
  // the counters, so each test counts only its own requests and sees only the answers it sets.
  void SetUp() override {
    // Demo flags are global, so they are cleared before and after every test.
    zam::frame::SetDemoFlags(0);
    Fake().Reset();
    Fake().answers[kModelOid] = {ModelName()};
    device_ = NewDevice();
    CCString source;
    ASSERT_EQ(ZAM_OK, device_->GetObjectSource(source, "ZAM_DEVICEMODEL"));
    Fake().Reset();
  }
  void TearDown() override { zam::frame::SetDemoFlags(0); }
  // Overridden by Mk2Test to identify the second model of the family.
  virtual const char* ModelName() const { return "Test Pipeline"; }

  // Get of a fresh binding for name.
  ZAMResult Get(CZAMBinding& binding, const char* name, long timeout = -2,
                const char* language = nullptr) {
    // A fresh binding each time, so values and errors from an earlier get never remain.
    binding = BindingOf(name);
    return device_->Get(binding, timeout, language);
  }
  // What the database holds for name (no device involved).
  ZAMResult Stored(const char* name, Texts_t& values) {
    CZAMBinding binding = BindingOf(name);
    // GetDb reads the database alone; the fake counters show no request is made.
    ZAMResult result = device_->GetDb(binding, nullptr);
    values = Texts(binding);
    return result;
  }

  std::unique_ptr<CZAMDevice> device_;
};

// No timeout, from -3 to 60, makes a db_only object ask the device. Once a value is stored, it is
// served however old it is: here it is 30 days old against a limit of 10 seconds.
TEST_F(PipelineTest, DatabaseOnlyNeverContactsTheDevice) {
  Fake().answers[TestOid(1)] = {"device"};
  for (long timeout : {-2L, -3L, -1L, 0L, 60L}) {
    SCOPED_TRACE(timeout);
    CZAMBinding binding;
    EXPECT_EQ(ZAM_ERR_NOT_FOUND, Get(binding, "TP_DB_ONLY", timeout));
    EXPECT_EQ(ZAM_ERR_NOT_FOUND, binding.GetError());
    EXPECT_EQ(0, binding.ValueList().Length());
  }
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_DB_ONLY", {"old"}, 86400 * 30));
  CZAMBinding binding;
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_DB_ONLY", 10));
  EXPECT_EQ(Texts_t{"old"}, Texts(binding));
  EXPECT_EQ(0, Fake().gets);
}

TEST_F(PipelineTest, StaticServesAnyAgeAndAsksOnlyWhenNothingIsStored) {
  Fake().answers[TestOid(2)] = {"fresh"};
  CZAMBinding binding;
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_STATIC"));
  EXPECT_EQ(Texts_t{"fresh"}, Texts(binding));
  EXPECT_EQ(1, Fake().gets);
  Texts_t stored;
  EXPECT_EQ(ZAM_OK, Stored("TP_STATIC", stored));
  EXPECT_EQ(Texts_t{"fresh"}, stored);

  // Overwrites the stored value with a year-old one; a static object still serves it instead of
  // asking again.
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_STATIC", {"a year old"}, 86400 * 365));
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_STATIC"));
  EXPECT_EQ(Texts_t{"a year old"}, Texts(binding));
  EXPECT_EQ(1, Fake().gets) << "a stored static value is never refreshed";
}

// TP_TIMED has a limit of 60 seconds. A value 10 seconds old is served, while one 120 seconds old
// makes the fake be asked.
TEST_F(PipelineTest, TimedServesYoungValuesAndRefreshesOldOnes) {
  Fake().answers[TestOid(3)] = {"new"};
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_TIMED", {"young"}, 10));
  CZAMBinding binding;
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_TIMED"));
  EXPECT_EQ(Texts_t{"young"}, Texts(binding));
  EXPECT_EQ(0, Fake().gets);

  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_TIMED", {"old"}, 120));
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_TIMED"));
  EXPECT_EQ(Texts_t{"new"}, Texts(binding));
  EXPECT_EQ(1, Fake().gets);
  // The refreshed answer is stored with the current time.
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_TIMED"));
  EXPECT_EQ(1, Fake().gets);

  // The caller's own age limit replaces the policy's.
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_TIMED", 0));
  EXPECT_EQ(2, Fake().gets);
}

// If the refresh fails, the get returns ZAM_ERR_STALE with the stored values. The binding's error
// carries the cause, here ZAM_ERR_STATUS from the unreachable fake.
TEST_F(PipelineTest, StaleValuesComeBackWhenTheRefreshFails) {
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_TIMED", {"old", "values"}, 120));
  Fake().reachable = false;
  CZAMBinding binding;
  EXPECT_EQ(ZAM_ERR_STALE, Get(binding, "TP_TIMED"));
  EXPECT_EQ((Texts_t{"old", "values"}), Texts(binding.ValueList()));
  EXPECT_EQ(ZAM_ERR_STATUS, binding.GetError()) << "the refresh's error";
  EXPECT_EQ(1, Fake().gets);
  Texts_t stored;
  EXPECT_EQ(ZAM_OK, Stored("TP_TIMED", stored));
  EXPECT_EQ((Texts_t{"old", "values"}), stored) << "a failed refresh stores nothing";

  // Nothing stored and no answer: the error, no values.
  EXPECT_EQ(ZAM_ERR_STATUS, Get(binding, "TP_STATIC"));
  EXPECT_EQ(ZAM_ERR_STATUS, binding.GetError());
  EXPECT_EQ(0, binding.ValueList().Length());
}

// When the device must be asked but its run-time instance cannot be made, a
// get fails with 15 and hands back no values, stale ones included; a set
// fails with 6 and stores nothing.
TEST_F(PipelineTest, NoInstanceMeansNoValues) {
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_TIMED", {"old", "values"}, 120));
  struct Case { const char* name; ZAMResult result; };
  const Case cases[] = {
      {"TP_TIMED", ZAM_ERR_NO_GET_INSTANCE},   // stale values stored
      {"TP_STATIC", ZAM_ERR_NO_GET_INSTANCE},  // nothing stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handle has no run-time instance yet, so the forced failure hits its first creation.
    CZAMDevice fresh(*device_);  // no instance yet
    CZAMDeviceInst::FailNextMakes(1);
    CZAMBinding binding = BindingOf(c.name);
    EXPECT_EQ(c.result, fresh.Get(binding, nullptr));
    EXPECT_EQ(c.result, binding.GetError());
    EXPECT_EQ(0, binding.ValueList().Length());
  }
  CZAMDevice fresh(*device_);
  CZAMDeviceInst::FailNextMakes(1);
  CZAMBinding set = BindingOf("TP_SETTABLE", "new");
  EXPECT_EQ(ZAM_ERR_NO_SET_INSTANCE, fresh.Set(set));
  // Clears any forced failure still pending, so later instances can be created.
  CZAMDeviceInst::FailNextMakes(0);
  Texts_t stored;
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, Stored("TP_SETTABLE", stored));
  EXPECT_EQ(0, Fake().gets + Fake().sets);
}

// The value stored beforehand is never served; each get asks the fake, and its answer is not
// written back.
TEST_F(PipelineTest, NoCacheAlwaysAsksAndStoresNothing) {
  Fake().answers[TestOid(4)] = {"now"};
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_NO_CACHE", {"stored"}, 0));
  CZAMBinding binding;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(ZAM_OK, Get(binding, "TP_NO_CACHE"));
    EXPECT_EQ(Texts_t{"now"}, Texts(binding));
    EXPECT_EQ(i, Fake().gets);
  }
  Texts_t stored;
  EXPECT_EQ(ZAM_OK, Stored("TP_NO_CACHE", stored));
  EXPECT_EQ(Texts_t{"stored"}, stored) << "answers of no_cache objects are not stored";
}

// TP_ZAM_FILE's policy returns its definition text whatever timeout the caller passes.
TEST_F(PipelineTest, ZamFileGivesTheDefinitionText) {
  for (long timeout : {-2L, 60L, 0L, -3L}) {
    SCOPED_TRACE(timeout);
    CZAMBinding binding;
    EXPECT_EQ(ZAM_OK, Get(binding, "TP_ZAM_FILE", timeout));
    EXPECT_EQ(Texts_t{"TestSnmp(.1.3.6.1.4.1.61299.5)"}, Texts(binding));
  }
  // Asked for with -4, any object gives its text; an object without
  // definition falls through to evaluation and fails with the look-up error.
  CZAMBinding binding;
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_STATIC", -4));
  EXPECT_EQ(Texts_t{"TestSnmp(.1.3.6.1.4.1.61299.2)"}, Texts(binding));
  EXPECT_EQ(ZAM_ERR_NO_ENTRY, Get(binding, "TP_NOWHERE", -4));
  EXPECT_EQ(0, binding.ValueList().Length());
  // A definition longer than the entry buffer is the text cut to 1023
  // characters, handed back, not evaluated.
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_LONG", -4));
  ASSERT_EQ(1u, Texts(binding).size());
  EXPECT_EQ(1023u, Texts(binding)[0].size());
  EXPECT_EQ(0u, Texts(binding)[0].find("TestSnmp(.1.3.6.1.4.1.61299.12)"));
  EXPECT_EQ(0, Fake().gets);
  Texts_t stored;
  // The definition texts above were not written to the database.
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, Stored("TP_ZAM_FILE", stored)) << "definitions are not stored";
}

// TP_NO_POLICY reports a timeout of -2, and the second answer is never fetched.
TEST_F(PipelineTest, ObjectWithoutPolicyIsServedLikeStatic) {
  Fake().answers[TestOid(6)] = {"first"};
  CZAMBinding binding;
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_NO_POLICY"));
  Fake().answers[TestOid(6)] = {"second"};
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_NO_POLICY"));
  EXPECT_EQ(Texts_t{"first"}, Texts(binding));
  EXPECT_EQ(1, Fake().gets);
}

// The fake has no answer for this object's OID, so TestSnmp returns ZAM_ERR_NO_SUCH. The marker
// "ZAM_NO_SUCH" is stored and then answers the next get without a request.
TEST_F(PipelineTest, MissingObjectOfTheDeviceIsStoredAsNoSuch) {
  CZAMBinding binding;
  EXPECT_EQ(ZAM_ERR_NO_SUCH, Get(binding, "TP_LACKING"));
  EXPECT_EQ(ZAM_ERR_NO_SUCH, binding.GetError());
  Texts_t stored;
  EXPECT_EQ(ZAM_ERR_NO_SUCH, Stored("TP_LACKING", stored));
  EXPECT_EQ(Texts_t{"ZAM_NO_SUCH"}, stored);
  // The stored answer serves the next get.
  EXPECT_EQ(ZAM_ERR_NO_SUCH, Get(binding, "TP_LACKING"));
  EXPECT_EQ(1, Fake().gets);
}

TEST_F(PipelineTest, ObjectWithoutEntryFailsWithTheLookUpError) {
  CZAMBinding binding;
  EXPECT_EQ(ZAM_ERR_NO_ENTRY, Get(binding, "TP_NOWHERE"));
  EXPECT_EQ(ZAM_ERR_NO_ENTRY, binding.GetError());
  EXPECT_EQ(ZAM_ERR_NO_ENTRY, Get(binding, "TP_EMPTY")) << "an empty entry defines nothing";
}

TEST_F(PipelineTest, DemoFlagsServeTheDatabaseAndKeepSetsFromTheDevice) {
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_TIMED", {"a day old"}, 86400));
  // Any demo flag makes gets serve stored values of any age, even with a timeout of 5. db_only
  // objects still never ask the device.
  zam::frame::SetDemoFlags(4);  // any flag: every get is static
  CZAMBinding binding;
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_TIMED", 5));
  EXPECT_EQ(Texts_t{"a day old"}, Texts(binding));
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, Get(binding, "TP_DB_ONLY")) << "db_only stays database only";
  EXPECT_EQ(0, Fake().gets);

  // "create": answers of no_cache objects are stored too.
  zam::frame::SetDemoFlags(1);
  Fake().answers[TestOid(4)] = {"kept"};
  // With flag 1, the no_cache answer is stored. Because the flags also make gets static, the
  // stored "kept" is then served instead of "changed".
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_NO_CACHE"));
  EXPECT_EQ(1, Fake().gets);
  Texts_t stored;
  EXPECT_EQ(ZAM_OK, Stored("TP_NO_CACHE", stored));
  EXPECT_EQ(Texts_t{"kept"}, stored);
  Fake().answers[TestOid(4)] = {"changed"};
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_NO_CACHE"));
  EXPECT_EQ(Texts_t{"kept"}, Texts(binding));
  EXPECT_EQ(1, Fake().gets);

  // "run": a set only stores.
  zam::frame::SetDemoFlags(2);
  CZAMBinding set = BindingOf("TP_SETTABLE", "demo");
  EXPECT_EQ(ZAM_OK, device_->Set(set));
  EXPECT_EQ(0, Fake().sets);
  EXPECT_EQ(ZAM_OK, Stored("TP_SETTABLE", stored));
  EXPECT_EQ(Texts_t{"demo"}, stored);
}

TEST_F(PipelineTest, SetHandsTheValuesToTheSetExpressionAndStoresThem) {
  CZAMBinding set = BindingOf("TP_SETTABLE", "hello");
  set.AddValue(CZAMValue("world", ZAM_TYPE_STRING));
  EXPECT_EQ(ZAM_OK, device_->Set(set));
  // TestSnmpSet writes the values it receives into the fake's answers, so that entry shows what
  // the set expression was handed.
  EXPECT_EQ(1, Fake().sets);
  EXPECT_EQ((Texts_t{"hello", "world"}), Fake().answers[TestOid(8)]);
  Texts_t stored;
  EXPECT_EQ(ZAM_OK, Stored("TP_SETTABLE", stored));
  EXPECT_EQ((Texts_t{"hello", "world"}), stored);

  // A refused set stores nothing and carries the error.
  Fake().reachable = false;
  CZAMBinding refused = BindingOf("TP_SETTABLE", "lost");
  EXPECT_EQ(ZAM_ERR_STATUS, device_->Set(refused));
  EXPECT_EQ(ZAM_ERR_STATUS, refused.GetError());
  EXPECT_EQ(ZAM_OK, Stored("TP_SETTABLE", stored));
  EXPECT_EQ((Texts_t{"hello", "world"}), stored);
}

// static and db_only sets are only stored. A no_cache set reaches the device but is not stored. A
// normal set does both.
TEST_F(PipelineTest, SetsOfStaticAndDatabaseOnlyObjectsStayInTheDatabase) {
  struct Case {
    const char* name;
    int sets;     // requests that reach the device
    bool stored;  // whether the database holds the new value afterwards
  } cases[] = {
      {"TP_STATIC", 0, true},
      {"TP_DB_ONLY", 0, true},
      {"TP_NO_CACHE", 1, false},
      {"TP_SETTABLE", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().sets = 0;
    CZAMBinding set = BindingOf(c.name, "value");
    EXPECT_EQ(ZAM_OK, device_->Set(set));
    EXPECT_EQ(c.sets, Fake().sets);
    Texts_t stored;
    EXPECT_EQ(c.stored ? ZAM_OK : ZAM_ERR_NOT_FOUND, Stored(c.name, stored));
  }
  CZAMBinding noEntry = BindingOf("TP_NOWHERE", "value");
  EXPECT_EQ(ZAM_ERR_NO_ENTRY, device_->Set(noEntry));
}

TEST_F(PipelineTest, ListWithAFailingMemberKeepsItsOrder) {
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_STATIC", {"s"}, 5));
  ASSERT_EQ(ZAM_OK, StoreAged(*device_, "TP_DB_ONLY", {"d"}, 5));
  CZAMBindingList list;
  for (const char* name : {"TP_STATIC", "TP_NOWHERE", "TP_DB_ONLY"}) {
    list.AddBinding(CZAMObject(name));
  }
  // Bindings keep their order. The failing member carries its own error and the others keep their
  // values, while the call as a whole returns ZAM_ERR_SOME_SETS_FAILED.
  EXPECT_EQ(ZAM_ERR_SOME_SETS_FAILED, device_->Get(list, -2, nullptr));
  ASSERT_EQ(3, list.Length());
  struct Expect {
    const char* name;
    unsigned long error;
    Texts_t values;
  } expected[] = {{"TP_STATIC", 0, {"s"}}, {"TP_NOWHERE", ZAM_ERR_NO_ENTRY, {}},
                  {"TP_DB_ONLY", 0, {"d"}}};
  for (int i = 0; i < 3; ++i) {
    CZAMBinding binding;
    ASSERT_EQ(ZAM_OK, list.GetBindingAt(i, binding));
    EXPECT_STREQ(expected[i].name, binding.GetObjectName());
    EXPECT_EQ(expected[i].error, binding.GetError());
    EXPECT_EQ(expected[i].values, Texts(binding.ValueList()));
  }

  CZAMBindingList good;
  good.AddBinding(CZAMObject("TP_STATIC"));
  good.AddBinding(CZAMObject("TP_DB_ONLY"));
  // Both members are stored, so neither Get nor GetDb makes a request.
  EXPECT_EQ(ZAM_OK, device_->Get(good, nullptr));
  EXPECT_EQ(ZAM_OK, device_->GetDb(good, nullptr));
  EXPECT_EQ(2, good.Length());
  EXPECT_EQ(0, Fake().gets);
}

TEST_F(PipelineTest, SetListWithAFailingMember) {
  CZAMBindingList list;
  list.AddBinding(CZAMObject("TP_SETTABLE"), CZAMValue("one", ZAM_TYPE_STRING));
  list.AddBinding(CZAMObject("TP_NOWHERE"), CZAMValue("two", ZAM_TYPE_STRING));
  list.AddBinding(CZAMObject("TP_STATIC"), CZAMValue("three", ZAM_TYPE_STRING));
  // The failing middle member does not stop the third member from being stored.
  EXPECT_EQ(ZAM_ERR_SOME_SETS_FAILED, device_->Set(list));
  ASSERT_EQ(3, list.Length());
  CZAMBinding second;
  ASSERT_EQ(ZAM_OK, list.GetBindingAt(1, second));
  EXPECT_STREQ("TP_NOWHERE", second.GetObjectName());
  EXPECT_EQ(ZAM_ERR_NO_ENTRY, second.GetError());
  Texts_t stored;
  EXPECT_EQ(ZAM_OK, Stored("TP_STATIC", stored));
  EXPECT_EQ(Texts_t{"three"}, stored);
}

// A default-constructed handle has no device. A single get or set returns ZAM_ERR_INVALID_STATE,
// and the binding's values are untouched.
TEST_F(PipelineTest, InvalidDeviceLeavesTheBindingAlone) {
  CZAMDevice invalid;
  CZAMBinding binding = BindingOf("TP_STATIC", "untouched");
  EXPECT_EQ(ZAM_ERR_INVALID_STATE, invalid.Get(binding, nullptr));
  EXPECT_EQ(Texts_t{"untouched"}, Texts(binding));
  EXPECT_EQ(ZAM_ERR_INVALID_STATE, invalid.Set(binding));
  CZAMBindingList list;
  list.AddBinding(CZAMObject("TP_STATIC"));
  EXPECT_EQ(ZAM_ERR_SOME_SETS_FAILED, invalid.Get(list, nullptr));
  EXPECT_EQ(ZAM_ERR_INVALID_STATE, invalid.Set(list));
  EXPECT_EQ(ZAM_ERR_INVALID_STATE, invalid.SetModelName("x"));
  // Operations that need the run-time instance report their own codes for a
  // device that has none, never out-of-memory.
  CZAMValue value("$READY", ZAM_TYPE_TOKEN_STRING);
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, invalid.Localize(value, "en"));
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, invalid.LocalizeNumber(value, "en"));
  EXPECT_EQ(ZAM_ERR_INVALID_STATE, invalid.ListAllObjects(list));
  CCString source("untouched");
  EXPECT_EQ(ZAM_ERR_FAILURE, invalid.GetObjectSource(source, "TP_STATIC"));
  EXPECT_EQ(0, Fake().gets);
}

// The fallback order is the language's chain, then English. Without a language, the token is
// returned unchanged.
TEST_F(PipelineTest, TokenTextsAreLocalizedWithFallbacks) {
  struct Case {
    const char* state;     // what the device reports
    const char* language;  // null: no localisation
    const char* text;
  } cases[] = {
      {"1", "de", "Bereit"},         // generic's German file
      {"1", "en", "Ready"},
      {"2", "de", "Beschäftigt"},    // the family's own German file
      {"2", "fr", "Busy"},           // no French: English
      {"2", nullptr, "$TP_BUSY"},    // no language: the token itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + "/" + (c.language ? c.language : "null"));
    Fake().answers[TestOid(10)] = {c.state};
    CZAMBinding binding;
    EXPECT_EQ(ZAM_OK, Get(binding, "TP_STATE", 0, c.language));
    EXPECT_EQ(Texts_t{c.text}, Texts(binding));
  }
  // A text missing in every language: the key without "$".
  CZAMBinding binding = BindingOf("TP_TWO_STATES");
  Fake().answers[TestOid(11)] = {"$NOWHERE_KEY", "READY"};
  EXPECT_EQ(ZAM_OK, device_->Get(binding, "de"));
  EXPECT_EQ((Texts_t{"NOWHERE_KEY", "READY"}), Texts(binding))
      << "strings without $ pass unchanged";
}

TEST_F(PipelineTest, LocalizeAndLocalizeNumberOfTheDevice) {
  struct Case {
    CZAMValue value;
    const char* language;
    bool number;
    const char* text;
  } cases[] = {
      {CZAMValue(1234567L), "de", false, "1.234.567"},
      {CZAMValue(1234567L), "en", false, "1,234,567"},
      {CZAMValue("READY", ZAM_TYPE_STRING), "de", false, "Bereit"},
      {CZAMValue("$READY", ZAM_TYPE_STRING), "de", false, "Bereit"},
      {CZAMValue("-1234.5", ZAM_TYPE_STRING), "de", true, "-1.234,5"},
      {CZAMValue(1000L), "fr", true, "1.000"},  // no French file: "." for both
  };
  for (const Case& c : cases) {
    CZAMValue value(c.value);
    SCOPED_TRACE(c.text);
    ZAMResult result = c.number ? device_->LocalizeNumber(value, c.language)
                                : device_->Localize(value, c.language);
    EXPECT_EQ(ZAM_OK, result);
    CCString text;
    value.GetString(text);
    EXPECT_EQ(std::string(c.text), text.str());
  }
  CZAMDevice invalid;
  CZAMValue value(5L);
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, invalid.Localize(value, "de"));
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, invalid.LocalizeNumber(value, "de"));
}

// The variable is evaluated again at each reference, so a changed device answer shows up at once.
TEST_F(PipelineTest, ModelFileVariablesAreEvaluatedAtEveryReference) {
  Fake().answers[TestOid(9)] = {"v1"};
  CZAMBinding binding;
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_VARIABLE_READER"));
  EXPECT_EQ(Texts_t{"v1"}, Texts(binding));
  Fake().answers[TestOid(9)] = {"v2"};
  EXPECT_EQ(ZAM_OK, Get(binding, "TP_VARIABLE_READER"));
  EXPECT_EQ(Texts_t{"v2"}, Texts(binding));

  OpenDevice open(*device_);
  CZAMDeviceInst* instance = open.Instance();
  ASSERT_NE(nullptr, instance);
  CZAMValueList values;
  values.AddValue(CZAMValue("leftover", ZAM_TYPE_STRING));
  // The values already in the list ("leftover") are replaced, not appended to.
  EXPECT_EQ(ZAM_OK, instance->GetVariableValue(values, "TP_VARIABLE"));
  EXPECT_EQ(Texts_t{"v2"}, Texts(values));
  // An empty name gives ZAM_OK with a single value of type NONE.
  EXPECT_EQ(ZAM_OK, instance->GetVariableValue(values, ""));
  ASSERT_EQ(1, values.Length());
  CZAMValue none;
  values.GetFirstValue(none);
  EXPECT_EQ(ZAM_TYPE_NONE, none.GetValueType());
  EXPECT_EQ(ZAM_ERR_NO_VARIABLE, instance->GetVariableValue(values, "TP_NO_VARIABLE"));
  // The evaluator's own variables come first.
  CZAMValueList own;
  own.AddValue(CZAMValue("mine", ZAM_TYPE_STRING));
  // A variable set on the evaluator takes precedence over the model file's definition of the same
  // name.
  instance->GetEvaluator()->SetVariable("TP_VARIABLE", own);
  EXPECT_EQ(ZAM_OK, instance->GetVariableValue(values, "TP_VARIABLE"));
  EXPECT_EQ(Texts_t{"mine"}, Texts(values));
}

// TP_SELF is no_cache and reads itself through TestGetObject. The get ends with ZAM_ERR_NULL_DATA
// and no values.
TEST_F(PipelineTest, AnObjectReadingItselfEndsWithAnError) {
  CZAMBinding binding;
  EXPECT_EQ(ZAM_ERR_NULL_DATA, Get(binding, "TP_SELF"));
  EXPECT_EQ(0, binding.ValueList().Length());
}

TEST_F(PipelineTest, TimeoutOfAnObjectForTheDevice) {
  struct Case {
    const char* name;
    long timeout;
  } cases[] = {
      {"TP_TIMED", 60},  {"TP_STATIC", -3},    {"TP_DB_ONLY", -1},   {"TP_NO_CACHE", 0},
      {"TP_ZAM_FILE", -4}, {"TP_NO_POLICY", -2}, {"TP_NOWHERE", -2},
      {"ZAM_DISPLAY_NAME", 3600},
  };
  // Each object's timeout comes from its cache policy. An object without a policy or without an
  // entry reports -2, and so does any object on an invalid handle.
  for (const Case& c : cases) {
    EXPECT_EQ(c.timeout, CZAMObject(c.name).GetTimeout(*device_)) << c.name;
  }
  CZAMDevice invalid;
  EXPECT_EQ(-2, CZAMObject("TP_TIMED").GetTimeout(invalid));
}

TEST_F(PipelineTest, EvaluateEntryOfTheInstance) {
  OpenDevice open(*device_);
  CZAMDeviceInst* instance = open.Instance();
  ASSERT_NE(nullptr, instance);
  Fake().answers[TestOid(2)] = {"x"};
  CZAMValueList values;
  EXPECT_EQ(ZAM_OK, instance->EvaluateEntry(values, "TP_STATIC", "objects"));
  EXPECT_EQ(Texts_t{"x"}, Texts(values));
  // For the same missing entry, EvaluateEntry returns ZAM_ERR_NO_ENTRY while CollectEntryValues
  // returns ZAM_ERR_NOT_FOUND.
  EXPECT_EQ(ZAM_ERR_NO_ENTRY, instance->EvaluateEntry(values, "TP_NOWHERE", "objects"));
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, instance->CollectEntryValues(values, "TP_NOWHERE", "objects"));

  UADDR address{};
  int port = 0;
  EXPECT_EQ(ZAM_OK, instance->GetAddress(address, port));
  // NewDevice adds every device with port 1.
  EXPECT_EQ(1, port);
  EXPECT_EQ(0, std::memcmp(&address, static_cast<const UADDR*>(*device_), sizeof(UADDR)));
  // The instance points back to the handle that created it, not to device_.
  EXPECT_EQ(static_cast<CZAMDevice*>(&open), instance->GetDevice());
}

// --- the second model of the test family ---------------------------------------------

class Mk2Test : public PipelineTest {
 protected:
  // The chain is test_pipeline_mk2, then test_pipeline, then generic, so mk2's definitions come
  // first.
  const char* ModelName() const override { return "Test Pipeline Mk2"; }
};

TEST_F(Mk2Test, ObjectSourcesAndTheListOfAllObjects) {
  struct Case {
    const char* name;
    ZAMResult result;
    const char* file;
  } cases[] = {
      {"TP_STATIC", ZAM_OK, "test_pipeline_mk2\\test_pipeline_mk2.zam"},
      {"TP_DB_ONLY", ZAM_OK, "test_pipeline\\test_pipeline.zam"},
      {"ZAM_VENDOR", ZAM_OK, "generic\\generic.zam"},
      {"TP_NOWHERE", ZAM_ERR_NO_ENTRY, ""},
  };
  for (const Case& c : cases) {
    CCString file("previous");
    EXPECT_EQ(c.result, device_->GetObjectSource(file, c.name)) << c.name;
    // On failure, the output is emptied and "previous" does not remain.
    EXPECT_EQ(std::string(c.file), file.str()) << c.name;
  }

  CZAMBindingList all;
  // The list is cleared before it is filled, so this entry must be gone afterwards.
  all.AddBinding(CZAMObject("CALLER_LEFTOVER"));
  EXPECT_EQ(ZAM_OK, device_->ListAllObjects(all));
  std::map<std::string, int> seen;
  CZAMBinding binding;
  for (int i = 0; all.GetBindingAt(i, binding) == ZAM_OK; ++i) {
    ++seen[binding.GetObjectName()];
    EXPECT_EQ(0, binding.ValueList().Length());
  }
  EXPECT_EQ(1, seen["TP_STATIC"]) << "defined twice along the chain, listed once";
  EXPECT_EQ(1, seen["TP_MK2_ONLY"]);
  EXPECT_EQ(1, seen["ZAM_DEVICEMODEL"]);
  EXPECT_EQ(0, seen.count("TP_EMPTY")) << "an empty entry defines nothing";
  EXPECT_EQ(0, seen.count("CALLER_LEFTOVER"));
  EXPECT_EQ(0, Fake().gets);
}

TEST_F(Mk2Test, NumberedEntriesAreReadFromOneFileInOrder) {
  OpenDevice open(*device_);
  CZAMDeviceInst* instance = open.Instance();
  ASSERT_NE(nullptr, instance);
  Fake().answers[TestOid(20)] = {"first"};
  Fake().answers[TestOid(22)] = {"third", "fourth"};
  CZAMValueList values;
  // Numbered entries are read in order, and the first missing number ends the walk.
  EXPECT_EQ(ZAM_OK, instance->GetPLObjectValues(values, "panel order"));
  EXPECT_EQ((Texts_t{"first", "second", "third", "fourth"}), Texts(values))
      << "plorder03 is missing: plorder04 is never read";
  EXPECT_EQ(ZAM_ERR_NO_ENTRY, instance->GetPLObjectValues(values, "no such section"));

  // An evaluation error stops the walk and is returned.
  Fake().answers.erase(TestOid(20));
  values.RemoveAll();
  // With the first entry's answer removed, its evaluation fails; the error is returned and no
  // values are kept.
  EXPECT_EQ(ZAM_ERR_NO_SUCH, instance->GetPLObjectValues(values, "panel order"));
  EXPECT_EQ(0, values.Length());
}

TEST_F(Mk2Test, EntryValuesCollectedOverTheChain) {
  OpenDevice open(*device_);
  CZAMDeviceInst* instance = open.Instance();
  ASSERT_NE(nullptr, instance);
  Fake().answers[TestOid(2)] = {"a", "b"};
  Fake().answers[".1.3.6.1.4.1.61299.2.2"] = {"b", "c"};
  CZAMValueList values;
  // The first definition, from mk2, asks ".2.2" and gives b and c. The second, from test_pipeline,
  // gives a and b. The repeated b is dropped, which leaves b, c, a.
  EXPECT_EQ(ZAM_OK, instance->CollectEntryValues(values, "TP_STATIC", "objects"));
  EXPECT_EQ((Texts_t{"b", "c", "a"}), Texts(values));
  Fake().reachable = false;
  values.RemoveAll();
  // A failed evaluation along the chain is returned as the call's result.
  EXPECT_EQ(ZAM_ERR_STATUS, instance->CollectEntryValues(values, "TP_STATIC", "objects"));
}

}  // namespace

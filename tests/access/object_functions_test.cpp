// The object and database access functions, evaluated in a device's context
// on a copy of the sample tree with a model of their own ("OA Test"). The
// device is the counting stand-in of the pipeline tests, so "the device was
// asked again" and "the device was not asked" are counted, not assumed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/object_functions.h"
#include "expr/evaluator.h"
#include "expr/test_functions.h"
#include "zam/expr.h"
#include "pipeline/pipeline_support.h"

using namespace pipelinetest;

namespace {

// The model of these tests. Snmp, SnmpSet become the stand-in's functions
// when the tree is copied.
const char* const kModel = R"(; OA Test: objects that exercise the object and database functions.
[conditional]
Inherit=generic

[objects]
ZAM_DEVICEMODEL=[#OA Test#]
OA_TRUE=yes
OA_FALSE=ZAM_FALSE
OA_ZERO=0
OA_FLOAT=1.5
OA_PAIR=TestVals(a, b)
OA_FAILS=TestFail(14)
OA_UNDEF=ZAM_UNDEF
OA_DEVICE=Snmp(.1.3.6.1.4.1.61299.40)
OA_DEVICE_PAIR=Snmp(.1.3.6.1.4.1.61299.41)
OA_STORE_A=Snmp(.1.3.6.1.4.1.61299.42)
OA_STORE_B=Snmp(.1.3.6.1.4.1.61299.43)
OA_NOCAP=GetCapObject(fax)
ZAM_DEVICE_CAPABILITIES_OBJECTS=TestVals(Duplex, Stapler, 7)

[set objects]
OA_STORE_A=SnmpSet(.1.3.6.1.4.1.61299.42)
OA_STORE_B=SnmpSet(.1.3.6.1.4.1.61299.43)
OA_UNDEF_SET=TestFail(19)
OA_REFUSING=TestFail(56)

[mysection]
OA_TRUE=[#from mysection#]

[bits]
0=zero
1=one
2=two
3=TestFail(14)
4=TestVals()
31=top

[papers]
plorder00=P_FAIL
plorder01=P_EMPTY
plorder02=P_UNDEF
plorder03=P_GOOD
plorder04=P_LATE
P_FAIL=TestFail(14)
P_EMPTY=[##]
P_UNDEF=[#ZAM_UNDEF#]
P_GOOD=A4
P_LATE=Snmp(.1.3.6.1.4.1.61299.44)

[trays]
plorder00=T_NONE
plorder01=T_PAIR
plorder02=T_LATE
T_NONE=[##]
T_PAIR=TestVals(upper, lower)
T_LATE=late

[writers]
plorder00=W_FAIL
plorder01=W_GOOD
plorder02=W_LATE
W_FAIL=TestFail(14)
W_GOOD=SnmpSet(.1.3.6.1.4.1.61299.45)
W_LATE=SnmpSet(.1.3.6.1.4.1.61299.46)

[refusing_writers]
plorder00=R_REFUSED
plorder01=R_GOOD
R_REFUSED=TestFail(56)
R_GOOD=SnmpSet(.1.3.6.1.4.1.61299.47)

[failing_writers]
plorder00=F_ONE
F_ONE=TestFail(14)

[object cache info]
OA_DEVICE=timed;600
OA_DEVICE_PAIR=timed;600
OA_STORE_A=timed;600
OA_STORE_B=timed;600
)";

// Builds the library once for the whole test program: the OA Test model is written into a scratch
// model root, the sample tree is copied beside it, the CZAM library is created over both scratch
// roots, and the functions the model and the test expressions call by name are registered.
class ObjectFunctionsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Both paths end in a separator, so file names can be appended directly; the model root is the
    // "models/" folder inside its scratch directory.
    g_root = zamtest::ScratchDir("objaccess_models") + "/models/";
    g_data = zamtest::ScratchDir("objaccess_data") + "/";
    WriteAll(fs::path(g_root) / "oa_test" / "oa_test.zam", kModel);
    CopyModelTree(g_root);  // rewrites the SNMP calls of oa_test too
    // Created only after every model file is in place; its state is asserted so that a broken tree
    // stops all tests at once instead of failing each case separately.
    g_library = std::make_unique<CZAM>(g_root.c_str(), g_data.c_str(), nullptr, 0, 0, 0);
    ASSERT_EQ(ZAM_OK, g_library->State());
    // The three TestSnmp functions are the targets of the Snmp and SnmpSet calls in the copied
    // tree; TestVals and TestFail are used by kModel entries such as OA_PAIR and OA_FAILS, and by
    // the test expressions themselves.
    RegisterAccessFunction("TestSnmp", TestSnmp);
    RegisterAccessFunction("TestSnmpExists", TestSnmpExists);
    RegisterAccessFunction("TestSnmpSet", TestSnmpSet);
    RegisterAccessFunction("TestVals", zamtest::FnVals);
    RegisterAccessFunction("TestFail", zamtest::FnFail);
  }
  // Removes every database entry the tests stored before the library itself is destroyed.
  void TearDown() override {
    CZAMDatabase().RemoveAll();
    g_library.reset();
  }
};

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new ObjectFunctionsEnvironment);  // owned by gtest

// Reaches the run-time instance of a handle.
class OpenDevice : public CZAMDevice {
 public:
  // A clone of the caller's handle; the subclass exists only so that Instance can call
  // CreateDeviceInstance and GetDeviceInstance.
  explicit OpenDevice(const CZAMDevice& device) { Clone(device); }
  // Gives nullptr when the instance cannot be created; the fixture asserts on that, so tests never
  // evaluate against a null device.
  CZAMDeviceInst* Instance() {
    return CreateDeviceInstance() == ZAM_OK ? GetDeviceInstance() : nullptr;
  }
};

// "none", "int 5", "bool true", "str text", "bin 0A0B", "float 1.5".
std::string Describe(const CZAMValue& value) {
  // The text is read once for every type, but the boolean and none cases do not use it; any type
  // without its own case is reported with its numeric type code followed by its text.
  CCString text;
  value.GetString(text);
  switch (value.GetValueType()) {
    case ZAM_TYPE_NONE: return "none";
    case ZAM_TYPE_INTEGER: return "int " + text.str();
    case ZAM_TYPE_BOOLEAN: return value.GetBoolean() ? "bool true" : "bool false";
    case ZAM_TYPE_STRING: return "str " + text.str();
    case ZAM_TYPE_BINARY: return "bin " + text.str();
    default: return "type " + std::to_string(value.GetValueType()) + " " + text.str();
  }
}

// Reads positions 0, 1, 2, … until GetValueAt stops returning ZAM_OK, so an empty list gives an
// empty vector.
std::vector<std::string> Describe(const CZAMValueList& values) {
  std::vector<std::string> out;
  CZAMValue value;
  for (int i = 0; values.GetValueAt(i, value) == ZAM_OK; ++i) out.push_back(Describe(value));
  return out;
}

using Described = std::vector<std::string>;

// One row of a table-driven test: the expression text and the result code Evaluate must return for
// it.
struct Case {
  const char* expression;
  ZAMResult code;
  Described values;  // checked only when code is 0
};

// Each test gets a fresh device identified as the OA Test model, and its counters start from zero.
class ObjectFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the answers and counts left over from the previous test before the model
    // identification is answered.
    Fake().Reset();
    // The same text as ZAM_DEVICEMODEL in kModel; the source check below confirms that the device
    // really was matched to oa_test.
    Fake().answers[kModelOid] = {"OA Test"};
    device_ = NewDevice();
    open_ = std::make_unique<OpenDevice>(*device_);
    instance_ = open_->Instance();
    ASSERT_NE(nullptr, instance_);
    CCString source;
    // OA_TRUE is defined both in oa_test and, with another value, in mysection, so its source file
    // shows which model the device uses; the path is given with a backslash.
    ASSERT_EQ(ZAM_OK, open_->GetObjectSource(source, "OA_TRUE"));
    ASSERT_EQ(std::string("oa_test\\oa_test.zam"), source.str());
    // Also drops the model answer and the requests made while opening, so Asked, gets and sets
    // count only the test's own calls.
    Fake().Reset();
  }

  // Evaluates text in the device's context, starting from the values given.
  ZAMResult Eval(const char* text, CZAMValueList& values) {
    // The list is both input and output: set expressions read the values to write from it, and the
    // results are left in it.
    return instance_->GetEvaluator()->Evaluate(text, values);
  }
  // Describes whatever the list holds after evaluation, even when the code is an error.
  ZAMResult Eval(const char* text, Described& described) {
    CZAMValueList values;
    ZAMResult code = Eval(text, values);
    described = Describe(values);
    return code;
  }
  // SCOPED_TRACE labels every failure with its expression; the values are compared only for cases
  // that expect ZAM_OK.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expression);
      Described got;
      EXPECT_EQ(c.code, Eval(c.expression, got));
      if (c.code == ZAM_OK) {
        EXPECT_EQ(c.values, got);
      }
    }
  }
  // What the database holds for name.
  Described Stored(const char* name) {
    // A failed lookup returns the single marker "nothing", which distinguishes "never stored" from
    // a stored empty list.
    CZAMBinding binding = BindingOf(name);
    if (device_->GetDb(binding, nullptr) != ZAM_OK) return {"nothing"};
    return Describe(binding.ValueList());
  }
  // Counts the entries of Fake().asked equal to oid, so every repeated request of the same OID is
  // counted separately.
  int Asked(const std::string& oid) const {
    int n = 0;
    for (const std::string& asked : Fake().asked) n += asked == oid ? 1 : 0;
    return n;
  }

  // device_ owns the handle, open_ is the clone the instance comes from, and instance_ is borrowed
  // from open_ and never deleted here.
  std::unique_ptr<CZAMDevice> device_;
  std::unique_ptr<OpenDevice> open_;
  CZAMDeviceInst* instance_ = nullptr;
};

// A single value passes only when it is true; false, zero, a float, a failure or a missing entry
// all give the third argument, or none when it is absent. Two or more values pass as they are, and
// the second argument names the section.
TEST_F(ObjectFunctionsTest, GetObjectPassesThroughTrueAndSeveralValuesElseTheDefault) {
  Check({
      {"GetObject(OA_TRUE)", ZAM_OK, {"str yes"}},
      {"GetObject(OA_PAIR)", ZAM_OK, {"str a", "str b"}},
      // A single false value gives the default, not the value.
      {"GetObject(OA_FALSE)", ZAM_OK, {"none"}},
      {"GetObject(OA_FALSE, objects, 0)", ZAM_OK, {"int 0"}},
      {"GetObject(OA_ZERO, objects, dflt)", ZAM_OK, {"str dflt"}},
      // A float has no truth: the default as well.
      {"GetObject(OA_FLOAT, objects, 9)", ZAM_OK, {"int 9"}},
      {"GetObject(OA_FAILS, objects, 7)", ZAM_OK, {"int 7"}},
      {"GetObject(OA_MISSING, objects, 7)", ZAM_OK, {"int 7"}},
      {"GetObject(OA_MISSING)", ZAM_OK, {"none"}},
      // Another section; the same key elsewhere is not read.
      {"GetObject(OA_TRUE, mysection)", ZAM_OK, {"str from mysection"}},
      {"GetObject(OA_PAIR, mysection, 3)", ZAM_OK, {"int 3"}},
      {"getobject(OA_TRUE)", ZAM_OK, {"str yes"}},
  });
}

// GetObject asks the device on every call (two asks) and stores nothing. The first GetDBObject
// makes the third ask and stores the answer, and the second call is served from the database, so
// the count stays at 3.
TEST_F(ObjectFunctionsTest, GetObjectEvaluatesWithoutTheCacheWhileGetDBObjectUsesIt) {
  const std::string oid = TestOid(40);
  Fake().answers[oid] = {"fresh"};
  Described got;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ZAM_OK, Eval("GetObject(OA_DEVICE)", got));
    EXPECT_EQ(Described{"str fresh"}, got);
  }
  EXPECT_EQ(2, Asked(oid));
  EXPECT_EQ(Described{"nothing"}, Stored("OA_DEVICE"));  // GetObject stores nothing

  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ZAM_OK, Eval("GetDBObject(OA_DEVICE)", got));
    EXPECT_EQ(Described{"str fresh"}, got);
  }
  EXPECT_EQ(3, Asked(oid));  // the second answer came from the database
  EXPECT_EQ(Described{"str fresh"}, Stored("OA_DEVICE"));
}

// The values of each named object are joined in order, undefined names are skipped, and the result
// is undefined only when every name is undefined (OA_UNDEF and OA_NOCAP). A name given as a number
// is a missing argument, and an unknown name has no entry.
TEST_F(ObjectFunctionsTest, GetDBObjectCollectsSkipsUndefinedAndStopsOnFailures) {
  Fake().answers[TestOid(41)] = {"p", "q"};
  Check({
      {"GetDBObject(TestVals(OA_UNDEF, OA_DEVICE_PAIR))", ZAM_OK, {"str p", "str q"}},
      {"GetDBObject(TestVals(OA_TRUE, OA_PAIR))", ZAM_OK, {"str yes", "str a", "str b"}},
      {"GetDBObject(TestVals(OA_UNDEF, OA_NOCAP))", ZAM_ERR_UNDEFINED, {}},
      {"GetDBObject(OA_TRUE, -2)", ZAM_OK, {"str yes"}},
      // A failure other than "undefined" ends the walk with its code.
      {"GetDBObject(TestVals(OA_TRUE, OA_FAILS, OA_PAIR))", ZAM_ERR_STATUS, {}},
      {"GetDBObject(OA_MISSING)", ZAM_ERR_NO_ENTRY, {}},
      {"GetDBObject(5)", ZAM_ERR_MISSING_ARGUMENT, {}},
      {"GetDBObject(TestVals(OA_TRUE, 5))", ZAM_ERR_MISSING_ARGUMENT, {}},
  });
}

// The time-out is -1 for the database only and 0 for no cache. The trace: -1 finds nothing (no
// ask); the default call asks and stores "first"; -1 returns "first" even though the answer has
// changed; 0 asks again and gets "second", two asks in all.
TEST_F(ObjectFunctionsTest, GetDBObjectPassesItsTimeOutToThePipeline) {
  const std::string oid = TestOid(40);
  Fake().answers[oid] = {"first"};
  Described got;
  // Database only, nothing stored yet: not found, and the device is not asked.
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, Eval("GetDBObject(OA_DEVICE, -1)", got));
  EXPECT_EQ(0, Asked(oid));
  ASSERT_EQ(ZAM_OK, Eval("GetDBObject(OA_DEVICE)", got));
  Fake().answers[oid] = {"second"};
  ASSERT_EQ(ZAM_OK, Eval("GetDBObject(OA_DEVICE, -1)", got));
  EXPECT_EQ(Described{"str first"}, got);
  // No cache: the device again.
  ASSERT_EQ(ZAM_OK, Eval("GetDBObject(OA_DEVICE, 0)", got));
  EXPECT_EQ(Described{"str second"}, got);
  EXPECT_EQ(2, Asked(oid));
}

// The same incoming list goes to each name in turn: both OIDs receive "v1" and 2, OA_STORE_B is
// stored, two sets are made, and the list is returned unchanged.
TEST_F(ObjectFunctionsTest, SetDBObjectWritesEveryNamedObjectThroughThePipeline) {
  CZAMValueList values;
  values.AddValue(CZAMValue("v1", ZAM_TYPE_STRING));
  values.AddValue(CZAMValue(2));
  ASSERT_EQ(ZAM_OK, Eval("SetDBObject(TestVals(OA_STORE_A, OA_STORE_B))", values));
  EXPECT_EQ((Described{"str v1", "int 2"}), Describe(values));
  EXPECT_EQ((std::vector<std::string>{"v1", "2"}), Fake().answers[TestOid(42)]);
  EXPECT_EQ((std::vector<std::string>{"v1", "2"}), Fake().answers[TestOid(43)]);
  EXPECT_EQ((Described{"str v1", "int 2"}), Stored("OA_STORE_B"));
  EXPECT_EQ(2, Fake().sets);

  // A set expression, whether it receives the value "w" to write, the code it must return, and how
  // many device sets it makes.
  struct SetCase {
    const char* expression;
    bool withValues;
    ZAMResult code;
    int sets;  // stand-in sets made
  };
  // An undefined set entry is skipped and OA_STORE_A is still written; a refusal or a missing [set
  // objects] entry ends the walk before OA_STORE_A, so no set is made.
  const SetCase cases[] = {
      {"SetDBObject(TestVals(OA_UNDEF_SET, OA_STORE_A))", true, ZAM_OK, 1},
      {"SetDBObject(TestVals(OA_REFUSING, OA_STORE_A))", true, ZAM_ERR_SNMP_REFUSED, 0},
      {"SetDBObject(TestVals(OA_NO_SET_ENTRY, OA_STORE_A))", true, ZAM_ERR_NO_ENTRY, 0},
      {"SetDBObject(TestVals(5, OA_STORE_A))", true, ZAM_ERR_MISSING_ARGUMENT, 0},
      {"SetDBObject(OA_UNDEF_SET)", false, ZAM_ERR_UNDEFINED, 0},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.expression);
    // Reset for every case, so each count covers only that expression.
    Fake().sets = 0;
    CZAMValueList in;
    if (c.withValues) in.AddValue(CZAMValue("w", ZAM_TYPE_STRING));
    EXPECT_EQ(c.code, Eval(c.expression, in));
    EXPECT_EQ(c.sets, Fake().sets);
  }
}

// Answers with a boolean and ZAM_OK for missing, undefined or failing objects; only a name given
// as a number is an error.
TEST_F(ObjectFunctionsTest, ObjectExistsIsTrueOnlyWhenEveryObjectCanBeGot) {
  Check({
      {"ObjectExists(OA_TRUE)", ZAM_OK, {"bool true"}},
      {"ObjectExists(TestVals(OA_TRUE, OA_PAIR))", ZAM_OK, {"bool true"}},
      {"ObjectExists(TestVals(OA_TRUE, OA_MISSING))", ZAM_OK, {"bool false"}},
      {"ObjectExists(OA_UNDEF)", ZAM_OK, {"bool false"}},
      {"ObjectExists(OA_FAILS)", ZAM_OK, {"bool false"}},
      {"ObjectExists(5)", ZAM_ERR_MISSING_ARGUMENT, {}},
  });
  // The walk ends at the first failure: OA_DEVICE after it is not asked for.
  Described got;
  // OA_MISSING fails first, so OA_DEVICE is never fetched and the device sees no get at all.
  ASSERT_EQ(ZAM_OK, Eval("ObjectExists(TestVals(OA_MISSING, OA_DEVICE))", got));
  EXPECT_EQ(0, Fake().gets);
}

// The list comes from ZAM_DEVICE_CAPABILITIES_OBJECTS (Duplex, Stapler, 7) and matches without
// regard to case. A match gives the second argument, or the text ZAM_TRUE when there is none; no
// match is ZAM_ERR_UNDEFINED.
TEST_F(ObjectFunctionsTest, GetCapObjectLooksUpTheCapabilityListWithoutRegardToCase) {
  Check({
      {"GetCapObject(duplex)", ZAM_OK, {"str ZAM_TRUE"}},
      {"GetCapObject(STAPLER, 1, 0)", ZAM_OK, {"int 1"}},
      {"GetCapObject(7)", ZAM_OK, {"str ZAM_TRUE"}},
      {"GetCapObject(fax)", ZAM_ERR_UNDEFINED, {}},
      {"GetCapObject(fax, 1, 0)", ZAM_ERR_UNDEFINED, {}},
      // Undefined through the pipeline as well.
      {"GetDBObject(OA_NOCAP)", ZAM_ERR_UNDEFINED, {}},
  });
  // The absent value is what the function leaves; the evaluator drops it.
  CZAMValueList results;
  CZAMValueList capability;
  capability.AddValue(CZAMValue("fax", ZAM_TYPE_STRING));
  CZAMValueList absent;
  absent.AddValue(CZAMValue(0));
  CZAMValueList present;
  present.AddValue(CZAMValue(1));
  // The remaining slots of the argument array are null; the arguments are the capability, the
  // value used when it is present, and the value used when it is absent.
  CZAMValueList* args[ZAM_MAX_ACCESS_ARGS] = {&capability, &present, &absent};
  EXPECT_EQ(ZAM_ERR_UNDEFINED, zam::access::GetCapObject(instance_, results, args));
  EXPECT_EQ(Described{"int 0"}, Describe(results));
}

// Candidates are tried in plorder order. Ones that fail, are empty or read ZAM_UNDEF are skipped,
// and the first usable candidate is returned whole. A missing section, or a section where every
// candidate fails, gives the default or none.
TEST_F(ObjectFunctionsTest, GetPLObjectTakesTheFirstUsableCandidate) {
  Fake().answers[TestOid(44)] = {"late"};
  Check({
      // P_FAIL fails, P_EMPTY is empty, P_UNDEF reads "ZAM_UNDEF": P_GOOD.
      {"GetPLObject(papers)", ZAM_OK, {"str A4"}},
      {"GetPLObject(papers, dflt)", ZAM_OK, {"str A4"}},
      // A candidate of several values is taken whole.
      {"GetPLObject(trays)", ZAM_OK, {"str upper", "str lower"}},
      {"GetPLObject(nosuchsection, dflt)", ZAM_OK, {"str dflt"}},
      {"GetPLObject(nosuchsection)", ZAM_OK, {"none"}},
      {"GetPLObject(failing_writers, 5)", ZAM_OK, {"int 5"}},
  });
  EXPECT_EQ(0, Asked(TestOid(44)));  // the walk ended before P_LATE
}

// W_FAIL fails and is passed over, W_GOOD takes the value, so the walk ends with one set and the
// values are returned as they came in.
TEST_F(ObjectFunctionsTest, SetPLObjectWritesThroughTheFirstCandidateThatAccepts) {
  CZAMValueList values;
  values.AddValue(CZAMValue("Letter", ZAM_TYPE_STRING));
  ASSERT_EQ(ZAM_OK, Eval("SetPLObject(writers)", values));
  EXPECT_EQ(Described{"str Letter"}, Describe(values));
  EXPECT_EQ(std::vector<std::string>{"Letter"}, Fake().answers[TestOid(45)]);
  EXPECT_EQ(0u, Fake().answers.count(TestOid(46)));  // W_LATE not reached
  EXPECT_EQ(1, Fake().sets);

  // A refusal ends the walk at once: R_GOOD is not tried.
  Fake().sets = 0;
  // Every call gets its own copy of the values, because the list is both input and output.
  CZAMValueList refused(values);
  EXPECT_EQ(ZAM_ERR_SNMP_REFUSED, Eval("SetPLObject(refusing_writers)", refused));
  EXPECT_EQ(0, Fake().sets);

  // Both a section whose only candidate fails and a section that does not exist end in
  // ZAM_ERR_NO_SET_INSTANCE.
  for (const char* text : {"SetPLObject(failing_writers, 5)", "SetPLObject(nosuchsection)"}) {
    SCOPED_TRACE(text);
    CZAMValueList in(values);
    EXPECT_EQ(ZAM_ERR_NO_SET_INSTANCE, Eval(text, in));
  }
  // The default follows the values to write when nothing took them.
  CZAMValueList results(values);
  CZAMValueList section;
  section.AddValue(CZAMValue("failing_writers", ZAM_TYPE_STRING));
  CZAMValueList fallback;
  fallback.AddValue(CZAMValue(5));
  CZAMValueList* args[ZAM_MAX_ACCESS_ARGS] = {&section, &fallback};
  EXPECT_EQ(ZAM_ERR_NO_SET_INSTANCE, zam::access::SetPLObject(instance_, results, args));
  EXPECT_EQ((Described{"str Letter", "int 5"}), Describe(results));
}

// The arguments are mask, section, the largest number of names, and the default. Traces: 5 sets
// bits 0 and 2, giving zero and two; with a limit of 1 only zero remains. 0x38 sets bits 3 to 5,
// which fail, give nothing and are missing, so only the default is left. 0x3A adds bit 1.
// -2147483647 read as unsigned is 0x80000001, which sets bits 0 and 31. A limit of 0 also leaves
// the default.
TEST_F(ObjectFunctionsTest, GetBitComboObjectNamesTheSetBits) {
  Check({
      {"GetBitComboObject(5, bits)", ZAM_OK, {"str zero", "str two"}},
      {"GetBitComboObject(5, bits, 1)", ZAM_OK, {"str zero"}},
      {"GetBitComboObject(7, bits, 2)", ZAM_OK, {"str zero", "str one"}},
      // Bits whose entry fails, gives nothing or is missing do not count.
      {"GetBitComboObject(0x38, bits, 1)", ZAM_OK, {"none"}},
      {"GetBitComboObject(0x3A, bits, 1)", ZAM_OK, {"str one"}},
      // The mask is unsigned: the top bit is reached, and the walk ends.
      {"GetBitComboObject(-2147483647, bits)", ZAM_OK, {"str zero", "str top"}},
      {"GetBitComboObject(0, bits, 32, nothing)", ZAM_OK, {"str nothing"}},
      {"GetBitComboObject(8, bits, 32, nothing)", ZAM_OK, {"str nothing"}},
      {"GetBitComboObject(ZAM_UNDEF, bits, 32, nothing)", ZAM_OK, {"str nothing"}},
      {"GetBitComboObject(5, bits, 0, nothing)", ZAM_OK, {"str nothing"}},
      // A missing section leaves only the default.
      {"GetBitComboObject(5)", ZAM_OK, {"none"}},
  });
}

// All positions count from 0. GetListPos returns the first match, so the duplicate b gives 1; a
// number is found by its text; with no value to look for, the result is not found. A position
// outside the list fails, while a position that is not a number is a missing argument.
TEST_F(ObjectFunctionsTest, ListsAndTablesHeldInValues) {
  Check({
      {"GetListPos(TestVals(a, b, c), b)", ZAM_OK, {"int 1"}},
      {"GetListPos(TestVals(a, b, b), b)", ZAM_OK, {"int 1"}},
      {"GetListPos(TestVals(1, 2, 3), 3)", ZAM_OK, {"int 2"}},
      {"GetListPos(TestVals(a), z)", ZAM_ERR_NOT_FOUND, {}},
      {"GetListPos(TestVals(a, b))", ZAM_ERR_NOT_FOUND, {}},
      {"GetListValue(TestVals(a, b, c), 2)", ZAM_OK, {"str c"}},
      {"GetListValue(TestVals(a, b, c), 0)", ZAM_OK, {"str a"}},
      {"GetListValue(TestVals(a, b, c), 3)", ZAM_ERR_OPERATION_FAILED, {}},
      {"GetListValue(TestVals(a, b, c), -1)", ZAM_ERR_OPERATION_FAILED, {}},
      {"GetListValue(TestVals(a, b, c), b)", ZAM_ERR_MISSING_ARGUMENT, {}},
      {"GetListValue(TestVals(a, b, c))", ZAM_ERR_MISSING_ARGUMENT, {}},
      // Two rows of (index, cell): 2, 2, 1, x, 2, y. Table, column, row.
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), 1, 0)", ZAM_OK, {"str x"}},
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), 1, 1)", ZAM_OK, {"str y"}},
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), 0, 1)", ZAM_OK, {"int 2"}},
      // Out of the table: never a cell of the next row, nor a count.
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), 2, 0)", ZAM_ERR_OPERATION_FAILED, {}},
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), 0, 2)", ZAM_ERR_OPERATION_FAILED, {}},
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), 0, -1)", ZAM_ERR_OPERATION_FAILED, {}},
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), -2, 1)", ZAM_ERR_OPERATION_FAILED, {}},
      {"GetTableValue(TestVals(2), 0, 0)", ZAM_ERR_OPERATION_FAILED, {}},
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), a, 0)", ZAM_ERR_MISSING_ARGUMENT, {}},
      {"GetTableValue(TestVals(2, 2, 1, x, 2, y), 1)", ZAM_ERR_MISSING_ARGUMENT, {}},
      {"ExtractPortavoPassword([#SECRET=044;#])", ZAM_OK, {"str SECRET"}},
      {"ExtractPortavoPassword([#a=b=c#])", ZAM_OK, {"str a"}},
      {"ExtractPortavoPassword([#=044;#])", ZAM_OK, {"str "}},
      {"ExtractPortavoPassword([#nopassword#])", ZAM_OK, {"str "}},
      {"ExtractPortavoPassword(5)", ZAM_ERR_MISSING_ARGUMENT, {}},
  });
}

// Calls with argument lists the evaluator never builds (an argument after
// the first without a value), and calls without a device.
TEST_F(ObjectFunctionsTest, DirectCallsWithUnusableArgumentsAndWithoutADevice) {
  // Argument lists are built by hand so that functions can be called directly, with a device or
  // with a null one.
  CZAMValueList name;
  name.AddValue(CZAMValue("OA_TRUE", ZAM_TYPE_STRING));
  CZAMValueList empty;
  CZAMValueList list;
  list.AddValue(CZAMValue("a", ZAM_TYPE_STRING));
  CZAMValueList position;
  position.AddValue(CZAMValue(0));

  struct Direct {
    const char* what;
    ZAMAccessFunction fn;
    bool withDevice;
    std::vector<CZAMValueList*> args;
    ZAMResult code;
  };
  using namespace zam::access;
  const Direct cases[] = {
      {"GetDBObject time-out without value", GetDBObject, true, {&name, &empty},
       ZAM_ERR_MISSING_ARGUMENT},
      {"GetListValue position without value", GetListValue, false, {&list, &empty},
       ZAM_ERR_MISSING_ARGUMENT},
      {"GetTableValue row without value", GetTableValue, false, {&list, &position, &empty},
       ZAM_ERR_MISSING_ARGUMENT},
      {"ExtractPortavoPassword without value", ExtractPortavoPassword, false, {&empty},
       ZAM_ERR_MISSING_ARGUMENT},
      {"GetObject", GetObject, false, {&name}, ZAM_ERR_NO_GET_INSTANCE},
      {"GetDBObject", GetDBObject, false, {&name}, ZAM_ERR_NO_GET_INSTANCE},
      {"SetDBObject", SetDBObject, false, {&name}, ZAM_ERR_NO_SET_INSTANCE},
      {"ObjectExists", ObjectExists, false, {&name}, ZAM_ERR_NO_GET_INSTANCE},
      {"GetCapObject", GetCapObject, false, {&name}, ZAM_ERR_NO_GET_INSTANCE},
      {"GetPLObject", GetPLObject, false, {&name}, ZAM_ERR_NO_GET_INSTANCE},
      {"SetPLObject", SetPLObject, false, {&name}, ZAM_ERR_NO_SET_INSTANCE},
      {"GetBitComboObject", GetBitComboObject, false, {&position, &name},
       ZAM_ERR_NO_GET_INSTANCE},
      {"GetListPos without a device", GetListPos, false, {&list, &list}, ZAM_OK},
  };
  for (const Direct& c : cases) {
    SCOPED_TRACE(c.what);
    // Zero-initialised so that every slot past the case's arguments is null; results start with
    // "before" so that a function cannot pass just because it found an empty list.
    CZAMValueList* args[ZAM_MAX_ACCESS_ARGS] = {};
    for (size_t i = 0; i < c.args.size(); ++i) args[i] = c.args[i];
    CZAMValueList results;
    results.AddValue(CZAMValue("before", ZAM_TYPE_STRING));
    EXPECT_EQ(c.code, c.fn(c.withDevice ? instance_ : nullptr, results, args));
  }
  // None of the calls reached the device: no get and no set was made.
  EXPECT_EQ(0, Fake().gets + Fake().sets);
}

// EvalExpression runs without a device context, so the object functions fail with no get instance
// while GetListPos, which needs only its values, still answers 1.
TEST_F(ObjectFunctionsTest, WithoutADeviceThroughEvalExpression) {
  for (const char* text : {"GetObject(OA_TRUE)", "GetDBObject(OA_TRUE)", "ObjectExists(OA_TRUE)",
                           "GetBitComboObject(1, bits)"}) {
    SCOPED_TRACE(text);
    CZAMValueList values;
    EXPECT_EQ(ZAM_ERR_NO_GET_INSTANCE, EvalExpression(text, values));
  }
  CZAMValueList values;
  EXPECT_EQ(ZAM_OK, EvalExpression("GetListPos(TestVals(a, b), b)", values));
  EXPECT_EQ(Described{"int 1"}, Describe(values));
}

}  // namespace

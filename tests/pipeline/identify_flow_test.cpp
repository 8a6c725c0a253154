// Model identification of devices on the sample model tree: from nothing,
// from a stored model-file list, by cutting names at "_", through the "qx_"
// prefix, generic against the generic SNMP printer, and SetModelName.
#include <gtest/gtest.h>

#include "frame/globals.h"
#include "pipeline/pipeline_support.h"

using namespace pipelinetest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Files = std::vector<std::string>;

const Files kTestPipelineMk2 = {"test_pipeline_mk2\\test_pipeline_mk2.zam",
                                "test_pipeline\\test_pipeline.zam", "generic\\generic.zam"};

class IdentifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zam::frame::SetDemoFlags(0);
    Fake().Reset();
  }

  // Makes the run-time instance of a fresh handle on device (identification
  // runs) and returns the stored model-file list.
  Files Identify(const CZAMDevice& device) {
    CZAMDevice handle;
    handle.Clone(device);
    CCString source;
    handle.GetObjectSource(source, "ZAM_DEVICEMODEL");
    return StoredTree(device);
  }
  Files StoredTree(const CZAMDevice& device) {
    CZAMDevice handle;
    handle.Clone(device);
    CZAMBinding tree = BindingOf("ZAM_FILE_TREE");
    if (handle.GetDb(tree, nullptr) != ZAM_OK) return {};
    return Texts(tree);
  }
  std::string StoredModel(const CZAMDevice& device) {
    CZAMDevice handle;
    handle.Clone(device);
    CZAMBinding model = BindingOf("ZAM_DEVICEMODEL");
    if (handle.GetDb(model, nullptr) != ZAM_OK) return "<none>";
    return Texts(model).empty() ? "<empty>" : Texts(model).back();
  }
  int ModelRequests() const {
    int n = 0;
    for (const std::string& oid : Fake().asked) n += oid == kModelOid;
    return n;
  }
};

TEST_F(IdentifyTest, FromNothingTheModelIsAskedOnceAndRemembered) {
  Fake().answers[kModelOid] = {"Test Pipeline Mk2"};
  auto device = NewDevice();
  EXPECT_EQ(kTestPipelineMk2, Identify(*device));
  EXPECT_EQ("Test Pipeline Mk2", StoredModel(*device));
  EXPECT_EQ(1, ModelRequests());

  // Later instances take the stored list: no request at all.
  Fake().Reset();
  EXPECT_EQ(kTestPipelineMk2, Identify(*device));
  EXPECT_TRUE(Fake().asked.empty());
  CCString source;
  EXPECT_EQ(ZAM_OK, device->GetObjectSource(source, "TP_MK2_ONLY"));
  EXPECT_EQ("test_pipeline_mk2\\test_pipeline_mk2.zam", source.str());
}

TEST_F(IdentifyTest, StoredSpecificListMeansNoModelRequest) {
  auto device = NewDevice();
  CZAMBinding tree = BindingOf("ZAM_FILE_TREE");
  for (const std::string& f : kTestPipelineMk2) {
    tree.AddValue(CZAMValue(f.c_str(), ZAM_TYPE_STRING));
  }
  ASSERT_EQ(ZAM_OK, device->SetDb(tree));
  Fake().answers[kModelOid] = {"Lumatek LP 2400"};
  EXPECT_EQ(kTestPipelineMk2, Identify(*device));
  EXPECT_EQ(0, ModelRequests());
  EXPECT_TRUE(Fake().asked.empty());
}

TEST_F(IdentifyTest, ModelNamesFindTheirDirectories) {
  struct Case {
    const char* reported;  // what the device calls itself
    bool printerMib;       // the device answers the standard printer MIB
    Files tree;
  } cases[] = {
      // Cut at "_" until a model directory exists.
      {"Test Pipeline Mk2 Turbo", false, kTestPipelineMk2},
      {"Lumatek LP 2400 Duo",
       false,
       {"lumatek_lp_2400\\lumatek_lp_2400.zam", "lumatek_lp\\lumatek_lp.zam",
        "generic_snmp_printer\\generic_snmp_printer.zam", "generic\\generic.zam"}},
      // Found only with "qx_" before the name.
      {"TPQ",
       false,
       {"qx_tpq\\qx_tpq.zam", "test_pipeline\\test_pipeline.zam", "generic\\generic.zam"}},
      // No model directory: generic, or the generic SNMP printer.
      {"Nobody Knows", false, {"generic\\generic.zam"}},
      {"Nobody Knows",
       true,
       {"generic_snmp_printer\\generic_snmp_printer.zam", "generic\\generic.zam"}},
      // "unknown" has a directory of its own in the sample tree.
      {"unknown", true, {"unknown\\unknown.zam", "generic\\generic.zam"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reported) + (c.printerMib ? " (printer MIB)" : ""));
    Fake().Reset();
    Fake().answers[kModelOid] = {c.reported};
    if (c.printerMib) Fake().answers[kPrinterMibOid] = {"1"};
    auto device = NewDevice();
    EXPECT_EQ(c.tree, Identify(*device));
  }
}

TEST_F(IdentifyTest, AddOnFilesOfTheModelFollowTheirExclusions) {
  Fake().answers[kModelOid] = {"Lumatek LP 2400"};
  Fake().answers[".1.3.6.1.4.1.61211.2.5.1.0"] = {"1"};  // a duplex unit is fitted
  auto device = NewDevice();
  Files tree = Identify(*device);
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ("lumatek_lp_2400\\duplex.zac", tree.front());
  EXPECT_EQ(0, std::count(tree.begin(), tree.end(), "lumatek_lp_2400\\stapler.zap"));
}

TEST_F(IdentifyTest, DeviceWithoutAddressIsUnknownWithoutAnyRequest) {
  Fake().answers[kModelOid] = {"Test Pipeline"};
  auto device = NewDevice(/*withAddress=*/false);
  EXPECT_EQ((Files{"unknown\\unknown.zam", "generic\\generic.zam"}), Identify(*device));
  EXPECT_EQ("Unknown", StoredModel(*device));
  EXPECT_TRUE(Fake().asked.empty());
}

// A device that does not answer gets the fall-back files, but "Unknown" is no
// finding about it: nothing is recorded as its model, the model is asked once
// per identification, and the fall-back list is asked about again once it is
// five minutes old, so that a printer switched off when first seen is
// identified when it answers.
TEST_F(IdentifyTest, UnreadableModelIsUnknownUntilTheDeviceAnswers) {
  const Files fallback = {"unknown\\unknown.zam", "generic\\generic.zam"};
  Fake().reachable = false;
  auto device = NewDevice();
  EXPECT_EQ(fallback, Identify(*device));
  EXPECT_EQ("<none>", StoredModel(*device));
  EXPECT_EQ(1, ModelRequests());

  // Young: the stored fall-back stands, nothing is asked.
  Fake().Reset();
  Fake().answers[kModelOid] = {"Test Pipeline Mk2"};
  ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_FILE_TREE", fallback, 60));
  EXPECT_EQ(fallback, Identify(*device));
  EXPECT_TRUE(Fake().asked.empty());

  // Old and still silent: asked once, the fall-back stays and is young again.
  Fake().Reset();
  Fake().reachable = false;
  ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_FILE_TREE", fallback, 600));
  EXPECT_EQ(fallback, Identify(*device));
  EXPECT_EQ(1, ModelRequests());
  Fake().Reset();
  EXPECT_EQ(fallback, Identify(*device));
  EXPECT_TRUE(Fake().asked.empty());

  // Old, and the device answers now: its own model, remembered.
  Fake().Reset();
  Fake().answers[kModelOid] = {"Test Pipeline Mk2"};
  ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_FILE_TREE", fallback, 600));
  EXPECT_EQ(kTestPipelineMk2, Identify(*device));
  EXPECT_EQ("Test Pipeline Mk2", StoredModel(*device));
  Fake().Reset();
  EXPECT_EQ(kTestPipelineMk2, Identify(*device));
  EXPECT_TRUE(Fake().asked.empty());
}

// A device that answers with a model no directory knows as "unknown" keeps
// the fall-back files too; asking again after five minutes costs one request
// and changes nothing.
TEST_F(IdentifyTest, AnsweredUnknownModelStaysUnknown) {
  const Files fallback = {"unknown\\unknown.zam", "generic\\generic.zam"};
  Fake().answers[kModelOid] = {"unknown"};
  Fake().answers[kPrinterMibOid] = {"1"};
  auto device = NewDevice();
  EXPECT_EQ(fallback, Identify(*device));
  Fake().Reset();
  Fake().answers[kModelOid] = {"unknown"};
  ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_FILE_TREE", fallback, 600));
  EXPECT_EQ(fallback, Identify(*device));
  EXPECT_EQ(1, ModelRequests());
}

TEST_F(IdentifyTest, StoredUnknownIsAskedAgainOnce) {
  auto device = NewDevice();
  ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_DEVICEMODEL", {"unknown"}, 2 * 86400));
  Fake().answers[kModelOid] = {"Test Pipeline Mk2"};
  EXPECT_EQ(kTestPipelineMk2, Identify(*device));
  EXPECT_EQ(1, ModelRequests());
}

TEST_F(IdentifyTest, GenericOutcomeIsReexaminedAfterADay) {
  auto device = NewDevice();
  ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_DEVICEMODEL", {"Nobody Knows"}, 3 * 86400));
  Fake().answers[kPrinterMibOid] = {"1"};

  // A generic list younger than a day stands as it is.
  ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_FILE_TREE", {"generic\\generic.zam"}, 3600));
  EXPECT_EQ((Files{"generic\\generic.zam"}), Identify(*device));
  EXPECT_TRUE(Fake().asked.empty());

  // Older: the device is examined again and turns out to be a printer.
  ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_FILE_TREE", {"generic\\generic.zam"}, 2 * 86400));
  EXPECT_EQ((Files{"generic_snmp_printer\\generic_snmp_printer.zam", "generic\\generic.zam"}),
            Identify(*device));
  EXPECT_EQ(0, ModelRequests()) << "the stored model name is still good";
}

TEST_F(IdentifyTest, SetModelNameCodes) {
  struct Case {
    const char* before;  // null: nothing stored
    const char* set;
    ZAMResult result;
    bool treeKept;
  } cases[] = {
      {"A", "B", ZAM_ERR_MODEL_CHANGED, false},
      {nullptr, "B", ZAM_OK, false},
      {"A", "a", ZAM_OK, true},
      {"  A  ", "A", ZAM_OK, true},  // the stored name is trimmed
      {"A", "", ZAM_ERR_MODEL_CHANGED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before ? c.before : "null") + " -> " + c.set);
    auto device = NewDevice();
    if (c.before) {
      ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_DEVICEMODEL", {c.before}, 0));
    }
    ASSERT_EQ(ZAM_OK, StoreAged(*device, "ZAM_FILE_TREE", {"x\\x.zam"}, 0));
    EXPECT_EQ(c.result, device->SetModelName(c.set));
    EXPECT_EQ(c.set, StoredModel(*device) == "<empty>" ? std::string() : StoredModel(*device));
    EXPECT_EQ(c.treeKept, !StoredTree(*device).empty());
  }
}

}  // namespace

// The access functions that read the device's model files (Enumerate,
// AppendSource, ToEnglish) on a copy of the sample model tree, as a
// Lumatek LP 2400 whose chain is duplex.zac (when the duplex unit answers),
// lumatek_lp_2400.zam, stapler.zap (when the finisher answers), lumatek_lp,
// generic_snmp_printer and generic; and the example plug-in called from a
// model file of that tree, started by the library because a plug-in root is
// configured, then stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "expr/evaluator.h"
#include "frame/plugins.h"
#include "pipeline/pipeline_support.h"
#include "zam/expr.h"

using namespace pipelinetest;
namespace fs = std::filesystem;

namespace {

// Before the library is created: a plug-in root holding the example
// plug-in, named by the environment.
class PluginRootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string root = zamtest::ScratchDir("model_plugins");
    const fs::path dir = fs::path(root) / "example";
    fs::create_directories(dir);
    fs::copy_file(std::string(ZAM_BINARY_DIR) + "/plugins/examples/example/example.so",
                  dir / "example.so");
    setenv("ZAM_PLUGIN_ROOT", root.c_str(), 1);
  }
  void TearDown() override { unsetenv("ZAM_PLUGIN_ROOT"); }
};

// After the library is created: an object of the tree that calls the plug-in.
class GreetingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::ofstream(fs::path(LibraryEnvironment::ModelRoot()) / "lumatek_lp_2400" /
                      "lumatek_lp_2400.zam",
                  std::ios::app)
        << "\n[objects]\nLP_GREETING=example:greet(CombineStrings(LP, [# #], 2400))\n";
    g_library->PurgeCachedZAMFiles();
  }
};

::testing::Environment* const kRoot =
    ::testing::AddGlobalTestEnvironment(new PluginRootEnvironment);  // owned by gtest
::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
::testing::Environment* const kGreeting =
    ::testing::AddGlobalTestEnvironment(new GreetingEnvironment);

class OpenDevice : public CZAMDevice {
 public:
  explicit OpenDevice(const CZAMDevice& device) { Clone(device); }
  CZAMDeviceInst* Instance() {
    return CreateDeviceInstance() == ZAM_OK ? GetDeviceInstance() : nullptr;
  }
};

const char* const kDuplexOid = ".1.3.6.1.4.1.61211.2.5.1.0";

class ModelFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake().Reset();
    Fake().answers[kModelOid] = {"Lumatek LP 2400"};
    Fake().answers[kDuplexOid] = {"1"};
    device_ = std::make_unique<OpenDevice>(*NewDevice());
    instance_ = device_->Instance();
    ASSERT_NE(instance_, nullptr);
  }
  // Evaluates text with the device's evaluator; the values as "type:text".
  ZAMResult Eval(const char* text, std::vector<std::string>& values) {
    CZAMValueList result;
    ZAMResult code = instance_->GetEvaluator()->Evaluate(text, result);
    values.clear();
    CZAMValue v;
    for (int i = 0; result.GetValueAt(i, v) == ZAM_OK; ++i) {
      CCString s;
      v.GetString(s);
      values.push_back((v.GetValueType() == ZAM_TYPE_TOKEN_STRING ? "tok:" : "str:") + s.str());
    }
    return code;
  }
  std::unique_ptr<OpenDevice> device_;
  CZAMDeviceInst* instance_ = nullptr;
};

using Values = std::vector<std::string>;

TEST_F(ModelFunctionsTest, ModelFileFunctionsOnTheSampleTree) {
  struct Case {
    const char* text;
    ZAMResult code;
    Values values;  // checked when the code is 0
  };
  const Case cases[] = {
      // Distinct values of every file's entry, in chain order.
      {"Enumerate(LP_PAPER_SIZES)", ZAM_OK, {"str:A4", "str:A5", "str:Letter", "str:Legal"}},
      {"Enumerate(LP_DUPLEX_INSTALLED)", ZAM_OK, {"str:ZAM_TRUE", "str:ZAM_FALSE"}},
      {"Enumerate(ZAM_DEVICE_KIND)", ZAM_OK, {"tok:$DEVICE_KIND_PRINTER", "tok:$DEVICE_KIND_OTHER"}},
      {"Enumerate(List(ZAM_VENDOR, LP_PAPER_SIZES))", ZAM_OK,
       {"str:Lumatek", "tok:$VENDOR_UNKNOWN", "str:A4", "str:A5", "str:Letter", "str:Legal"}},
      {"Enumerate(LP_NO_SUCH_OBJECT)", ZAM_ERR_NOT_FOUND, {}},
      {"Enumerate(List(LP_PAPER_SIZES, 7))", ZAM_ERR_MISSING_ARGUMENT, {}},
      {"Enumerate()", ZAM_ERR_MISSING_ARGUMENT, {}},
      // The defining file of each object, ":" and its name.
      {"AppendSource(List(LP_PAPER_SIZES, ZAM_VENDOR, ZAM_SYSTEM_CONTACT, LP_DUPLEX_DEFAULT))",
       ZAM_OK,
       {"str:lumatek_lp_2400\\lumatek_lp_2400.zam:LP_PAPER_SIZES",
        "str:lumatek_lp\\lumatek_lp.zam:ZAM_VENDOR", "str:generic\\generic.zam:ZAM_SYSTEM_CONTACT",
        "str:lumatek_lp_2400\\duplex.zac:LP_DUPLEX_DEFAULT"}},
      {"AppendSource(LP_NO_SUCH_OBJECT)", ZAM_OK, {"str::LP_NO_SUCH_OBJECT"}},
      {"AppendSource(1)", ZAM_ERR_MISSING_ARGUMENT, {}},
      {"AppendSource()", ZAM_ERR_MISSING_ARGUMENT, {}},
      // English texts of the model's language files.
      {"ToEnglish($READY)", ZAM_OK, {"str:Ready"}},
      {"ToEnglish(TONER_LOW)", ZAM_OK, {"str:Toner low"}},
      {"ToEnglish(NOT_A_KEY)", ZAM_OK, {"str:NOT_A_KEY"}},
      {"ToEnglish(1234567)", ZAM_OK, {"str:1,234,567"}},
  };
  for (const Case& c : cases) {
    Values values;
    EXPECT_EQ(Eval(c.text, values), c.code) << c.text;
    if (c.code == ZAM_OK) {
      EXPECT_EQ(values, c.values) << c.text;
    }
  }
}

TEST_F(ModelFunctionsTest, ExamplePluginFromAModelFile) {
  CCStringList lines;
  zam::frame::ListPlugins(lines);
  ASSERT_EQ(lines.Length(), 1);
  EXPECT_STREQ(lines.Get(0)->c_str(), "example,1.2.3.2,PLUGIN_LOADED");

  CZAMBinding binding = BindingOf("LP_GREETING");
  ASSERT_EQ(ZAM_OK, device_->Get(binding, 0, nullptr));  // 0: the device is asked
  EXPECT_EQ(Texts(binding), Values{"Hello, LP 2400"});

  EXPECT_EQ(0, zam::frame::StopPlugin("example"));
  zam::frame::ListPlugins(lines);
  EXPECT_EQ(lines.Length(), 0);
  binding = BindingOf("LP_GREETING");
  // The evaluation fails with the stopped plug-in's code; the pipeline falls
  // back to the value stored by the first get.
  EXPECT_EQ(ZAM_ERR_STALE, device_->Get(binding, 0, nullptr));
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, binding.GetError());
}

}  // namespace

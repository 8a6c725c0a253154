// Building model-file lists: inheritance (depth first, several parents,
// cycles, missing files, evaluation errors), add-on files and their
// exclusion, on scratch trees and on the sample tree in models/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "expr/evaluator.h"
#include "expr/registry.h"
#include "frame/hooks.h"
#include "model/model_files.h"
#include "support/paths.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace {

namespace fs = std::filesystem;

// "List": the first value of every argument, in order (as the built-in of
// that name does); registered here when the library has not registered it.
extern "C" ZAMResult TestList(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  // Results are cleared first, so a call never appends to an earlier answer.
  results.RemoveAll();
  // At most 32 arguments are read, and a null entry ends the array before that.
  for (int i = 0; i < 32 && args[i] != nullptr; ++i) {
    CZAMValue v;
    // An argument without a first value adds nothing, so the results can be shorter than the
    // arguments.
    if (args[i]->GetFirstValue(v) == ZAM_OK) results.AddValue(v);
  }
  return ZAM_OK;
}

// Copies the set's list in order. After BuildInheritanceChain it holds model names such as "b",
// and after ExpandAddOnFiles relative paths such as "b\\b.zam".
std::vector<std::string> Files(const CZAMModelFileSet& set) {
  std::vector<std::string> out;
  for (int i = 0; i < set.GetFileCount(); ++i) out.push_back(set.GetFileList().Get(i)->str());
  return out;
}

using Names = std::vector<std::string>;

class ModelChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The access-function table is rebuilt for each test and destroyed in TearDown. "List" is
    // added only when no function of that name is already registered.
    ASSERT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_OK);
    if (FindAccessFunction("List") == nullptr) {
      RegisterAccessFunction("List", TestList);
    }
    dir_ = zamtest::ScratchDir("modelchain");
    // The set's root ends in a separator, so relative file names are appended directly.
    root_ = dir_ + "/";
  }
  void TearDown() override {
    // Purging the path cache keeps the next test's scratch tree from being answered with paths
    // cached for this one.
    zam::model::PurgeModelPathCache();
    zam::hooks::DestroyAccessFunctionTable();
  }

  // Writes <name>/<name>.zam with the given "conditional" and other text.
  void Model(const std::string& name, const std::string& inherit, const std::string& more = "") {
    // Writes a [conditional] Inherit line only for a non-empty parent, so a root model has no
    // Inherit entry at all.
    Write(name + "/" + name + ".zam",
          (inherit.empty() ? std::string() : "[conditional]\nInherit=" + inherit + "\n") + more);
  }
  void Write(const std::string& relative, const std::string& text) {
    fs::path p = fs::path(dir_) / relative;
    fs::create_directories(p.parent_path());
    // Binary mode writes the text exactly, with "\n" line ends and no translation.
    std::ofstream(p, std::ios::binary) << text;
  }

  // The chain of model names from start, and the chain's result.
  std::pair<ZAMResult, Names> Chain(const char* start, const std::string& root = "") {
    // Each call replaces set_. A root argument lets a case loop use its own directory instead of
    // the fixture's.
    set_ = std::make_unique<CZAMModelFileSet>((root.empty() ? root_ : root).c_str());
    // The start model is added before the chain is built, so every expected chain begins with it.
    set_->AddFile(start);
    // The evaluator has no device, so Inherit expressions are evaluated without one.
    CZAMEvaluator evaluator(nullptr, set_.get());
    ZAMResult r = set_->BuildInheritanceChain(evaluator, start);
    return {r, Files(*set_)};
  }

  std::string dir_, root_;
  std::unique_ptr<CZAMModelFileSet> set_;
};

TEST_F(ModelChainTest, InheritanceOrders) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> models;  // name, Inherit
    ZAMResult result;
    Names chain;
  } cases[] = {
      {"one parent", {{"a", "b"}, {"b", ""}}, ZAM_OK, {"a", "b"}},
      {"depth first", {{"a", "List(b, c)"}, {"b", "d"}, {"c", ""}, {"d", ""}}, ZAM_OK,
       {"a", "b", "d", "c"}},
      {"cycle", {{"a", "b"}, {"b", "a"}}, ZAM_OK, {"a", "b"}},
      {"itself", {{"a", "a"}}, ZAM_OK, {"a"}},
      {"cycle in another case", {{"a", "b"}, {"b", "A"}}, ZAM_OK, {"a", "b"}},
      {"shared ancestor", {{"a", "List(b, c)"}, {"b", "d"}, {"c", "d"}, {"d", ""}}, ZAM_OK,
       {"a", "b", "d", "c"}},
      {"cycle through two parents", {{"a", "List(b, a)"}, {"b", "List(a, b)"}}, ZAM_OK,
       {"a", "b"}},
      {"missing parent", {{"a", "ghost"}}, ZAM_OK, {"a", "ghost"}},
      {"evaluation error", {{"a", "[x"}}, ZAM_ERR_NULL_DATA, {"a"}},
      {"error deeper down", {{"a", "b"}, {"b", "Nosuch(1)"}}, ZAM_ERR_NULL_DATA, {"a", "b"}},
      {"last branch decides", {{"a", "List(b, c)"}, {"b", "[x"}, {"c", ""}}, ZAM_OK,
       {"a", "b", "c"}},
  };
  // The cases show the rules. Each model is listed once, even under another letter case. A missing
  // parent is still listed. An evaluation error keeps the models gathered so far and returns
  // ZAM_ERR_NULL_DATA, unless a later branch succeeds, as in "last branch decides".
  for (const Case& c : cases) {
    std::string dir = zamtest::ScratchDir("chain");
    for (const auto& [name, inherit] : c.models) {
      fs::create_directories(fs::path(dir) / name);
      std::ofstream(fs::path(dir) / name / (name + ".zam"))
          << (inherit.empty() ? "" : "[conditional]\nInherit=" + inherit + "\n");
    }
    // Each case runs against the directory its models were just written to, not the fixture's
    // dir_.
    auto [result, chain] = Chain("a", dir + "/");
    EXPECT_EQ(result, c.result) << c.title;
    EXPECT_EQ(chain, c.chain) << c.title;
  }
}

TEST_F(ModelChainTest, ChildEntriesWinOverTheParents) {
  Model("a", "b", "[objects]\nStatus=from a\n");
  Model("b", "", "[objects]\nStatus=from b\nOnlyB=b\n");
  ASSERT_EQ(Chain("a").first, ZAM_OK);
  ASSERT_EQ(set_->ExpandAddOnFiles(), ZAM_OK);
  // Expansion turns the model names into relative file paths in the same order.
  EXPECT_EQ(Files(*set_), (Names{"a\\a.zam", "b\\b.zam"}));
  CCString text;
  EXPECT_EQ(set_->FindEntry(text, "objects", "Status"), ZAM_OK);
  // The first file in the list that has the entry answers, so the child's Status hides the
  // parent's.
  EXPECT_STREQ(text.c_str(), "from a");
  EXPECT_EQ(set_->FindEntry(text, "objects", "OnlyB"), ZAM_OK);
  // OnlyB exists only in the parent, so position 1 answers.
  EXPECT_EQ(set_->GetAnsweringPosition(), 1);
}

TEST_F(ModelChainTest, AddOnFilesSurroundTheModelFile) {
  Model("a", "b");
  Model("b", "");
  Write("a/z.zac", "[objects]\n");
  Write("a/x.zac", "[objects]\n");
  Write("a/y.zap", "[objects]\n");
  Write("a/notes.txt", "not a model file\n");
  fs::create_directories(fs::path(dir_) / "a" / "dir.zac");  // a directory, not a file
  Write("b/B.ZAP", "[objects]\n");                              // extensions in any case
  ASSERT_EQ(Chain("a").first, ZAM_OK);
  ASSERT_EQ(set_->ExpandAddOnFiles(), ZAM_OK);
  // The .zac add-ons come before their model file, sorted by name (x before z, although z was
  // written first), and the .zap add-ons after it. Other extensions and the directory named
  // dir.zac are ignored, and extensions match in any case.
  EXPECT_EQ(Files(*set_), (Names{"a\\x.zac", "a\\z.zac", "a\\a.zam", "a\\y.zap", "b\\b.zam",
                                 "b\\B.ZAP"}));
}

TEST_F(ModelChainTest, ExclusionsSwitchAddOnFilesOff) {
  // LONG_FALSE is longer than the 1024-byte entry buffer: it is read cut to
  // its first 1023 characters ("0" and blanks), which is found and gives 0.
  Model("a", "",
        "[variables]\nHAS_TRAY=1\nHAS_STAPLER=0\nLONG_FALSE=0" + std::string(1100, ' ') +
            "1\n");
  struct Case {
    const char* file;
    const char* conditional;  // null: no "Exclude" entry at all
    bool kept;
  } cases[] = {
      {"true.zac", "Exclude=1 == 1", false},
      {"false.zac", "Exclude=ZAM_FALSE", true},
      {"none.zac", nullptr, true},
      {"broken.zap", "Exclude=[x", false},
      {"unknownfn.zap", "Exclude=Nosuch()", false},
      {"novalue.zap", "Exclude=[% %]", false},
      {"tray.zap", "Exclude=#HAS_TRAY == 0", true},
      {"stapler.zap", "Exclude=#HAS_STAPLER == 0", false},
      {"longvar.zap", "Exclude=#LONG_FALSE", true},
  };
  // A file with an Exclude condition gets a [conditional] section. The file without one gets a
  // plain [objects] section.
  for (const Case& c : cases) {
    Write(std::string("a/") + c.file,
          c.conditional ? std::string("[conditional]\n") + c.conditional + "\n" : "[objects]\n");
  }
  ASSERT_EQ(Chain("a").first, ZAM_OK);
  ASSERT_EQ(set_->ExpandAddOnFiles(), ZAM_OK);
  // No device is given, so Exclude expressions are evaluated without one.
  ASSERT_EQ(set_->ApplyExclusions(nullptr), ZAM_OK);
  Names files = Files(*set_);
  // The cases show that true excludes, false keeps, and a failed evaluation (bad syntax, an
  // unknown function, no value) excludes as well. #NAME reads the model's [variables] section.
  for (const Case& c : cases) {
    bool present = std::find(files.begin(), files.end(), std::string("a\\") + c.file) != files.end();
    EXPECT_EQ(present, c.kept) << c.file;
  }
  // The model file itself stays whatever its add-ons decide.
  EXPECT_NE(std::find(files.begin(), files.end(), "a\\a.zam"), files.end());
}

TEST_F(ModelChainTest, SampleTreeChains) {
  std::string models = zamtest::SourcePath("models") + "/";
  struct Case {
    const char* model;
    Names files;  // after expansion, before exclusions
  } cases[] = {
      {"lumatek_lp_3600",
       {"lumatek_lp_3600\\lumatek_lp_3600.zam", "lumatek_lp_2400\\duplex.zac",
        "lumatek_lp_2400\\lumatek_lp_2400.zam", "lumatek_lp_2400\\stapler.zap",
        "lumatek_lp\\lumatek_lp.zam", "generic_snmp_printer\\generic_snmp_printer.zam",
        "generic\\generic.zam"}},
      {"corvale_ink_cx5",
       {"corvale_ink_cx5\\photo_tray.zac", "corvale_ink_cx5\\corvale_ink_cx5.zam",
        "corvale_ink_cx5\\scanner.zap", "corvale_ink\\corvale_ink.zam", "generic\\generic.zam",
        "generic_snmp_printer\\generic_snmp_printer.zam"}},
      {"unknown", {"unknown\\unknown.zam", "generic\\generic.zam"}},
  };
  // The order in each list follows the sample models' own Inherit entries, which is why generic
  // and generic_snmp_printer end in a different order for the two models.
  for (const Case& c : cases) {
    EXPECT_EQ(Chain(c.model, models).first, ZAM_OK) << c.model;
    ASSERT_EQ(set_->ExpandAddOnFiles(), ZAM_OK);
    EXPECT_EQ(Files(*set_), c.files) << c.model;
  }
  // The scanner add-on has no "Exclude" and stays; the photo tray's asks the
  // device, which cannot be reached here, so it is left out.
  Chain("corvale_ink_cx5", models);
  ASSERT_EQ(set_->ExpandAddOnFiles(), ZAM_OK);
  ASSERT_EQ(set_->ApplyExclusions(nullptr), ZAM_OK);
  EXPECT_EQ(Files(*set_), (Names{"corvale_ink_cx5\\corvale_ink_cx5.zam",
                                 "corvale_ink_cx5\\scanner.zap", "corvale_ink\\corvale_ink.zam",
                                 "generic\\generic.zam",
                                 "generic_snmp_printer\\generic_snmp_printer.zam"}));
  CCString text;
  EXPECT_EQ(set_->FindEntry(text, "objects", "ZAM_DEVICE_KIND"), ZAM_OK);
  EXPECT_STREQ(text.c_str(), "$DEVICE_KIND_PRINTER");  // the family's, not generic's
  // An entry defined only in the scanner add-on is found through the same set.
  EXPECT_EQ(set_->FindEntry(text, "object cache info", "CX_SCANNER_STATE"), ZAM_OK);
}

}  // namespace

// The sample model tree in models/ is read by other tests, the demo and
// later model families: every entry the library evaluates must parse, every
// cache policy must be a known kind, and every directory must hold its model
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "expr/evaluator.h"
#include "expr/registry.h"
#include "frame/hooks.h"
#include "frame/platform/common/profile.h"
#include "frame/platform/common/stringlist.h"
#include "support/paths.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace {

namespace fs = std::filesystem;

// Stands in for every access function the sample files call: one value.
extern "C" ZAMResult OneValue(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList**) {
  // Clears the list before adding, so each call answers exactly one integer, 1, whatever the list
  // held; the device instance and the last argument are ignored.
  results.RemoveAll();
  results.AddValue(CZAMValue(1L));
  return ZAM_OK;
}

// Each name is bound to OneValue below unless the table already has a function of that name.
const char* const kCalled[] = {
    "Snmp", "SnmpExists", "SnmpSet", "SnmpGetTable", "SnmpGetIndex", "SnmpGetSubtree",
    "GetSnmpStatus", "IsConnected", "List", "ToBoolean", "GetCapObject", "GetBitComboObject",
    // the print-server card's functions
    "GetRcfg", "SetRcfg", "GetProtocolStack", "SetProtocolStack", "GetMBMMode", "SetMBMMode",
    "GetStaplerMode", "GetStackerOffset", "GetStaplerStackerOffset", "GetNDSPrintServer",
    "SetNDSPrintServer", "DeviceHasHTTPSupport", "CardIpxServerConnectStats"};

TEST(SampleTreeTest, EveryEntryParsesAndEveryPolicyIsKnown) {
  // The table must exist before the look-ups and registrations that follow; it is destroyed at the
  // end of the test.
  ASSERT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_OK);
  for (const char* name : kCalled) {
    // Only missing names are registered, so a function already in the table keeps its own body.
    if (FindAccessFunction(name) == nullptr) RegisterAccessFunction(name, OneValue);
  }
  const fs::path root = zamtest::SourcePath("models");
  int files = 0, entries = 0;
  // Only the top level of the tree is walked here, and plain files at that level are skipped.
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    const std::string name = dir.path().filename().string();
    // Each family directory must hold a file named after itself, e.g. models/foo needs
    // foo/foo.zam.
    EXPECT_TRUE(fs::exists(dir.path() / (name + ".zam"))) << name;
    for (const auto& file : fs::directory_iterator(dir.path())) {
      const std::string ext = file.path().extension().string();
      const std::string path = file.path().string();
      // A .loc file only has to give a positive result for its language section; it is neither
      // counted nor evaluated.
      if (ext == ".loc") {
        CCStringList keys;
        EXPECT_GT(xGetPrivateProfileStringList("language", nullptr, "", keys, path.c_str()), 0)
            << path;
        continue;
      }
      // ASSERT stops the whole test at the first other extension, and a nested directory, with its
      // empty extension, fails it too.
      ASSERT_TRUE(ext == ".zam" || ext == ".zac" || ext == ".zap") << path;
      ++files;
      for (const char* section : {"objects", "set objects", "variables", "conditional"}) {
        CCStringList keys;
        xGetPrivateProfileStringList(section, nullptr, "", keys, path.c_str());
        for (int i = 0; i < keys.Length(); ++i) {
          CCString text;
          xGetPrivateProfileCCString(section, keys.Get(i)->c_str(), "", text, path.c_str());
          // A new evaluator and result list for each entry, so no state carries from one entry to
          // the next.
          CZAMEvaluator evaluator;
          CZAMValueList values;
          // "#" of a model-file variable has no source here: 34 is fine.
          ZAMResult r = evaluator.Evaluate(text.c_str(), values);
          // The message names file, section, key, text and result, so a failing entry can be found
          // directly.
          EXPECT_TRUE(r == ZAM_OK || r == ZAM_ERR_NO_VARIABLE)
              << path << " [" << section << "] " << keys.Get(i)->c_str() << " = " << text.c_str()
              << " -> " << r;
          ++entries;
        }
      }
      CCStringList policies;
      xGetPrivateProfileStringList("object cache info", nullptr, "", policies, path.c_str());
      for (int i = 0; i < policies.Length(); ++i) {
        CCString text;
        xGetPrivateProfileCCString("object cache info", policies.Get(i)->c_str(), "", text,
                                   path.c_str());
        // The kind is the text before the first ';', or all of it when there is none: "timed;60"
        // gives "timed", while "static" gives "static" because find returns npos and substr keeps
        // the rest.
        std::string kind = text.str().substr(0, text.str().find(';'));
        EXPECT_TRUE(kind == "timed" || kind == "static" || kind == "db_only" ||
                    kind == "no_cache" || kind == "zam_file")
            << path << " " << policies.Get(i)->c_str() << "=" << text.c_str();
      }
    }
  }
  // Lower bounds, so a nearly empty tree cannot pass with no entries checked.
  EXPECT_GE(files, 10);
  EXPECT_GE(entries, 60);
  zam::hooks::DestroyAccessFunctionTable();
}

}  // namespace

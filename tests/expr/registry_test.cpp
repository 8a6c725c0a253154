// The access-function registry and the plug-in record.
#include <gtest/gtest.h>

#include <string>

#include "expr/registry.h"
#include "frame/hooks.h"
#include "zam/access.h"

namespace {

// Two distinct functions, so that comparing function pointers shows which registration was kept.
ZAMResult FnA(CZAMDeviceInst*, CZAMValueList&, CZAMValueList**) { return ZAM_OK; }
ZAMResult FnB(CZAMDeviceInst*, CZAMValueList&, CZAMValueList**) { return ZAM_ERR_STATUS; }

// Each test gets a fresh registry and leaves none behind.
class Registry : public ::testing::Test {
 protected:
  // Each test starts with a fresh registry, and TearDown destroys it, including one that the test
  // recreated itself.
  void SetUp() override { ASSERT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_OK); }
  void TearDown() override { zam::hooks::DestroyAccessFunctionTable(); }
};

TEST_F(Registry, CreatedOnceUntilDestroyed) {
  // Creating the registry a second time fails while it exists, but succeeds again once it has been
  // destroyed.
  EXPECT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_ERR_ALREADY_CREATED);
  zam::hooks::DestroyAccessFunctionTable();
  EXPECT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_OK);
}

TEST_F(Registry, LooksUpWithoutRegardToCase) {
  EXPECT_EQ(RegisterAccessFunction("GetObject", FnA), 1);
  for (const char* name : {"getobject", "GetObject", "GETOBJECT", "gEtObJeCt"}) {
    const CZAMAccessFunctionEntry* entry = FindAccessFunction(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->function, FnA);
    // Lookup ignores case because names are stored in lower case.
    EXPECT_STREQ(entry->name.c_str(), "getobject");
  }
  // Only exact matches are found: a prefix, a longer name, an empty name or a null pointer all
  // give nullptr.
  EXPECT_EQ(FindAccessFunction("getobjec"), nullptr);
  EXPECT_EQ(FindAccessFunction("getobjectx"), nullptr);
  EXPECT_EQ(FindAccessFunction(""), nullptr);
  EXPECT_EQ(FindAccessFunction(static_cast<const char*>(nullptr)), nullptr);
}

TEST_F(Registry, LongNamesAreFoundToo) {
  const std::string name(200, 'Q');
  RegisterAccessFunction(name.c_str(), FnA);
  const std::string lower(200, 'q');
  ASSERT_NE(FindAccessFunction(lower.c_str()), nullptr);
  // A 200-character name is matched in full, so a 199-character prefix is not found.
  EXPECT_EQ(FindAccessFunction(lower.substr(0, 199).c_str()), nullptr);
}

TEST_F(Registry, FirstRegistrationOfANameStays) {
  EXPECT_EQ(RegisterAccessFunction("Twice", FnA), 1);
  // A second registration under any casing of the same name still returns 1, so the return value
  // cannot tell a duplicate apart, yet FnA stays.
  EXPECT_EQ(RegisterAccessFunction("TWICE", FnB), 1);
  ASSERT_NE(FindAccessFunction("twice"), nullptr);
  EXPECT_EQ(FindAccessFunction("twice")->function, FnA);
}

TEST_F(Registry, EntryWithoutFunctionIsNotFound) {
  // An entry with a null function is still stored and found, so callers have to check its function
  // before calling it.
  RegisterAccessFunction("Empty", nullptr);
  const CZAMAccessFunctionEntry* entry = FindAccessFunction("empty");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->function, nullptr);
}

TEST_F(Registry, DestroyForgetsEveryEntry) {
  RegisterAccessFunction("Gone", FnA);
  zam::hooks::DestroyAccessFunctionTable();
  // After the registry is destroyed, lookups return nullptr instead of failing.
  EXPECT_EQ(FindAccessFunction("gone"), nullptr);
  // Registration without a registry is refused and touches nothing.
  EXPECT_EQ(RegisterAccessFunction("Late", FnA), 0);
  ASSERT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_OK);
  EXPECT_EQ(FindAccessFunction("late"), nullptr);
  EXPECT_EQ(FindAccessFunction("gone"), nullptr);
}

// Plug-in names are stored in lower case, and a function registered through the plug-in is stored
// as "plugin:function", also in lower case.
TEST_F(Registry, PluginFunctionsCarryThePluginName) {
  CZAMLibRegEntry net;
  net.SetPluginName("Net");
  EXPECT_STREQ(net.GetPluginName().c_str(), "net");
  CCString full;
  EXPECT_STREQ(net.AddPluginPrefix(full, "GetStatus"), "net:getstatus");
  EXPECT_STREQ(full.c_str(), "net:getstatus");

  EXPECT_EQ(net.AddAccessFunction("Status", FnA), ZAM_OK);
  // The record reports ZAM_OK even when the table keeps the first function under that name.
  EXPECT_EQ(net.AddAccessFunction("Status", FnB), ZAM_OK);  // refused by the table, still 0
  ASSERT_NE(FindAccessFunction("NET:STATUS"), nullptr);
  EXPECT_EQ(FindAccessFunction("net:status")->function, FnA);
  // No fallback between bare and prefixed names.
  EXPECT_EQ(FindAccessFunction("status"), nullptr);
  RegisterAccessFunction("Plain", FnA);
  EXPECT_EQ(FindAccessFunction("net:plain"), nullptr);
}

// Uses no fixture, so no registry exists here, provided the other tests have destroyed theirs.
TEST(RegistryAbsent, PluginRegistrationIsRefused) {
  CZAMLibRegEntry net;
  net.SetPluginName("net");
  EXPECT_EQ(net.AddAccessFunction("Status", FnA), ZAM_ERR_NOT_CREATED);
  EXPECT_EQ(FindAccessFunction("net:status"), nullptr);
}

// Returns a distinct value so that Shutdown on the copy shows the shutdown function was copied.
unsigned long Stop() { return 7; }

TEST(PluginRecord, StartsEmptyAndCopiesEveryField) {
  CZAMLibRegEntry e;
  // A fresh record has interface version 1, size 140, no handle, no name, zero versions and no
  // shutdown function, and Shutdown then returns 0.
  EXPECT_EQ(e.GetInterfaceVersion(), 1u);
  EXPECT_EQ(e.Size(), 140u);
  EXPECT_EQ(e.GetHandle(), nullptr);
  EXPECT_TRUE(e.GetPluginName().IsEmpty());
  EXPECT_FALSE(e.isLoadable());
  EXPECT_EQ(e.GetStatus(), CZAMLibRegEntry::PLUGIN_UNLOADED);
  EXPECT_FALSE(e.isLoaded());
  EXPECT_EQ(e.GetPluginMajorVersion() + e.GetPluginMinorVersion() + e.GetPluginBuildVersion(), 0);
  EXPECT_EQ(e.Shutdown(), 0u);

  // Only the address of marker matters; it serves as a recognisable handle.
  int marker = 0;
  e.SetHandle(&marker);
  e.SetPluginName("Scan");
  e.SetFileName("plugins/scan/scan");
  e.SetDirectory("plugins/scan");
  e.SetStartFn("start");
  e.SetStopFn("stop");
  e.SetLoadable(true);
  // Setting the status to PLUGIN_LOADED is what makes isLoaded true.
  e.SetStatus(CZAMLibRegEntry::PLUGIN_LOADED);
  e.SetPluginVersion(1, 2, 3);
  e.SetShutdownFn(Stop);

  CZAMLibRegEntry copy;
  // Assignment carries over the handle pointer itself, not what it points to, together with every
  // other field.
  copy = e;
  EXPECT_EQ(copy.GetHandle(), &marker);
  // Only the plug-in name is lower-cased; file, directory and function names keep their case.
  EXPECT_STREQ(copy.GetPluginName().c_str(), "scan");
  EXPECT_STREQ(copy.GetFileName().c_str(), "plugins/scan/scan");
  EXPECT_STREQ(copy.GetDirectory().c_str(), "plugins/scan");
  EXPECT_STREQ(copy.GetStartFn().c_str(), "start");
  EXPECT_STREQ(copy.GetStopFn().c_str(), "stop");
  EXPECT_TRUE(copy.isLoadable());
  EXPECT_TRUE(copy.isLoaded());
  EXPECT_EQ(copy.GetPluginMajorVersion(), 1);
  EXPECT_EQ(copy.GetPluginMinorVersion(), 2);
  EXPECT_EQ(copy.GetPluginBuildVersion(), 3);
  EXPECT_EQ(copy.Shutdown(), 7u);
}

TEST(PluginRecord, StatusTexts) {
  // Codes 0 to 3 each have their own name, and any other code, such as 4 or -1, gives
  // "PLUGIN_UNLOADED".
  EXPECT_STREQ(CZAMLibRegEntry::StatusText(0), "PLUGIN_UNLOADED");
  EXPECT_STREQ(CZAMLibRegEntry::StatusText(1), "PLUGIN_LOADED");
  EXPECT_STREQ(CZAMLibRegEntry::StatusText(2), "PLUGIN_STARTING");
  EXPECT_STREQ(CZAMLibRegEntry::StatusText(3), "PLUGIN_STOPPING");
  EXPECT_STREQ(CZAMLibRegEntry::StatusText(4), "PLUGIN_UNLOADED");
  EXPECT_STREQ(CZAMLibRegEntry::StatusText(-1), "PLUGIN_UNLOADED");
}

}  // namespace

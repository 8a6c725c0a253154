// Objects: ids from the process-wide tables, cache policies, copies, and the
// object-cache-information scan of a model tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frame/globals.h"
#include "frame/hooks.h"
#include "object/object_table.h"
#include "support/paths.h"
#include "zam/binding.h"
#include "zam/object.h"

namespace {

// Fixture for tests that need the process-wide object tables: SetUp creates them before each test
// so names can register, and CreateObjectTables also returns ZAM_OK when the tables already exist.
class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK); }
};

// Sets the global shutdown flag for one scope and clears it in the destructor, so later tests
// build objects normally again.
struct ShuttingDownScope {
  ShuttingDownScope() { zam::frame::g_shuttingDown = true; }
  ~ShuttingDownScope() { zam::frame::g_shuttingDown = false; }
};

// Creates the parent directories first so nested paths such as hp/extra.zap can be written; binary
// mode keeps each "\n" exactly as given.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Maps policy text to a timeout. The kind before ";" matches case-insensitively: timed;N gives N,
// timed without a number gives -256, static -3, db_only -1, no_cache 0, zam_file -4. Dynamic,
// empty, null, an empty kind and unrecognised text such as " static" give -2. Numbers after other
// kinds are ignored, so "static;99" is -3, and "timed;abc" reads as 0.
TEST(ObjectPolicy, PolicyTextToTimeout) {
  struct Case { const char* text; long timeout; };
  const Case cases[] = {
      {"TIMED;30", 30},     {"timed;30", 30},       {"timed", -256},
      {"timed;", -256},     {"Timed;5;x", 5},       {"Static", -3},
      {"static;99", -3},    {"DB_ONLY", -1},        {"no_cache", 0},
      {"zam_file", -4},     {"dynamic", -2},        {"", -2},
      {";30", -2},          {nullptr, -2},          {"timed;abc", 0},
      {" static", -2},  // the kind is taken as written
  };
  for (const auto& c : cases) {
    // Null text is replaced by "(null)" in the failure message because a null char pointer can't
    // be streamed.
    EXPECT_EQ(zam::object::PolicyTimeout(c.text), c.timeout) << (c.text ? c.text : "(null)");
  }
}

// The first new name gets some id of at least 1, and a repeated name gets the same id. The next
// new name gets id + 1, and the key equals the id.
TEST_F(ObjectTest, SameNameSameIdNewNameNextId) {
  CZAMObject a("IdTest.first");
  CZAMObject b("IdTest.first");
  CZAMObject c("IdTest.second");
  ASSERT_TRUE(a.isValidObject());
  ASSERT_NE(a.GetObjectID(), ZAM_NO_OBJECT_ID);
  EXPECT_GE(a.GetObjectID(), 1u);
  EXPECT_EQ(a.GetObjectID(), b.GetObjectID());
  EXPECT_EQ(c.GetObjectID(), a.GetObjectID() + 1);
  EXPECT_EQ(a.GetKey(), a.GetObjectID());
  EXPECT_STREQ(c.GetName(), "IdTest.second");
  EXPECT_EQ(a.GetTimeout(), ZAM_TIMEOUT_NO_POLICY);
  // Names are case-sensitive keys.
  CZAMObject upper("IDTEST.FIRST");
  EXPECT_NE(upper.GetObjectID(), a.GetObjectID());
}

// The timeout given at a name's first registration is kept in the table. A later constructor's
// timeout applies only to that object: "Timeout.plain" registered without one keeps -2, although
// later reports 60.
TEST_F(ObjectTest, FirstRegistrationFixesTheTableTimeout) {
  CZAMObject plain("Timeout.plain");
  CZAMObject later("Timeout.plain", 60);
  EXPECT_EQ(later.GetTimeout(), 60);             // for this object only
  EXPECT_EQ(later.GetObjectID(), plain.GetObjectID());
  EXPECT_EQ(CZAMObject("Timeout.plain").GetTimeout(), -2);  // the table keeps -2

  CZAMObject timed("Timeout.timed", 30);
  EXPECT_EQ(CZAMObject("Timeout.timed").GetTimeout(), 30);
  EXPECT_EQ(CZAMObject("Timeout.timed", -3).GetTimeout(), -3);
  EXPECT_EQ(CZAMObject("Timeout.timed").GetTimeout(), 30);
}

// GetByObjectID fills name, id and timeout from the table. An unknown id or 0 gives
// ZAM_ERR_NOT_FOUND and leaves the object as it was.
TEST_F(ObjectTest, GetByObjectId) {
  CZAMObject known("ById.known", -3);
  CZAMObject found;
  ASSERT_EQ(found.GetByObjectID(known.GetObjectID()), ZAM_OK);
  EXPECT_STREQ(found.GetName(), "ById.known");
  EXPECT_EQ(found.GetObjectID(), known.GetObjectID());
  EXPECT_EQ(found.GetTimeout(), -3);

  CZAMObject untouched("ById.untouched");
  EXPECT_EQ(untouched.GetByObjectID(0xFFFFFFF0u), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(untouched.GetByObjectID(0), ZAM_ERR_NOT_FOUND);
  EXPECT_STREQ(untouched.GetName(), "ById.untouched");
}

// Copy construction, assignment, self-clone and conversion through a binding all carry the same
// id; copies also keep name and timeout.
TEST_F(ObjectTest, CopiesAndClones) {
  CZAMObject a("Copy.a", 45);
  CZAMObject b(a);
  CZAMObject c;
  c = a;
  for (const CZAMObject* o : {&b, &c}) {
    EXPECT_STREQ(o->GetName(), "Copy.a");
    EXPECT_EQ(o->GetObjectID(), a.GetObjectID());
    EXPECT_EQ(o->GetTimeout(), 45);
  }
  // Cloning an object from itself returns ZAM_OK without losing its name.
  EXPECT_EQ(c.Clone(c), ZAM_OK);
  EXPECT_STREQ(c.GetName(), "Copy.a");

  CZAMBinding binding(a);
  CZAMObject fromBinding(binding);
  EXPECT_EQ(fromBinding.GetObjectID(), a.GetObjectID());

  // A clone of an invalid object takes its state.
  CZAMObject bad(static_cast<const char*>(nullptr));
  EXPECT_EQ(bad.GetState(), ZAM_ERR_FAILURE);
  EXPECT_EQ(c.Clone(bad), ZAM_ERR_FAILURE);
  EXPECT_EQ(c.GetObjectID(), ZAM_NO_OBJECT_ID);
  EXPECT_EQ(c.GetTimeout(), -2);
}

// The registered object is made before the scope sets the flag. Afterwards even that known name,
// and a default object, come out with ZAM_ERR_SHUTTING_DOWN, timeout -2 and no key.
TEST_F(ObjectTest, ObjectMadeWhileShuttingDownIsInvalid) {
  CZAMObject registered("Shutdown.name", 30);
  ShuttingDownScope scope;
  CZAMObject o("Shutdown.name");
  EXPECT_EQ(o.GetState(), ZAM_ERR_SHUTTING_DOWN);
  EXPECT_EQ(o.GetTimeout(), -2);
  EXPECT_EQ(o.GetKey(), ZAM_NO_OBJECT_ID);
  EXPECT_EQ(CZAMObject().GetState(), ZAM_ERR_SHUTTING_DOWN);
}

// A plain test, so it creates the tables itself. After they are destroyed, named objects fail but
// keep their name, and lookup of an earlier id fails.
TEST(ObjectTables, WithoutTablesObjectsByNameAreInvalid) {
  ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK);
  CZAMObject before("NoTables.before");
  ASSERT_TRUE(before.isValidObject());
  zam::hooks::DestroyObjectTables();
  EXPECT_FALSE(zam::object::TablesExist());
  CZAMObject o("NoTables.name");
  EXPECT_EQ(o.GetState(), ZAM_ERR_FAILURE);
  EXPECT_EQ(o.GetObjectID(), ZAM_NO_OBJECT_ID);
  EXPECT_EQ(o.GetTimeout(), -2);
  EXPECT_STREQ(o.GetName(), "NoTables.name");
  CZAMObject byId;
  EXPECT_EQ(byId.GetByObjectID(before.GetObjectID()), ZAM_ERR_NOT_FOUND);

  // New tables: the counter goes on, ids are not given twice in a process.
  ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK);
  ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK);  // exists already: kept
  CZAMObject after("NoTables.after");
  EXPECT_GT(after.GetObjectID(), before.GetObjectID());
  // A count of 1 shows the recreated tables start empty and hold only "NoTables.after".
  EXPECT_EQ(zam::object::RegisteredCount(), 1u);
}

// The scan takes only the [object cache info] section, whose name matches case-insensitively, from
// .zam, .zap and .zac files in non-hidden subdirectories. An unknown policy such as "weird" gives
// -2.
TEST_F(ObjectTest, ScanReadsEveryFamilyAndAddOnFile) {
  const std::filesystem::path root = zamtest::ScratchDir("object_scan");
  WriteFile(root / "generic/generic.zam",
            "[object cache info]\nScan.Model=static\nScan.Status=timed;30\n"
            "Scan.Early=zam_file\n[objects]\nScan.Other=1\n");
  WriteFile(root / "hp/hp.zam", "[Object Cache Info]\nScan.Hp=TIMED\n");
  WriteFile(root / "hp/extra.zap", "[object cache info]\nScan.Zap=db_only\n");
  WriteFile(root / "hp/more.zac", "[object cache info]\nScan.Zac=no_cache\nScan.Odd=weird\n");
  WriteFile(root / "hp/notes.txt", "[object cache info]\nScan.Txt=static\n");
  WriteFile(root / ".hidden/.hidden.zam", "[object cache info]\nScan.Hidden=static\n");
  WriteFile(root / "loose.zam", "[object cache info]\nScan.Loose=static\n");

  // A name registered before the scan keeps its timeout.
  CZAMObject early("Scan.Early");
  // Runs after "Scan.Early" is registered, so that name's zam_file entry can't change its -2.
  zam::object::ScanObjectCacheInfoIn(CCString(root.string().c_str()));

  struct Case { const char* name; long timeout; };
  const Case cases[] = {
      {"Scan.Model", -3},
      {"Scan.Status", 30},  {"Scan.Hp", -256},  {"Scan.Zap", -1},
      {"Scan.Zac", 0},      {"Scan.Odd", -2},   {"Scan.Early", -2},
  };
  for (const auto& c : cases) EXPECT_EQ(CZAMObject(c.name).GetTimeout(), c.timeout) << c.name;

  // Names the scan must not have registered: other sections, other files,
  // hidden directories, files directly in the root.
  const size_t before = zam::object::RegisteredCount();
  for (const char* name : {"Scan.Other", "Scan.Txt", "Scan.Hidden", "Scan.Loose"}) {
    CZAMObject o(name);
    EXPECT_EQ(o.GetTimeout(), -2) << name;
  }
  EXPECT_EQ(zam::object::RegisteredCount(), before + 4);
}

TEST_F(ObjectTest, ScanOfTheSampleModelTree) {
  // The expected timeouts come from the family .zam files and the add-on .zap and .zac files of
  // the sample model tree.
  zam::object::ScanObjectCacheInfoIn(CCString(zamtest::SourcePath("models").c_str()));
  struct Case { const char* name; long timeout; };
  const Case cases[] = {
      {"CX_INK_LEVELS", 300},       // family file
      {"CX_INK_COLOURS", -3},
      {"CX_NOZZLE_CHECK", 0},
      {"CX_WIFI_DIRECT", 3600},
      {"CX_SCANNER_STATE", 60},     // add-on .zap
      {"LP_DUPLEX_DEFAULT", 600},   // add-on .zac
      {"LP_MAX_SPEED_PPM", -3},
  };
  for (const auto& c : cases) EXPECT_EQ(CZAMObject(c.name).GetTimeout(), c.timeout) << c.name;
}

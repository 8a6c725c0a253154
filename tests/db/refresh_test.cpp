// Refresh, staleness and loading: LazyRefresh (all devices and one), the
// removal of short-lived bindings by policy, the start-up wait and the status
// of loads and saves, with the library's loader running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "db/db_files.h"
#include "db/db_support.h"
#include "frame/globals.h"

namespace {

using namespace std::chrono_literals;
using zamtest::MakeAddress;
using zamtest::TestDb;

// Holds the loader thread after its load (with the database lock held) until
// released.
std::promise<void>* g_release = nullptr;
std::atomic<bool> g_loaderHeld{false};
void HoldLoader() {
  g_loaderHeld.store(true);
  if (g_release != nullptr) g_release->get_future().wait();
}

std::string Values(CZAMBinding& b) {
  std::string out;
  CZAMValueListIterator it(b);
  CZAMValue v;
  while (it.nextValueElement(v)) out += zamtest::ValueText(v) + ",";
  return out;
}

// Saves two devices with two bindings each, then takes the library down.
void SaveSmallDatabase(const std::string& dir) {
  zamtest::Library library(dir, 0, 0, 0);
  ASSERT_EQ(library.State(), ZAM_OK);
  TestDb db;
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(db.AddDevice(MakeAddress(i), 1), ZAM_OK);
    CZAMDevice d(MakeAddress(i), 1);
    CZAMBinding a{CZAMObject("Refresh.A"), CZAMValue(i)};
    CZAMBinding b{CZAMObject("Refresh.B"), CZAMValue("text", ZAM_TYPE_STRING)};
    ASSERT_EQ(db.AddBindingToDevice(a, d), ZAM_OK);
    ASSERT_EQ(db.AddBindingToDevice(b, d), ZAM_OK);
  }
  ASSERT_EQ(db.Save(), ZAM_OK);
  db.RemoveAll();
}

TEST(RefreshTest, RefreshDuringTheLoadWaitsForItAndAppliesToWhatWasLoaded) {
  const std::string dir = zamtest::ScratchDir("refresh-loader");
  SaveSmallDatabase(dir);
  {
    TestDb none;
    EXPECT_EQ(none.WaitOnLoad(0), 0);  // no library: at once
  }

  std::promise<void> release;
  g_release = &release;
  g_loaderHeld.store(false);
  zam::frame::SetLoaderStepForTests(&HoldLoader);
  zamtest::Library library(dir, 0, /*load*/ 1, /*wait*/ 0);
  ASSERT_EQ(library.State(), ZAM_OK);
  while (!g_loaderHeld.load()) std::this_thread::sleep_for(1ms);

  TestDb db;
  EXPECT_EQ(db.WaitOnLoad(0), 0);
  EXPECT_EQ(db.WaitOnLoad(30), 0);
  // A refresh from another thread waits for the loader's database lock.
  std::atomic<bool> refreshed{false};
  std::thread refresher([&] {
    TestDb other;
    EXPECT_EQ(other.LazyRefresh(), ZAM_OK);
    refreshed.store(true);
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(refreshed.load());
  release.set_value();
  EXPECT_EQ(db.WaitOnLoad(0xFFFFFFFFul), 1);
  refresher.join();
  zam::frame::SetLoaderStepForTests(nullptr);
  g_release = nullptr;
  EXPECT_EQ(zam::db::LastLoadResult(), ZAM_OK);
  // After the load every waiter passes, any number of times.
  EXPECT_EQ(db.WaitOnLoad(0), 1);
  EXPECT_EQ(db.WaitOnLoad(0), 1);

  // Everything loaded is stale for timed reads and keeps its values.
  for (int i = 1; i <= 2; ++i) {
    CZAMDevice d(MakeAddress(i), 1);
    CZAMBinding a{CZAMObject("Refresh.A")};
    EXPECT_EQ(db.GetBindingFromDevice(a, d, 60), ZAM_ERR_STALE);
    EXPECT_EQ(Values(a), "1:" + std::to_string(i) + ",");
    CZAMBinding b{CZAMObject("Refresh.B")};
    EXPECT_EQ(db.GetBindingFromDevice(b, d, -1), ZAM_OK);
    EXPECT_EQ(db.GetBindingFromDevice(b, d, -3), ZAM_OK);
  }
  db.RemoveAll();
}

TEST(RefreshTest, RefreshOfOneDevice) {
  const std::string dir = zamtest::ScratchDir("refresh-one");
  zamtest::Library library(dir, 0, 0, 0);
  TestDb db;
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(db.AddDevice(MakeAddress(i), 1), ZAM_OK);
    CZAMBinding a{CZAMObject("Refresh.A"), CZAMValue(i)};
    ASSERT_EQ(db.AddBindingToDevice(a, CZAMDevice(MakeAddress(i), 1)), ZAM_OK);
  }
  CZAMDevice one(MakeAddress(1), 1), two(MakeAddress(2), 1);
  ASSERT_EQ(db.LazyRefresh(one), ZAM_OK);
  CZAMBinding a{CZAMObject("Refresh.A")};
  EXPECT_EQ(db.GetBindingFromDevice(a, one, 60), ZAM_ERR_STALE);
  EXPECT_EQ(Values(a), "1:1,");
  EXPECT_EQ(db.GetBindingFromDevice(a, one, -1), ZAM_OK);
  EXPECT_EQ(db.GetBindingFromDevice(a, two, 60), ZAM_OK);  // the other device untouched
  // Again: nothing left to change.
  EXPECT_EQ(db.LazyRefresh(one), ZAM_OK);
  zamtest::TimedBindings it(db, one, -1);
  CZAMBinding b;
  CZAMTime t;
  while (it.nextBindingElement(b, t)) EXPECT_EQ(t.GetSeconds(), 0) << b.GetObjectName();
  // A handle on a device the database does not hold is invalid: no key.
  EXPECT_EQ(db.LazyRefresh(CZAMDevice(MakeAddress(77), 1)), ZAM_ERR_FAILURE);
  db.RemoveAll();
}

TEST(RefreshTest, RemoveStaleBindingsGoesByPolicy) {
  const std::string dir = zamtest::ScratchDir("refresh-stale");
  zamtest::Library library(dir, 0, 0, 0);
  TestDb db;
  struct Policy {
    const char* name;
    long timeout;
  } policies[] = {{"Stale.NoCache", 0},        {"Stale.Timed60", 60},
                  {"Stale.TimedDay", 86400},   {"Stale.Timed2Days", 172800},
                  {"Stale.Static", -3},        {"Stale.DbOnly", -1},
                  {"Stale.ZamFile", -4},       {"Stale.TimedNoAge", -256},
                  {"Stale.NoPolicy", -2}};
  struct Case {
    long limit;
    std::string kept;
  } cases[] = {
      {0, "Stale.DbOnly Stale.Static Stale.Timed2Days Stale.Timed60 Stale.TimedDay "
          "Stale.TimedNoAge Stale.ZamFile "},
      {60, "Stale.DbOnly Stale.Static Stale.Timed2Days Stale.TimedDay Stale.TimedNoAge "
           "Stale.ZamFile "},
      {86400, "Stale.DbOnly Stale.Static Stale.Timed2Days Stale.TimedNoAge Stale.ZamFile "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.limit);
    ASSERT_EQ(db.AddDevice(MakeAddress(5), 1), ZAM_OK);
    CZAMDevice d(MakeAddress(5), 1);
    for (auto& p : policies) {
      CZAMBinding b{CZAMObject(p.name, p.timeout), CZAMValue(1)};
      ASSERT_EQ(db.AddBindingToDevice(b, d), ZAM_OK);
    }
    EXPECT_EQ(db.RemoveStaleBindings(c.limit), ZAM_OK);
    std::set<std::string> kept;
    CZAMSearchBinding stale{CZAMObject("Stale.*")};
    CZAMBindingDbIterator it(db, d, stale, -1);
    CZAMBinding b;
    while (it.nextBindingElement(b)) kept.insert(b.GetObjectName());
    std::string got;
    for (const std::string& k : kept) got += k + " ";
    EXPECT_EQ(got, c.kept);
    db.RemoveAll();
  }
}

// A save shows in IsSavingDatabase while it runs, and a load refuses to run
// beside it; a save interrupted by the shut-down leaves the files alone.
TEST(RefreshTest, StatusOfSavesAndLoads) {
  const std::string dir = zamtest::ScratchDir("refresh-status");
  zamtest::Library library(dir, 0, 0, 0);
  TestDb db;
  ASSERT_EQ(db.AddDevice(MakeAddress(1), 1), ZAM_OK);
  ASSERT_EQ(db.Save(), ZAM_OK);
  const std::string saved = zamtest::ReadBytes(dir + "/qxzam1.dat");
  EXPECT_EQ(db.IsSavingDatabase(), 0);
  EXPECT_EQ(db.IsLoadingDatabase(), 0);

  db.Lock_Database();  // the save's walk waits for it
  std::thread saver([] {
    TestDb other;
    EXPECT_EQ(other.Save(), ZAM_OK);
  });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (db.IsSavingDatabase() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(db.IsSavingDatabase(), 1);
  EXPECT_EQ(db.Load(), ZAM_ERR_LOAD_IN_PROGRESS);
  db.Unlock_Database();
  saver.join();
  EXPECT_EQ(db.IsSavingDatabase(), 0);

  // Shutting down during the walk: 4, and no generation moves.
  const std::string newest = zamtest::ReadBytes(dir + "/qxzam1.dat");
  const std::string previous = zamtest::ReadBytes(dir + "/qxzam2.dat");
  EXPECT_EQ(previous, saved);
  zam::frame::g_shuttingDown.store(true);
  EXPECT_EQ(db.ShuttingDown(), 1);
  EXPECT_EQ(db.Save(), ZAM_ERR_OPERATION_FAILED);
  zam::frame::g_shuttingDown.store(false);
  EXPECT_EQ(zamtest::ReadBytes(dir + "/qxzam1.dat"), newest);
  EXPECT_EQ(zamtest::ReadBytes(dir + "/qxzam2.dat"), previous);
  EXPECT_FALSE(std::filesystem::exists(dir + "/qxzam3.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/" + zam::db::kTemporaryName));
  db.RemoveAll();
}

}  // namespace

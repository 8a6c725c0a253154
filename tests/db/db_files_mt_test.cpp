// Gets and sets on several threads while saves and refreshes run: nothing
// crashes or races (ThreadSanitizer), no thread ever reads back anything but
// its own last write (a refresh changes time stamps, never values), every
// save succeeds, and the last save loads back to the table as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "db/db_support.h"

namespace {

using zamtest::MakeAddress;

TEST(DbFilesMtTest, GetsAndSetsGoOnDuringSavesAndRefreshes) {
  const std::string dir = zamtest::ScratchDir("dbfiles-mt");
  zamtest::Library library(dir, 0, 0, 0);
  ASSERT_EQ(library.State(), ZAM_OK);
  constexpr int kDevices = 40, kWorkers = 3, kRounds = 300;
  {
    zamtest::TestDb db;
    for (int i = 1; i <= kDevices; ++i) ASSERT_EQ(db.AddDevice(MakeAddress(i), 1), ZAM_OK);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0}, failedSaves{0}, saves{0}, refreshes{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      zamtest::TestDb db;
      const std::string name = "Mt.Worker" + std::to_string(w);
      for (int r = 0; r < kRounds; ++r) {
        CZAMDevice device(MakeAddress(1 + (r * 7 + w) % kDevices), 1);
        const std::string text = name + "." + std::to_string(r);
        CZAMBinding set{CZAMObject(name.c_str()), CZAMValue(text.c_str(), ZAM_TYPE_STRING)};
        set.AddValue(CZAMValue(r));
        if (db.AddBindingToDevice(set, device) != ZAM_OK) ++mismatches;
        CZAMBinding get{CZAMObject(name.c_str())};
        ZAMResult got = db.GetBindingFromDevice(get, device, -1);
        CZAMValue first;
        CCString back;
        if (got != ZAM_OK || get.GetFirstValue(first) != ZAM_OK || first.GetString(back) != ZAM_OK ||
            back.str() != text) {
          ++mismatches;
        }
        // A timed read may find the entry stale after a refresh, never
        // with other values.
        CZAMBinding timed{CZAMObject(name.c_str())};
        got = db.GetBindingFromDevice(timed, device, 3600);
        if (got != ZAM_OK && got != ZAM_ERR_STALE) ++mismatches;
      }
    });
  }
  threads.emplace_back([&] {
    zamtest::TestDb db;
    while (!stop.load()) {
      if (db.Save() != ZAM_OK) ++failedSaves;
      ++saves;
    }
  });
  threads.emplace_back([&] {
    zamtest::TestDb db;
    while (!stop.load()) {
      db.LazyRefresh();
      db.LazyRefresh(CZAMDevice(MakeAddress(1), 1));
      ++refreshes;
    }
  });
  for (int w = 0; w < kWorkers; ++w) threads[static_cast<size_t>(w)].join();
  // Each side ran at least once beside the workers or after them.
  while (saves.load() < 2 || refreshes.load() < 2) std::this_thread::yield();
  stop.store(true);
  for (size_t t = kWorkers; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(failedSaves.load(), 0);
  zamtest::TestDb db;
  const std::string before = zamtest::Snapshot();
  ASSERT_EQ(db.Save(), ZAM_OK);
  db.RemoveAll();
  ASSERT_EQ(db.Load(), ZAM_OK);
  EXPECT_EQ(zamtest::Snapshot(), before);
  db.RemoveAll();
}

}  // namespace

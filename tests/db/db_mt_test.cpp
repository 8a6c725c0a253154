// The database under several threads: devices added, bindings stored and
// read back, devices removed and re-added, binding lists walked, model-file
// caches purged and a "loader" holding the database lock across operations,
// all at once. Run under ThreadSanitizer as well: no race, no deadlock, and
// no binding stored by a thread is lost or mixed up with another thread's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "db/device_database.h"
#include "frame/hooks.h"
#include "model/model_files.h"
#include "support/paths.h"
#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/object.h"
#include "zam/value.h"

namespace {

UADDR Address(uint8_t a, uint8_t b) {
  UADDR u;
  std::memset(&u, 0, sizeof(u));
  u.length = sizeof(UADDR);
  u.kinds = UADDR_KIND_IP;
  const uint8_t node[6] = {0x02, 0x00, 0x00, 0x00, a, b};
  std::memcpy(u.node, node, 6);
  u.ip[0] = 10;
  u.ip[3] = b;
  return u;
}

std::string Name(uint8_t a, uint8_t b) {
  char text[16];
  std::snprintf(text, sizeof(text), "02000000%02X%02X", a, b);
  return text;
}

// Reaches the locking a loader uses.
class LoaderDatabase : public CZAMDatabase {
 public:
  using CZAMDatabase::Lock_Database;
  using CZAMDatabase::Lock_GetBindingDatabasePtr;
  using CZAMDatabase::Unlock_Database;
};

class DatabaseMtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK);
    ASSERT_EQ(zam::hooks::CreateDeviceTable(), ZAM_OK);
  }
  void TearDown() override {
    zam::hooks::DestroyDeviceTable();
    zam::hooks::DestroyObjectTables();
  }
};

TEST_F(DatabaseMtTest, ConcurrentDevicesAndBindingsLoseNothing) {
  constexpr int kWorkers = 4;
  constexpr int kRounds = 300;
  constexpr int kObjects = 8;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};

  // Workers: each owns one device; stores and reads back its own bindings,
  // and also writes into a device shared by all of them.
  CZAMDatabase setup;
  ASSERT_EQ(setup.AddDevice(Address(0xEE, 0xEE), 1), ZAM_OK);
  auto worker = [&](int w) {
    CZAMDatabase db;
    uint8_t id = static_cast<uint8_t>(w + 1);
    if (db.AddDevice(Address(0x10, id), 1) != ZAM_OK) failures++;
    CZAMDevice mine(Name(0x10, id).c_str(), 1);
    CZAMDevice shared((Name(0xEE, 0xEE) + ",1").c_str());
    if (!mine.IsValid() || !shared.IsValid()) failures++;
    for (int round = 0; round < kRounds; ++round) {
      std::string object = "W" + std::to_string(w) + "_" + std::to_string(round % kObjects);
      CZAMBinding b{CZAMObject(object.c_str())};
      b.AddValue(CZAMValue(static_cast<long>(round)));
      b.AddValue(CZAMValue(object.c_str(), ZAM_TYPE_STRING));
      b.AddValue(CZAMValue(static_cast<long>(w)));
      if (db.AddBindingToDevice(b, mine) != ZAM_OK) failures++;
      if (db.AddBindingToDevice(b, shared) != ZAM_OK) failures++;
      CZAMBinding back{CZAMObject(object.c_str())};
      if (db.GetBindingFromDevice(back, mine, -1) != ZAM_OK) failures++;
      CZAMValue first;
      long n = -1;
      if (back.GetFirstValue(first) != ZAM_OK || first.GetInteger(n) != ZAM_OK || n != round) {
        failures++;
      }
      if (round % 50 == 0) {  // the same device added again keeps its bindings
        if (db.AddDevice(Address(0x10, id), 1) != ZAM_DEVICE_EXISTS) failures++;
      }
    }
  };

  // Churn: devices that come and go, with bindings stored on them meanwhile.
  auto churn = [&] {
    CZAMDatabase db;
    int i = 0;
    while (!stop.load()) {
      uint8_t id = static_cast<uint8_t>(i++ % 16);
      db.AddDevice(Address(0x20, id), 1);
      CZAMDevice device(Name(0x20, id).c_str(), 1);
      CZAMBinding b{CZAMObject("Churn")};
      b.AddValue(CZAMValue(static_cast<long>(i)));
      ZAMResult r = db.AddBindingToDevice(b, device);
      if (r != ZAM_OK && r != ZAM_ERR_NOT_FOUND && r != ZAM_ERR_FAILURE) failures++;
      if (i % 3 == 0) db.RemoveAllBindingsFromDevice(device);
      db.RemoveDevice(Name(0x20, static_cast<uint8_t>((id + 5) % 16)).c_str(), 1);
    }
  };

  // Readers: binding lists of the shared device, device counts.
  auto reader = [&] {
    CZAMDatabase db;
    CZAMDevice shared((Name(0xEE, 0xEE) + ",1").c_str());
    while (!stop.load()) {
      CZAMBindingList list;
      CZAMSearchBinding search{CZAMObject("W*")};
      if (db.GetBindingListFromDevice(list, search, shared, -1) != ZAM_OK) failures++;
      for (int i = 0; i < list.Length(); ++i) {
        CZAMBinding b;
        list.GetBindingAt(i, b);
        if (b.NumberOfValue() != 3) failures++;
      }
      if (db.NumberOfDevices() == 0) failures++;
    }
  };

  // A loader: holds the database lock across several operations (re-entrant)
  // and reaches a store lock inside it, the lock order of loads and saves.
  auto loader = [&] {
    LoaderDatabase db;
    CZAMDevice shared((Name(0xEE, 0xEE) + ",1").c_str());
    while (!stop.load()) {
      db.Lock_Database();
      unsigned long before = db.NumberOfDevices();
      CZAMBinding b{CZAMObject("LoaderMark")};
      b.AddValue(CZAMValue(static_cast<long>(before)));
      if (db.AddBindingToDevice(b, shared) != ZAM_OK) failures++;
      CZAMBindingDatabase* store = db.Lock_GetBindingDatabasePtr(shared);
      if (store == nullptr) {
        failures++;
      } else {
        CZAMTableExclusive hold(store->Lock());
        if (store->Size() == 0) failures++;
      }
      db.Unlock_Database();
      if (db.NumberOfDevices() != before) failures++;  // nobody got in meanwhile
      db.Unlock_Database();
    }
  };

  // Purges of the model-file caches, while a set looks entries up.
  auto purger = [&] {
    CZAMModelFileSet set((zamtest::SourcePath("models") + "/").c_str());
    set.AddFile("lumatek_lp_2400\\lumatek_lp_2400.zam");
    set.AddFile("generic\\generic.zam");
    while (!stop.load()) {
      zam::hooks::PurgeModelFileCaches();
      CCString text;
      if (set.FindEntry(text, "objects", "ZAM_DEVICEMODEL") != ZAM_OK) failures++;
    }
  };

  std::vector<std::thread> background;
  background.emplace_back(churn);
  background.emplace_back(reader);
  background.emplace_back(loader);
  background.emplace_back(purger);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) workers.emplace_back(worker, w);
  for (auto& t : workers) t.join();
  stop = true;
  for (auto& t : background) t.join();
  EXPECT_EQ(failures.load(), 0);

  // Every worker's last value of every object is there, on its own device and
  // on the shared one, with its three values.
  CZAMDatabase db;
  CZAMDevice shared((Name(0xEE, 0xEE) + ",1").c_str());
  for (int w = 0; w < kWorkers; ++w) {
    CZAMDevice mine(Name(0x10, static_cast<uint8_t>(w + 1)).c_str(), 1);
    for (int k = 0; k < kObjects; ++k) {
      std::string object = "W" + std::to_string(w) + "_" + std::to_string(k);
      long last = ((kRounds - 1 - k) / kObjects) * kObjects + k;
      for (const CZAMDevice* device : {&mine, &shared}) {
        CZAMBinding b{CZAMObject(object.c_str())};
        ASSERT_EQ(db.GetBindingFromDevice(b, *device, -1), ZAM_OK) << object;
        CZAMValue first;
        long n = -1;
        ASSERT_EQ(b.GetFirstValue(first), ZAM_OK);
        first.GetInteger(n);
        EXPECT_EQ(n, last) << object;
        EXPECT_EQ(b.NumberOfValue(), 3);
      }
    }
  }
}

}  // namespace

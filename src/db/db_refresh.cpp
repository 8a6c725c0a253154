// Refresh and staleness: expiring every stored binding at once without losing
// it (LazyRefresh; the one-device form taking a handle is the device layer's,
// device/db_iterators_edge.cpp), dropping the bindings of short-lived objects
// (RemoveStaleBindings), and giving memory back (ShrinkDatabase).
//
// Each walk visits one device per step: it finds the device again by key
// under the database lock, changes its binding table under the store lock,
// and lets both go before the next device, so gets and sets of other threads
// go on between two devices.
#include <string>
#include <vector>

#include "db/db_refresh.h"
#include "db/device_database.h"
#include "frame/hooks.h"
#include "zam/database.h"
#include "zam/object.h"

namespace {

// Calls step(node) for each device of the table in key order, one device per
// hold of the database lock. stopOnShutdown ends the walk once the library
// begins to shut down.
template <class Step>
void EachDevice(CZAMDeviceDatabase& table, bool stopOnShutdown, const CZAMDatabase& db,
                Step step) {
  std::string key;
  bool first = true;
  for (;;) {
    {
      CZAMTableExclusive lock(table.Lock());
      std::string next;
      CZAMDeviceNode* node = table.Next(first ? nullptr : &key, &next);
      if (node == nullptr) return;
      first = false;
      key.swap(next);
      step(*node);
    }
    if (stopOnShutdown && db.ShuttingDown()) return;
  }
}

// Sets the time stamp of every entry to 0, in place: the values stored now
// stay, whatever another thread stored since an earlier read. REQUIRES: the
// database lock held.
void ZeroTimes(CZAMDeviceNode& node) {
  CZAMTime zero;
  zero.SetZero();
  CZAMTableExclusive store(node.bindings.Lock());
  for (const auto& [id, entry] : node.bindings.Entries()) {
    if (entry->time.Difference(zero) != 0) entry->time = zero;
  }
}

// Whether a stored binding of the object goes: unknown object, no valid
// policy, or a timeout from 0 to limit.
bool IsShortLived(uint32_t id, long limit) {
  CZAMObject object;
  if (object.GetByObjectID(id) != ZAM_OK) return true;
  const long t = object.GetTimeout();
  return (t >= 0 && t <= limit) || t == ZAM_TIMEOUT_NO_POLICY;
}

}  // namespace

namespace zam::db {

ZAMResult ZeroBindingTimes(CZAMDeviceDatabase& table, const std::string& key) {
  CZAMLockedDevice locked(table, key);
  if (locked.Node() != nullptr) ZeroTimes(*locked.Node());
  return ZAM_OK;
}

}  // namespace zam::db

ZAMResult CZAMDatabase::LazyRefresh() {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  EachDevice(*table_, false, *this, [](CZAMDeviceNode& node) { ZeroTimes(node); });
  return ZAM_OK;
}

ZAMResult CZAMDatabase::RemoveStaleBindings(long limit) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  EachDevice(*table_, true, *this, [limit](CZAMDeviceNode& node) {
    CZAMTableExclusive store(node.bindings.Lock());
    std::vector<uint32_t> doomed;
    for (const auto& [id, entry] : node.bindings.Entries()) {
      if (IsShortLived(id, limit)) doomed.push_back(id);
    }
    for (uint32_t id : doomed) node.bindings.Remove(id);
  });
  // The same purge as CZAM::PurgeCachedZAMFiles, then the memory back.
  zam::hooks::PurgeModelFileCaches();
  zam::hooks::LockObjectIdTable();
  zam::hooks::ScanObjectCacheInfo();
  zam::hooks::UnlockObjectIdTable();
  ShrinkDatabase();
  return ZAM_OK;
}

ZAMResult CZAMDatabase::ShrinkDatabase() {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  EachDevice(*table_, true, *this, [](CZAMDeviceNode& node) {
    CZAMTableExclusive store(node.bindings.Lock());
    node.bindings.Shrink();
  });
  return ZAM_OK;
}

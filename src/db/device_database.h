// The tables behind CZAMDatabase: the process-wide device table and each
// device's binding table. Internal to the library; the database handle, its
// iterators, the file reader and writer and the loader use them.
//
// CZAMDeviceDatabase maps a device key ("<12 hex digits>:<port>") to a device
// node: the device's identity (a CZAMDevice that never holds a run-time
// instance) and its CZAMBindingDatabase. CZAMBindingDatabase maps an object
// id to a binding node: the stored binding and its time stamp.
//
// Both tables can be walked in key order, and a walk can be resumed after its
// last key (Next) even when other threads add or remove entries between two
// steps; a node's address is stable until it is removed. The device table is
// hashed for look-ups and keeps its keys sorted beside it for walks.
//
// Locks: the device table's lock is the database lock, each binding table's
// lock is its store lock; both are re-entrant and can be held shared by
// readers of stored bindings (CZAMTableLock). Lock order: database lock,
// then store lock. The operations below do not lock: REQUIRES the caller to
// hold the lock of the table it uses (the database lock for the device
// table, the store lock, nested inside the database lock, for changes of a
// binding table).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <memory>
#include <string>

#include "db/table_lock.h"
#include "frame/platform/os/sync.h"
#include "zam/database.h"
#include "zam/device.h"

// One stored binding.
struct CZAMBindingNode {
  CZAMBindingStore store;
  CZAMTime time;
};

class CZAMBindingDatabase {
 public:
  using Map = std::map<uint32_t, std::unique_ptr<CZAMBindingNode>>;

  CZAMBindingDatabase() = default;
  CZAMBindingDatabase(const CZAMBindingDatabase&) = delete;
  CZAMBindingDatabase& operator=(const CZAMBindingDatabase&) = delete;

  const CZAMTableLock& Lock() const { return lock_; }

  // Replaces (or adds) the entry of the object id; returns the entry it
  // replaced (null when there was none), for the caller to free.
  std::unique_ptr<CZAMBindingNode> Replace(uint32_t objectId,
                                           std::unique_ptr<CZAMBindingNode> node);
  // The entry of an object id, or null.
  CZAMBindingNode* Get(uint32_t objectId) const;
  // Removes one entry; false when there is none.
  bool Remove(uint32_t objectId);
  void RemoveAll() { entries_.clear(); }
  // Frees memory kept for removed entries (nothing to do for a node map).
  void Shrink() {}
  size_t Size() const { return entries_.size(); }

  // Walk in key order: the first entry whose id is greater than after (all
  // entries when first is true); null at the end.
  const CZAMBindingNode* Next(bool first, uint32_t after, uint32_t* key) const;

  const Map& Entries() const { return entries_; }

 private:
  CZAMTableLock lock_;
  Map entries_;
};

// One device of the table.
struct CZAMDeviceNode {
  CZAMDevice device;              // identity only, never a run-time instance
  CZAMBindingDatabase bindings;
};

class CZAMDeviceDatabase {
 public:
  using Map = std::unordered_map<std::string, std::unique_ptr<CZAMDeviceNode>>;

  CZAMDeviceDatabase() = default;
  CZAMDeviceDatabase(const CZAMDeviceDatabase&) = delete;
  CZAMDeviceDatabase& operator=(const CZAMDeviceDatabase&) = delete;

  const CZAMTableLock& Lock() const { return lock_; }

  // Inserts a node under key; false when the key is present.
  bool Add(const std::string& key, std::unique_ptr<CZAMDeviceNode> node);
  CZAMDeviceNode* Get(const std::string& key) const;
  bool Remove(const std::string& key);
  // Removes every node.
  void RemoveAll();
  size_t Size() const { return entries_.size(); }

  // Walk in key order: the first node whose key is greater than after (the
  // first node when after is null); null at the end. The key is stored in
  // *key when key is not null.
  CZAMDeviceNode* Next(const std::string* after, std::string* key) const;

  const Map& Entries() const { return entries_; }

 private:
  CZAMTableLock lock_;
  Map entries_;                                // look-ups
  std::set<std::string, std::less<>> order_;   // the same keys, for walks
};

// One operation's hold on a device: computes the device's key, takes the
// database lock and finds the device's node. The lock is released when the
// holder goes out of scope. Result(): 0; 5 for a device without key (an
// invalid device; no lock is taken then); 13 when the table does not hold it.
// A shared hold is for reading: the device table stays as it is, and the
// node stays until the hold ends (removal needs the lock exclusively).
class CZAMLockedDevice {
 public:
  enum Mode { kExclusive, kShared };
  CZAMLockedDevice(const CZAMDeviceDatabase& table, const CZAMDevice& device,
                   Mode mode = kExclusive);
  ~CZAMLockedDevice();
  CZAMLockedDevice(const CZAMLockedDevice&) = delete;
  CZAMLockedDevice& operator=(const CZAMLockedDevice&) = delete;

  ZAMResult Result() const { return result_; }
  CZAMDeviceNode* Node() const { return node_; }
  const std::string& Key() const { return key_; }

 private:
  const CZAMDeviceDatabase& table_;
  std::string key_;
  CZAMDeviceNode* node_ = nullptr;
  ZAMResult result_ = ZAM_ERR_FAILURE;
  bool locked_ = false;
  bool shared_ = false;
};

namespace zam::db {

// The device's key in the table: 0, or 5 (and an empty key) for an invalid
// device, whose address record is not the device's.
ZAMResult DeviceKeyOf(const CZAMDevice& device, std::string& key);

// The shared device table, or null when the library has none. The pointer
// is set by the CreateDeviceTable hook and cleared by DestroyDeviceTable.
CZAMDeviceDatabase* SharedDeviceDatabase();

// The device key of a device: "<12 hex digits>:<port>" (see docs/uaddr.md).
std::string DeviceKey(const UADDR& address, int port);

}  // namespace zam::db

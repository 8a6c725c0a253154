// The tables behind CZAMDatabase: the process-wide device table and each
// device's binding table. Internal to the library; the database handle, its
// iterators, the file reader and writer and the loader use them.
//
// CZAMDeviceDatabase maps a device key ("<12 hex digits>:<port>") to a device
// node: the device's identity (a plain value: address record and port) and
// its CZAMBindingDatabase. The db layer knows no device handle: the public
// CZAMDatabase calls that take a CZAMDevice are defined in the device layer
// (device/database_edge.cpp), which reads the handle's identity and calls the
// operations by key below. CZAMBindingDatabase maps an object
// id to a binding node: the stored binding and its time stamp.
//
// Both tables can be walked in key order, and a walk can be resumed after its
// last key (Next) even when other threads add or remove entries between two
// steps; a node's address is stable until it is removed. The device table is
// hashed for look-ups and keeps its keys sorted beside it for walks.
//
// Locks: the device table's lock is the database lock, each binding table's
// lock is its store lock; both are re-entrant and can be held shared
// (CZAMTableLock). Lock order: database lock, then store lock. A binding
// table changes only while the database lock is held exclusively, with its
// store lock nested inside; so a reader of stored bindings needs only the
// database lock, shared (the path of every cached get). The table methods
// below do not lock: REQUIRES the caller to hold the lock of the table it
// uses as just said.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <memory>
#include <string>

#include "db/binding_store.h"
#include "db/table_lock.h"
#include "frame/platform/os/sync.h"
#include "zam/database.h"
#include "zam/uaddr.h"

class CZAMSearchBinding;

namespace zam::db {

// What the database knows of a device: its address record (the hardware
// address in node, plus whatever network addresses were recorded) and its
// port (never 0: a port 0 is recorded as 1).
struct DeviceIdentity {
  UADDR address{};
  int port = 1;
};

}  // namespace zam::db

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
  zam::db::DeviceIdentity identity;
  CZAMBindingDatabase bindings;
};

class CZAMDeviceDatabase {
 public:
  using Map = std::unordered_map<std::string, std::unique_ptr<CZAMDeviceNode>>;

  CZAMDeviceDatabase();
  CZAMDeviceDatabase(const CZAMDeviceDatabase&) = delete;
  CZAMDeviceDatabase& operator=(const CZAMDeviceDatabase&) = delete;

  const CZAMTableLock& Lock() const { return lock_; }

  // A number that changes whenever a node is added or removed, unique across
  // every table of the process: a node found under a generation stays the
  // node of its key for as long as the generation reads the same. REQUIRES:
  // the database lock (either way).
  uint64_t Generation() const { return generation_; }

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
  void Changed();

  CZAMTableLock lock_{CZAMTableLock::kSpreadReaders};
  uint64_t generation_ = 0;
  Map entries_;                                // look-ups
  std::set<std::string, std::less<>> order_;   // the same keys, for walks
};

// One operation's hold on a device: takes the database lock and finds the
// device's node by its key. The lock is released when the holder goes out of
// scope. Result(): 0, or 13 when the table does not hold the device. A shared
// hold is for reading: the device table stays as it is, and the node stays
// until the hold ends (removal needs the lock exclusively).
class CZAMLockedDevice {
 public:
  enum Mode { kExclusive, kShared };
  CZAMLockedDevice(const CZAMDeviceDatabase& table, const std::string& key,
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
  ZAMResult result_ = ZAM_ERR_NOT_FOUND;
  bool shared_ = false;
};

namespace zam::db {

// The shared device table, or null when the library has none. The pointer
// is set by the CreateDeviceTable hook and cleared by DestroyDeviceTable.
CZAMDeviceDatabase* SharedDeviceDatabase();

// The device key of a device: "<12 hex digits>:<port>" (see docs/uaddr.md).
std::string DeviceKey(const UADDR& address, int port);

// --- operations by key ----------------------------------------------------
// What the CZAMDatabase calls do once the device's key is known. Each takes
// the locks it needs (none may be held shared by the caller; the database
// lock may be held exclusively, as loads and saves do) and returns what the
// public call returns; 13 when the table does not hold the key.

// Stores the binding stamped with time (see CZAMDatabase::AddBindingToDevice).
ZAMResult StoreBinding(CZAMDeviceDatabase& table, const std::string& key, CZAMBinding& binding,
                       const CZAMTime& time);
// Fills the binding from the stored entry (CZAMDatabase::GetBindingFromDevice).
ZAMResult ReadBinding(const CZAMDeviceDatabase& table, const std::string& key,
                      CZAMBinding& binding, long timeout);
// The same for the device with this hardware address (address.node) and
// port: the path of every cached get. The calling thread remembers the last
// device it read and its node while the table's generation stays the same,
// so a repeated read forms no key and makes no look-up.
ZAMResult ReadBindingOf(const CZAMDeviceDatabase& table, const UADDR& address, int port,
                        CZAMBinding& binding, long timeout);
// Appends the stored bindings that pass search and are fresh for timeout; a
// device that is not there yields nothing (0).
ZAMResult ReadBindingList(const CZAMDeviceDatabase& table, const std::string& key,
                          CZAMBindingList& list, CZAMSearchBinding& search, long timeout);
// Removes the stored entry of the binding's object; 4 when there is none.
ZAMResult RemoveStoredBinding(CZAMDeviceDatabase& table, const std::string& key,
                              CZAMBinding& binding);
// Empties the device's binding table.
ZAMResult RemoveStoredBindings(CZAMDeviceDatabase& table, const std::string& key);
// Removes the device; 4 when it is not there.
ZAMResult RemoveDevice(CZAMDeviceDatabase& table, const std::string& key);
// Shrinks the device's binding table.
ZAMResult ShrinkBindings(CZAMDeviceDatabase& table, const std::string& key);
// Copies the stored identity of the device; 13 when it is not there.
ZAMResult FindIdentity(const CZAMDeviceDatabase& table, const std::string& key,
                       DeviceIdentity& out);
// The device's binding table. REQUIRES: the caller holds the database lock;
// the pointer is usable only while the device is not removed. Null when the
// device is not there.
CZAMBindingDatabase* FindBindings(const CZAMDeviceDatabase& table, const std::string& key);

}  // namespace zam::db

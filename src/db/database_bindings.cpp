// The database operations by device key, the binding store's conversions, and
// the well-known address bindings that AddDevice maintains.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "db/device_database.h"
#include "object/cache_policy.h"
#include "frame/globals.h"
#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/database.h"
#include "zam/object.h"
#include "zam/value.h"
#include "zam/value_list.h"

// --- the binding store -----------------------------------------------------------

ZAMResult CZAMBindingStore::SetFromBinding(CZAMBinding& binding) {
  Clear();
  error_ = static_cast<uint32_t>(binding.GetError());
  objectId_ = static_cast<int32_t>(binding.GetKey());
  const CZAMValueList& list = binding.ValueList();
  std::lock_guard<const CZAMValueList> hold(list);
  int n = list.Length();
  if (n <= 0) return ZAM_OK;
  values_.reset(new (std::nothrow) CZAMValue[static_cast<size_t>(n)]);
  if (!values_) return ZAM_ERR_NO_MEMORY;
  CZAMValueListIterator it(list);
  int i = 0;
  for (const CZAMValue* v = it.nextValueElementPtr(); v != nullptr && i < n;
       v = it.nextValueElementPtr()) {
    values_[i++].Clone(*v);
  }
  count_ = i;
  return ZAM_OK;
}

ZAMResult CZAMBindingStore::FillBinding(CZAMBinding& binding) const {
  // A binding that already carries the stored object (a read by object) keeps
  // it; a placeholder gets the object registered under the stored id.
  CZAMObject& object = binding.Object();
  uint32_t id = static_cast<uint32_t>(objectId_);
  if (!object.isValidObject() || object.GetKey() != id) {
    if (object.GetByObjectID(id) != ZAM_OK) {
      binding.ReleaseValues();
      binding.SetError(error_);
      return ZAM_ERR_NO_MEMORY;
    }
  }
  binding.SetValid();
  binding.SetError(error_);
  if (count_ == 0) {
    binding.ReleaseValues();
    binding.SetError(error_);
    return ZAM_OK;
  }
  // A binding read again (a caller that reuses its binding, as every polling
  // loop does) takes the copies into the values it holds, under one hold of
  // its list's lock.
  if (binding.ValueList().Assign(values_.get(), count_) != ZAM_OK) {
    binding.SetError(ZAM_ERR_BAD_VALUE);
    return ZAM_ERR_BAD_VALUE;
  }
  return ZAM_OK;
}

// --- operations by key ----------------------------------------------------------------

namespace zam::db {

ZAMResult StoreBinding(CZAMDeviceDatabase& table, const std::string& key, CZAMBinding& binding,
                       const CZAMTime& time) {
  CZAMLockedDevice locked(table, key);
  if (locked.Result() != ZAM_OK) return locked.Result();
  CZAMDeviceNode* node = locked.Node();
  if (binding.GetError() != 0) return static_cast<ZAMResult>(binding.GetError());
  uint32_t id = binding.GetKey();
  if (id == ZAM_NO_OBJECT_ID) return ZAM_ERR_OPERATION_FAILED;
  // The copy is made before the store lock is taken: only the swap into the
  // table happens under both locks.
  std::unique_ptr<CZAMBindingNode> entry(new (std::nothrow) CZAMBindingNode());
  if (!entry) return ZAM_ERR_NO_MEMORY;
  ZAMResult result = entry->store.SetFromBinding(binding);
  if (result != ZAM_OK) return result;
  entry->time = time;
  std::unique_ptr<CZAMBindingNode> replaced;  // freed after the locks
  {
    CZAMTableExclusive store(node->bindings.Lock());
    replaced = node->bindings.Replace(id, std::move(entry));
  }
  return ZAM_OK;
}

namespace {

// Fills the binding from the node's entry of its object. REQUIRES: the
// database lock, either way (see the header: binding tables change only
// under it held exclusively).
ZAMResult FillFromNode(const CZAMDeviceNode& node, CZAMBinding& binding, long timeout) {
  ZAMResult result;
  uint32_t id = binding.GetKey();
  if (id == ZAM_NO_OBJECT_ID) {
    result = ZAM_ERR_INVALID_STATE;
  } else {
    const CZAMBindingNode* entry = node.bindings.Get(id);
    if (entry == nullptr) {
      result = ZAM_ERR_NOT_FOUND;
    } else {
      result = entry->store.FillBinding(binding);
      if (result == ZAM_OK && !entry->time.IsFresh(timeout)) result = ZAM_ERR_STALE;
    }
  }
  binding.SetError(static_cast<unsigned long>(result));
  return result;
}

// The last device the thread read, and its node under that generation.
struct ReadMemo {
  uint64_t generation = 0;
  const CZAMDeviceDatabase* table = nullptr;
  uint8_t hardware[sizeof(UADDR::node)] = {};
  int port = 0;
  CZAMDeviceNode* node = nullptr;
};
thread_local ReadMemo t_lastRead;

}  // namespace

ZAMResult ReadBinding(const CZAMDeviceDatabase& table, const std::string& key,
                      CZAMBinding& binding, long timeout) {
  CZAMLockedDevice locked(table, key, CZAMLockedDevice::kShared);
  if (locked.Result() != ZAM_OK) return locked.Result();
  return FillFromNode(*locked.Node(), binding, timeout);
}

ZAMResult ReadBindingOf(const CZAMDeviceDatabase& table, const UADDR& address, int port,
                        CZAMBinding& binding, long timeout) {
  CZAMTableShared hold(table.Lock());
  ReadMemo& memo = t_lastRead;
  CZAMDeviceNode* node;
  if (memo.generation == table.Generation() && memo.table == &table && memo.port == port &&
      std::memcmp(memo.hardware, address.node, sizeof(memo.hardware)) == 0) {
    node = memo.node;
  } else {
    node = table.Get(DeviceKey(address, port));
    if (node == nullptr) return ZAM_ERR_NOT_FOUND;
    memo.generation = table.Generation();
    memo.table = &table;
    std::memcpy(memo.hardware, address.node, sizeof(memo.hardware));
    memo.port = port;
    memo.node = node;
  }
  return FillFromNode(*node, binding, timeout);
}

CZAMBindingDatabase* FindBindings(const CZAMDeviceDatabase& table, const std::string& key) {
  CZAMDeviceNode* node = table.Get(key);
  return node == nullptr ? nullptr : &node->bindings;
}

ZAMResult ReadBindingList(const CZAMDeviceDatabase& table, const std::string& key,
                          CZAMBindingList& list, CZAMSearchBinding& search, long timeout) {
  CZAMBindingDatabase* bindings = nullptr;
  {
    CZAMTableExclusive lock(table.Lock());
    bindings = FindBindings(table, key);
  }
  if (bindings == nullptr) return ZAM_OK;  // yields nothing
  // One entry per step, under the database lock and the store lock, resumed
  // after the last key: other threads may change the table between steps.
  bool first = true;
  uint32_t last = 0;
  for (;;) {
    CZAMBinding scratch;
    bool found = false;
    {
      CZAMTableExclusive lock(table.Lock());
      CZAMBindingDatabase* live = FindBindings(table, key);
      if (live != bindings) return ZAM_OK;  // the device was removed meanwhile
      CZAMTableExclusive store(live->Lock());
      uint32_t entryKey = 0;
      for (const CZAMBindingNode* entry = live->Next(first, last, &entryKey); entry != nullptr;
           entry = live->Next(false, last, &entryKey)) {
        first = false;
        last = entryKey;
        if (!entry->time.IsFresh(timeout)) continue;
        if (entry->store.FillBinding(scratch) != ZAM_OK) break;
        if (search.WildCardMatch(scratch)) {
          found = true;
          break;
        }
      }
    }
    if (!found) return ZAM_OK;
    ZAMResult result = list.AddBinding(scratch);
    if (result != ZAM_OK) return result;
  }
}

ZAMResult RemoveStoredBinding(CZAMDeviceDatabase& table, const std::string& key,
                              CZAMBinding& binding) {
  CZAMLockedDevice locked(table, key);
  if (locked.Result() != ZAM_OK) return locked.Result();
  CZAMDeviceNode* node = locked.Node();
  uint32_t id = binding.GetKey();
  if (id == ZAM_NO_OBJECT_ID) return ZAM_ERR_OPERATION_FAILED;
  CZAMTableExclusive store(node->bindings.Lock());
  return node->bindings.Remove(id) ? ZAM_OK : ZAM_ERR_OPERATION_FAILED;
}

ZAMResult RemoveStoredBindings(CZAMDeviceDatabase& table, const std::string& key) {
  CZAMLockedDevice locked(table, key);
  if (locked.Result() != ZAM_OK) return locked.Result();
  CZAMDeviceNode* node = locked.Node();
  CZAMTableExclusive store(node->bindings.Lock());
  node->bindings.RemoveAll();
  return ZAM_OK;
}

ZAMResult RemoveDevice(CZAMDeviceDatabase& table, const std::string& key) {
  CZAMTableExclusive lock(table.Lock());
  return table.Remove(key) ? ZAM_OK : ZAM_ERR_OPERATION_FAILED;
}

ZAMResult ShrinkBindings(CZAMDeviceDatabase& table, const std::string& key) {
  CZAMLockedDevice locked(table, key);
  if (locked.Result() != ZAM_OK) return locked.Result();
  CZAMTableExclusive store(locked.Node()->bindings.Lock());
  locked.Node()->bindings.Shrink();
  return ZAM_OK;
}

ZAMResult FindIdentity(const CZAMDeviceDatabase& table, const std::string& key,
                       DeviceIdentity& out) {
  CZAMLockedDevice locked(table, key, CZAMLockedDevice::kShared);
  if (locked.Result() != ZAM_OK) return locked.Result();
  out = locked.Node()->identity;
  return ZAM_OK;
}

}  // namespace zam::db

// --- the well-known address bindings -------------------------------------------------

namespace {

CCString Hex(const uint8_t* bytes, int length) {
  CCString text;
  text.BinaryToString(bytes, length);
  return text;
}

CCString Dotted(const uint8_t (&ip)[4]) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
  return CCString(buffer);
}

}  // namespace

// Stores each binding whose object's cache policy lets it into the database
// (zam::object::MayStore), with the time now.
void CZAMDatabase::StoreAddressBindings(const UADDR& a, int port, const char* keyText) {
  const std::string key(keyText);
  CCString mac = Hex(a.node, sizeof(a.node));
  CCString net = Hex(a.ipxNet, sizeof(a.ipxNet));

  auto store = [&](const char* name, const CZAMValue& value) {
    CZAMObject object(name);
    CZAMBinding binding(object, value);
    if (!zam::object::MayStore(object.GetTimeout())) return;
    zam::db::StoreBinding(*table_, key, binding, CZAMTime());
  };
  auto remove = [&](const char* name) {
    CZAMObject object(name);
    CZAMBinding binding(object);
    zam::db::RemoveStoredBinding(*table_, key, binding);
  };

  store("ZAM_MACADDRESS", CZAMValue(mac.c_str(), ZAM_TYPE_STRING));
  store("ZAM_PORTNUMBER", CZAMValue(static_cast<long>(port)));
  if (a.kinds & UADDR_KIND_IP) {
    store("ZAM_IPADDRESS", CZAMValue(Dotted(a.ip).c_str(), ZAM_TYPE_STRING));
    store("ZAM_GATEWAYIPADDRESS", CZAMValue(Dotted(a.gateway).c_str(), ZAM_TYPE_STRING));
  } else {
    remove("ZAM_IPADDRESS");
    remove("ZAM_GATEWAYIPADDRESS");
  }
  if (a.kinds & UADDR_KIND_IPX) {
    store("ZAM_IPX_NETADDRESS", CZAMValue(net.c_str(), ZAM_TYPE_STRING));
    store("ZAM_IPXADDRESS", CZAMValue((net + "." + mac).c_str(), ZAM_TYPE_STRING));
  } else {
    remove("ZAM_IPX_NETADDRESS");
    remove("ZAM_IPXADDRESS");
  }
}

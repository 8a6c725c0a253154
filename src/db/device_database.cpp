// The device table and the binding tables, the shared table's lifetime (the
// start-up and shut-down hooks of the database) and the time stamps.
#include "db/device_database.h"

#include <atomic>
#include <ctime>
#include <new>

#include "frame/hooks.h"
#include "object/cache_policy.h"

// --- binding table -----------------------------------------------------------

std::unique_ptr<CZAMBindingNode> CZAMBindingDatabase::Replace(
    uint32_t objectId, std::unique_ptr<CZAMBindingNode> node) {
  std::unique_ptr<CZAMBindingNode>& slot = entries_[objectId];
  slot.swap(node);
  return node;
}

CZAMBindingNode* CZAMBindingDatabase::Get(uint32_t objectId) const {
  auto it = entries_.find(objectId);
  return it == entries_.end() ? nullptr : it->second.get();
}

bool CZAMBindingDatabase::Remove(uint32_t objectId) { return entries_.erase(objectId) != 0; }

const CZAMBindingNode* CZAMBindingDatabase::Next(bool first, uint32_t after,
                                                 uint32_t* key) const {
  auto it = first ? entries_.begin() : entries_.upper_bound(after);
  if (it == entries_.end()) return nullptr;
  if (key != nullptr) *key = it->first;
  return it->second.get();
}

// --- device table -------------------------------------------------------------

namespace {
std::atomic<uint64_t> g_generations{0};
}  // namespace

CZAMDeviceDatabase::CZAMDeviceDatabase() { Changed(); }

void CZAMDeviceDatabase::Changed() { generation_ = g_generations.fetch_add(1) + 1; }

bool CZAMDeviceDatabase::Add(const std::string& key, std::unique_ptr<CZAMDeviceNode> node) {
  if (entries_.count(key) != 0) return false;
  order_.insert(key);
  entries_.emplace(key, std::move(node));
  Changed();
  return true;
}

CZAMDeviceNode* CZAMDeviceDatabase::Get(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.get();
}

bool CZAMDeviceDatabase::Remove(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  order_.erase(key);
  Changed();
  return true;
}

void CZAMDeviceDatabase::RemoveAll() {
  entries_.clear();
  order_.clear();
  Changed();
}

CZAMDeviceNode* CZAMDeviceDatabase::Next(const std::string* after, std::string* key) const {
  auto it = after == nullptr ? order_.begin() : order_.upper_bound(*after);
  if (it == order_.end()) return nullptr;
  if (key != nullptr) *key = *it;
  return Get(*it);
}

// --- one operation's hold on a device -----------------------------------------

CZAMLockedDevice::CZAMLockedDevice(const CZAMDeviceDatabase& table, const std::string& key,
                                   Mode mode)
    : table_(table), key_(key), shared_(mode == kShared) {
  if (shared_) {
    table_.Lock().LockShared();
  } else {
    table_.Lock().LockMT();
  }
  node_ = table_.Get(key_);
  result_ = node_ == nullptr ? ZAM_ERR_NOT_FOUND : ZAM_OK;
}

CZAMLockedDevice::~CZAMLockedDevice() {
  if (shared_) {
    table_.Lock().UnlockShared();
  } else {
    table_.Lock().UnlockMT();
  }
}

// --- the shared table ---------------------------------------------------------

namespace {

// Owned here from CreateDeviceTable to DestroyDeviceTable; handles read the
// pointer without a lock (Destroy deletes the table only after every counted
// object, handles included, is gone).
std::unique_ptr<CZAMDeviceDatabase> g_owner;
std::atomic<CZAMDeviceDatabase*> g_table{nullptr};

}  // namespace

namespace zam::db {

CZAMDeviceDatabase* SharedDeviceDatabase() { return g_table.load(std::memory_order_acquire); }

namespace {

// Writes the device key into text (room for 32 characters); returns its length.
size_t FormatDeviceKey(const UADDR& address, int port, char* text) {
  static const char kDigits[] = "0123456789ABCDEF";
  size_t n = 0;
  for (uint8_t byte : address.node) {
    text[n++] = kDigits[byte >> 4];
    text[n++] = kDigits[byte & 0x0F];
  }
  text[n++] = ':';
  // The port in decimal, with its sign (an int has at most 10 digits).
  unsigned long magnitude = port < 0 ? 0UL - static_cast<unsigned long>(static_cast<long>(port))
                                     : static_cast<unsigned long>(port);
  if (port < 0) text[n++] = '-';
  char digits[12];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (d > 0) text[n++] = digits[--d];
  return n;
}

}  // namespace

// Runs on every database operation: the key is formed in place, without
// temporaries.
std::string DeviceKey(const UADDR& address, int port) {
  char text[32];
  return std::string(text, FormatDeviceKey(address, port, text));
}

}  // namespace zam::db

namespace zam::hooks {

ZAMResult CreateDeviceTable() {
  if (g_owner) return ZAM_ERR_ALREADY_CREATED;
  g_owner.reset(new (std::nothrow) CZAMDeviceDatabase());
  if (!g_owner) return ZAM_ERR_NO_MEMORY;
  g_table.store(g_owner.get(), std::memory_order_release);
  return ZAM_OK;
}

void EmptyDeviceTable() {
  CZAMDeviceDatabase* table = zam::db::SharedDeviceDatabase();
  if (table == nullptr) return;
  CZAMTableExclusive lock(table->Lock());
  table->RemoveAll();
}

void DestroyDeviceTable() {
  g_table.store(nullptr, std::memory_order_release);
  g_owner.reset();
}

void LockDatabase() {
  if (CZAMDeviceDatabase* table = zam::db::SharedDeviceDatabase()) table->Lock().LockMT();
}

void UnlockDatabase() {
  if (CZAMDeviceDatabase* table = zam::db::SharedDeviceDatabase()) table->Lock().UnlockMT();
}

}  // namespace zam::hooks

// --- time stamps ----------------------------------------------------------------

namespace {
int32_t NowSeconds() { return static_cast<int32_t>(std::time(nullptr)); }
}  // namespace

CZAMTime::CZAMTime() : seconds_(NowSeconds()) {}

CZAMTime::CZAMTime(const CZAMTime& other) : seconds_(NowSeconds()) { *this = other; }

CZAMTime& CZAMTime::operator=(const CZAMTime& other) {
  flag_ = other.flag_;
  if (other.flag_ == 0) seconds_ = other.seconds_;
  return *this;
}

CZAMTime::~CZAMTime() = default;

void CZAMTime::SetNow() {
  flag_ = 0;
  seconds_ = NowSeconds();
}

void CZAMTime::SetZero() {
  if (flag_ == 0) seconds_ = 0;
}

int32_t CZAMTime::Difference(const CZAMTime& other) const {
  if (flag_ != 0) return -1;
  // Wrapped 32-bit subtraction: stamps read from a file may be anything, and
  // a signed overflow must not happen.
  return static_cast<int32_t>(static_cast<uint32_t>(seconds_) -
                              static_cast<uint32_t>(other.seconds_));
}

bool CZAMTime::IsFresh(long timeout) const {
  if (!zam::object::FreshnessNeedsAge(timeout)) return true;
  CZAMTime now;
  return zam::object::IsFresh(now.Difference(*this), timeout);
}

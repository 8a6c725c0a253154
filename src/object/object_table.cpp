// The object tables and the hooks through which the library's Create and
// Destroy make and delete them.
#include "object/object_table.h"

#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include "frame/hooks.h"

namespace zam::object {
namespace {

// Hashing and equality that accept a string_view, so that a look-up by a
// caller's text builds no std::string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct Tables {
  std::unordered_map<std::string, Registration, NameHash, std::equal_to<>> byName;
  std::unordered_map<uint32_t, std::string> byId;
};

struct Globals {
  std::shared_mutex mutex;        // guards tables and counter
  std::unique_ptr<Tables> tables;
  uint32_t counter = 0;           // the last id given; ids start at 1
  std::recursive_mutex idTableLock;
};

// Made on first use, so that objects built during static initialisation of
// other files find it ready.
Globals& G() {
  static Globals g;
  return g;
}

}  // namespace

Lookup FindOrRegister(std::string_view name, int32_t timeout, Registration& out) {
  Globals& g = G();
  {
    std::shared_lock lock(g.mutex);
    if (!g.tables) return Lookup::kNoTables;
    auto it = g.tables->byName.find(name);
    if (it != g.tables->byName.end()) {
      out = it->second;
      return Lookup::kFound;
    }
  }
  std::unique_lock lock(g.mutex);
  if (!g.tables) return Lookup::kNoTables;
  // Another thread may have registered the name meanwhile: the first wins.
  auto it = g.tables->byName.find(name);
  if (it != g.tables->byName.end()) {
    out = it->second;
    return Lookup::kFound;
  }
  const uint32_t id = g.counter + 1;
  if (id == 0xFFFFFFFFu) return Lookup::kFailed;  // every id is given
  bool namedIn = false;
  try {
    auto placed = g.tables->byName.emplace(std::string(name), Registration{id, timeout});
    namedIn = placed.second;
    g.tables->byId[id] = std::string(name);
  } catch (const std::bad_alloc&) {
    // A half-made registration is taken back; the id is given again later.
    if (namedIn) g.tables->byName.erase(g.tables->byName.find(name));
    return Lookup::kFailed;
  }
  g.counter = id;
  out = Registration{id, timeout};
  return Lookup::kRegistered;
}

ZAMResult FindById(uint32_t id, std::string& name, Registration& out) {
  Globals& g = G();
  std::shared_lock lock(g.mutex);
  if (!g.tables) return ZAM_ERR_NOT_FOUND;
  auto byId = g.tables->byId.find(id);
  if (byId == g.tables->byId.end()) return ZAM_ERR_NOT_FOUND;
  auto byName = g.tables->byName.find(byId->second);
  if (byName == g.tables->byName.end()) return ZAM_ERR_NOT_FOUND;
  try {
    name = byId->second;
  } catch (const std::bad_alloc&) {
    return ZAM_ERR_NO_MEMORY;
  }
  out = byName->second;
  return ZAM_OK;
}

bool TablesExist() {
  Globals& g = G();
  std::shared_lock lock(g.mutex);
  return g.tables != nullptr;
}

size_t RegisteredCount() {
  Globals& g = G();
  std::shared_lock lock(g.mutex);
  return g.tables ? g.tables->byName.size() : 0;
}

}  // namespace zam::object

namespace zam::hooks {

ZAMResult CreateObjectTables() {
  auto& g = zam::object::G();
  std::unique_lock lock(g.mutex);
  if (g.tables) return ZAM_OK;
  try {
    auto tables = std::make_unique<zam::object::Tables>();
    tables->byName.reserve(97);
    tables->byId.reserve(97);
    g.tables = std::move(tables);
  } catch (const std::bad_alloc&) {
    return ZAM_ERR_NO_MEMORY;
  }
  return ZAM_OK;
}

void DestroyObjectTables() {
  auto& g = zam::object::G();
  std::unique_ptr<zam::object::Tables> gone;
  std::unique_lock lock(g.mutex);
  gone = std::move(g.tables);
}

void LockObjectIdTable() { zam::object::G().idTableLock.lock(); }
void UnlockObjectIdTable() { zam::object::G().idTableLock.unlock(); }

}  // namespace zam::hooks

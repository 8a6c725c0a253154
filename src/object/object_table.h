// The process-wide object table (name -> id and timeout) and object-id table
// (id -> name), and the reading of cache-policy texts.
//
// Both tables live behind one reader-writer lock: looking up a known name, the
// hot path of every binding, takes it shared; registering a new name takes it
// exclusively and writes both tables in one step, so the two always agree and
// the id counter changes only with them. The object-id table's own lock
// (LockObjectIdTable) is a separate re-entrant lock held by whoever runs the
// object-cache-information scan; it is always taken before the tables' lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "object/cache_policy.h"
#include "zam/ccstring.h"
#include "zam/result.h"

namespace zam::object {

struct Registration {
  uint32_t id;
  int32_t timeout;
};

enum class Lookup {
  kFound,       // the name was known; out holds its id and table timeout
  kRegistered,  // the name was new and is now registered; out holds it
  kNoTables,    // the tables do not exist
  kFailed,      // the registration failed; nothing changed
};

// Finds name, or registers it with the next id and timeout when it is new.
Lookup FindOrRegister(std::string_view name, int32_t timeout, Registration& out);

// The name and registration of id. ZAM_ERR_NOT_FOUND when the id was never
// given (or the tables do not exist).
ZAMResult FindById(uint32_t id, std::string& name, Registration& out);

// Whether the tables exist, and the number of registered names (0 without
// tables).
bool TablesExist();
size_t RegisteredCount();

// Reads the "object cache info" sections of every model family below root
// (a directory written with "\\" or "/", with or without a trailing
// separator) and registers each named object with its policy.
void ScanObjectCacheInfoIn(const CCString& root);

}  // namespace zam::object

// CZAMObject: an object name together with the two things the whole process
// agrees on for that name, its object id and its cache timeout.
//
// The first construction of a name registers it in the process-wide object
// table (name -> id and timeout) and object-id table (id -> name); ids are
// given from 1 on in order of first use and are the keys of bindings in the
// database. The tables exist from the library's Create to its last Destroy;
// while they do not exist, an object constructed by name is invalid.
//
// Cache timeouts (the policy of an object, from the "object cache info"
// sections of the model files):
//   N > 0  "timed;N"  served from the cache while younger than N seconds
//   -256   "timed"    stored but never young enough
//   -3     "static"   -1 "db_only"   0 "no_cache"   -4 "zam_file"
//   -2     no policy (an empty text, any other kind, or no entry)
//
// Threads: construction by name may run on any thread; known names are found
// under a shared (reader) lock. An object itself is a plain value: one thread
// uses an instance at a time.
#pragma once

#include <cstdint>

#include "zam/ccstring.h"
#include "zam/counter.h"
#include "zam/export.h"
#include "zam/result.h"
#include "zam/state.h"

class DArchive;
class CZAMBinding;
class CZAMDevice;

// The id of no object, and the key of an invalid object.
inline constexpr uint32_t ZAM_NO_OBJECT_ID = 0xFFFFFFFFu;

// Timeouts of the cache policies.
inline constexpr long ZAM_TIMEOUT_NO_POLICY = -2;
inline constexpr long ZAM_TIMEOUT_TIMED_NO_AGE = -256;
inline constexpr long ZAM_TIMEOUT_STATIC = -3;
inline constexpr long ZAM_TIMEOUT_DB_ONLY = -1;
inline constexpr long ZAM_TIMEOUT_NO_CACHE = 0;
inline constexpr long ZAM_TIMEOUT_ZAM_FILE = -4;

class ZAM_EXPORT CZAMObject : public CZAMCounter {
 public:
  // An empty name, no id, no policy; valid.
  CZAMObject();
  CZAMObject(const CZAMObject& other);
  // A copy of the binding's object.
  explicit CZAMObject(const CZAMBinding& binding);
  // Looks the name up in the object table, registering it (with no policy)
  // when it is new. Invalid (ZAM_ERR_FAILURE) when the name is null, the
  // tables do not exist or the registration failed.
  explicit CZAMObject(const char* name);
  // As above, but a new name is registered with timeout, and a known name
  // keeps its id and takes timeout for this object only: the first
  // registration of a name fixes its timeout in the table.
  CZAMObject(const char* name, long timeout);
  CZAMObject& operator=(const CZAMObject& other);
  ~CZAMObject() override;

  // Copies name, id and timeout; takes other's state (ZAM_ERR_FAILURE when
  // the name cannot be copied). Returns the resulting state.
  ZAMResult Clone(const CZAMObject& other);

  const char* GetName() const { return name_.c_str(); }
  // ZAM_NO_OBJECT_ID when invalid.
  uint32_t GetObjectID() const;
  // The cache timeout; ZAM_TIMEOUT_NO_POLICY when invalid.
  long GetTimeout() const;
  // The policy as the device's own model files give it: the object's entry
  // of section "object cache info" evaluated for the device and read like
  // the start-up scan reads policies ("timed;60" gives 60). -2 for an invalid
  // object, a device without run-time instance, or no entry.
  long GetTimeout(CZAMDevice& device) const;

  bool isValidObject() const { return state_.isValidState(); }
  int32_t GetState() const { return state_.GetState(); }

  // --- used inside the library (bindings, database, records) -------------

  // The key of bindings of this object: the id, ZAM_NO_OBJECT_ID when
  // invalid.
  uint32_t GetKey() const { return GetObjectID(); }
  // Stores all three without touching the tables; the state is unchanged.
  // ZAM_ERR_NO_MEMORY (and state ZAM_ERR_FAILURE) when the name cannot be
  // copied.
  ZAMResult Set(const char* name, uint32_t id, long timeout);
  // Becomes the object registered under id: ZAM_ERR_NOT_FOUND for an id never
  // given; the object is unchanged when the id has no name entry.
  ZAMResult GetByObjectID(uint32_t id);
  // The object record of the database files (the name alone); 1 or 0.
  int Serialize(DArchive& archive);
  int SerializeUnicode(DArchive& archive);

 private:
  void Init();
  // Construction by name: registers or looks up.
  void Register(const char* name, long timeout, bool withTimeout);

  CState state_;
  CCString name_;
  uint32_t id_ = ZAM_NO_OBJECT_ID;
  int32_t timeout_ = ZAM_TIMEOUT_NO_POLICY;
};

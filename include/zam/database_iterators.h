// The database iterators: walks over the devices of the shared device table
// and over the stored bindings of one device, each filtered by search criteria
// (CZAMSearchDevice, CZAMSearchBinding) and the binding walk also by age.
//
//   CZAMDeviceDbIterator        devices in table order (ascending device key)
//   CZAMDeviceDbSortedIterator  devices in ascending order of the device key
//   CZAMBindingDbIterator       one device's stored bindings, ascending object id
//
// A device is visited only when at least one of its stored bindings passes
// the binding criterion: a device without stored bindings is never visited,
// not even by an iterator without criteria.
//
// Nothing is copied at construction: each step reads the live tables, holding
// the lock of the table it walks (the database lock for devices, the device's
// store lock for bindings) for that step only, and resumes after the key it
// stopped at. Other threads may add and remove entries between two steps; an
// entry added meanwhile may or may not be visited, and a device removed while
// its bindings are walked ends that walk.
//
// Ownership: the copies handed out by nextDeviceElement and nextBindingElement
// belong to the caller. nextDeviceElementPtr hands out a device owned by the
// iterator (the stored identity), valid until the next step or the end of the
// iterator. nextBindingStoreElementPtr points into the tables. REQUIRES: the
// caller holds the database lock from the step that returned such a pointer
// until it is done with it.
//
// The calls that take or give a CZAMDevice are defined in the device layer
// (device/db_iterators_edge.cpp); the walks themselves know devices by their
// identity and key.
//
// Validity: an iterator made while the library shuts down is invalid (state
// 61); an invalid device iterator yields nothing. An iterator over a database
// handle without table yields nothing. Each iterator is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/counter.h"
#include "zam/database.h"
#include "zam/export.h"
#include "zam/search_device.h"
#include "zam/state.h"

class CZAMDevice;
class CZAMDeviceDatabase;
class CZAMBindingDatabase;

// Deletes a device handed out by nextDeviceElementPtr (the device layer
// defines it).
struct ZAM_EXPORT CZAMIteratorDeviceDeleter {
  void operator()(CZAMDevice* device) const;
};

// The filter and the walk shared by both device iterators.
class ZAM_EXPORT CZAMBaseDeviceDbIterator {
 public:
  CZAMBaseDeviceDbIterator();
  explicit CZAMBaseDeviceDbIterator(CZAMSearchBinding& bindingCriterion);
  explicit CZAMBaseDeviceDbIterator(CZAMSearchDevice& deviceCriterion);
  CZAMBaseDeviceDbIterator(CZAMSearchDevice& deviceCriterion,
                           CZAMSearchBinding& bindingCriterion);
  // Copies the two criteria (and the position of the walk).
  CZAMBaseDeviceDbIterator(const CZAMBaseDeviceDbIterator& other);
  CZAMBaseDeviceDbIterator& operator=(const CZAMBaseDeviceDbIterator& other);
  virtual ~CZAMBaseDeviceDbIterator();

 protected:
  // Whether a stored device passes both criteria: its identity the device
  // criterion, and at least one of its stored bindings (of any age) the
  // binding criterion. REQUIRES: the database lock held.
  int DeviceMatches(const UADDR& address, int port, CZAMBindingDatabase& bindings) const;
  // Steps to the next matching device after the last one visited and copies
  // its identity; false at the end. Takes the database lock for the step.
  bool NextMatch(UADDR& address, int& port);
  // Sets the walk over table (null: an empty walk) from its first entry.
  void Start(CZAMDeviceDatabase* table);

  CZAMSearchBinding bindingCriterion_;
  CZAMSearchDevice deviceCriterion_;
  CZAMDeviceDatabase* table_ = nullptr;  // the shared table, not owned
  std::string lastKey_;                  // key of the last device visited
  bool started_ = false;                 // lastKey_ holds a key
};

class ZAM_EXPORT CZAMDeviceDbIterator : public CZAMCounter, public CZAMBaseDeviceDbIterator {
 public:
  explicit CZAMDeviceDbIterator(CZAMDatabase& database);
  CZAMDeviceDbIterator(CZAMDatabase& database, CZAMSearchBinding& bindingCriterion);
  CZAMDeviceDbIterator(CZAMDatabase& database, CZAMSearchDevice& deviceCriterion);
  CZAMDeviceDbIterator(CZAMDatabase& database, CZAMSearchDevice& deviceCriterion,
                       CZAMSearchBinding& bindingCriterion);
  ~CZAMDeviceDbIterator() override;

  int32_t GetState() const { return state_.GetState(); }
  bool isValidObject() const { return state_.isValidState(); }

  // 1 and a copy of the next matching device's identity in out (out's
  // run-time instance is dropped), or 0 at the end or when the copy failed.
  int nextDeviceElement(CZAMDevice& out);
  // The next matching device, owned by the iterator (valid until the next
  // step), or null at the end.
  const CZAMDevice* nextDeviceElementPtr();
  // Back to the first device.
  void restart() { Start(table_); }

 private:
  void Init(CZAMDatabase& database);
  CState state_;
  std::unique_ptr<CZAMDevice, CZAMIteratorDeviceDeleter> current_;  // nextDeviceElementPtr's
};

class ZAM_EXPORT CZAMDeviceDbSortedIterator : public CZAMCounter,
                                              public CZAMBaseDeviceDbIterator {
 public:
  explicit CZAMDeviceDbSortedIterator(CZAMDatabase& database);
  CZAMDeviceDbSortedIterator(CZAMDatabase& database, CZAMSearchBinding& bindingCriterion);
  CZAMDeviceDbSortedIterator(CZAMDatabase& database, CZAMSearchDevice& deviceCriterion);
  CZAMDeviceDbSortedIterator(CZAMDatabase& database, CZAMSearchDevice& deviceCriterion,
                             CZAMSearchBinding& bindingCriterion);
  ~CZAMDeviceDbSortedIterator() override;

  int32_t GetState() const { return state_.GetState(); }
  bool isValidObject() const { return state_.isValidState(); }

  // 1 and a copy of the next matching device (ascending device key), or 0.
  int nextDeviceElement(CZAMDevice& out);
  void restart() { Start(table_); }

 private:
  void Init(CZAMDatabase& database);
  CState state_;
};

class ZAM_EXPORT CZAMBindingDbIterator : public CZAMCounter {
 public:
  // The stored bindings of device that are fresh for timeout (seconds, as
  // CZAMTime::IsFresh; -1 lets every entry through) and pass the criterion
  // (none: every binding). A device the database does not hold yields
  // nothing.
  CZAMBindingDbIterator(const CZAMDatabase& database, const CZAMDevice& device, long timeout);
  CZAMBindingDbIterator(const CZAMDatabase& database, const CZAMDevice& device,
                        CZAMSearchBinding& criterion, long timeout);
  ~CZAMBindingDbIterator() override;

  int32_t GetState() const { return state_.GetState(); }

  // 1 and a copy of the next passing binding, or 0 at the end (also when a
  // stored entry cannot be turned into a binding or copied).
  int nextBindingElement(CZAMBinding& out);
  // The next fresh entry's store itself and its time stamp, without the
  // binding criterion; null at the end (see the REQUIRES above).
  const CZAMBindingStore* nextBindingStoreElementPtr(CZAMTime& time);
  // Back to the first entry.
  void restart() { started_ = false; }

 protected:
  // Over one binding table the caller keeps alive (the device match, under
  // the database lock).
  CZAMBindingDbIterator(CZAMBindingDatabase& bindings, long timeout);
  CZAMBindingDbIterator(CZAMBindingDatabase& bindings, CZAMSearchBinding& criterion,
                        long timeout);
  // As the public form, also giving the entry's time stamp.
  int nextBindingElement(CZAMBinding& out, CZAMTime& time);

 private:
  friend class CZAMBaseDeviceDbIterator;
  friend class CZAMDatabase;
  void Init(long timeout);
  // Walks the device stored under key in the shared table (none when the
  // handle is not valid or key is null).
  void InitByKey(const CZAMDatabase& database, const std::string* key, long timeout);
  // The binding table of this step: the fixed one, or the device's as the
  // table holds it now (null when the device is gone). REQUIRES: the
  // database lock held.
  CZAMBindingDatabase* TableLocked() const;
  // One step: the next fresh entry after the last key whose binding passes
  // (when out is not null); fills out and time. Null at the end.
  const CZAMBindingStore* Step(CZAMBinding* out, CZAMTime* time);

  CState state_;
  CZAMSearchBinding criterion_;
  long timeout_ = -1;
  CZAMDeviceDatabase* devices_ = nullptr;     // the shared table, when walking by key
  std::string deviceKey_;                     // the device walked, when by key
  CZAMBindingDatabase* fixed_ = nullptr;      // the table walked, when given
  uint32_t lastKey_ = 0;
  bool started_ = false;
};

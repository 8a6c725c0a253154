// The in-memory device database: the process-wide cache of known devices and
// of the bindings last read from or written to each of them.
//
// There is one device table per process, made by the library's Create and
// destroyed by its last Destroy. Callers never hold it: they construct a
// CZAMDatabase, a cheap handle that points at the shared table, use it and
// destroy it (handles are meant to live on the stack).
//
// Each device in the table owns a table of stored bindings, one entry per
// object, stamped with the time it was stored (CZAMTime). Whether a stored
// entry may answer a request is decided when it is read, from the timeout the
// reader passes (CZAMTime::IsFresh).
//
// Threads: any thread may use any handle. The table has one re-entrant lock
// (the database lock), held shared by readers and exclusively by writers;
// each device's binding table has its own lock (the store lock). Lock order:
// the database lock first, then a store lock. Every change of a binding
// table is made holding the database lock exclusively and the store lock, so
// a reader of stored bindings holds only the database lock, shared. A thread
// may take the database lock again while it holds it (loads and saves hold
// it throughout).
#pragma once

#include <cstdint>
#include <memory>

#include "zam/ccstring.h"
#include "zam/counter.h"
#include "zam/export.h"
#include "zam/result.h"
#include "zam/state.h"
#include "zam/uaddr.h"

class CZAMBinding;
class CZAMBindingList;
class CZAMDevice;
class CZAMSearchBinding;
class CZAMValue;
class CZAMDeviceDatabase;
class CZAMBindingDatabase;
class CZAMBindingStore;
class DArchive;

// The time stamp of a stored binding: seconds since 1970-01-01 00:00 UTC as
// the C library's time() gives them, held as a signed 32-bit number.
class ZAM_EXPORT CZAMTime {
 public:
  // Now.
  CZAMTime();
  // Takes other's flag and, when that flag is 0, its seconds.
  CZAMTime(const CZAMTime& other);
  CZAMTime& operator=(const CZAMTime& other);
  virtual ~CZAMTime();

  void SetNow();
  // When the flag is 0: seconds := 0 (the epoch, stale for every timed policy).
  void SetZero();
  // -1 when this stamp's flag is set, else this.seconds - other.seconds,
  // wrapped to a signed 32-bit number.
  int32_t Difference(const CZAMTime& other) const;
  // True for the timeouts -1, -2 and -3; otherwise true when fewer than
  // timeout seconds have passed since this stamp (signed comparison).
  bool IsFresh(long timeout) const;

  uint8_t GetFlag() const { return flag_; }
  int32_t GetSeconds() const { return seconds_; }
  // For the file reader: a stamp exactly as stored.
  void Set(uint8_t flag, int32_t seconds) { flag_ = flag; seconds_ = seconds; }

 private:
  uint8_t flag_ = 0;  // 0: seconds_ holds a time
  int32_t seconds_ = 0;
};

class ZAM_EXPORT CZAMDatabase : public CZAMCounter {
 public:
  // A handle on the shared table. Invalid with 3 when the library has no
  // device table, with 61 while it shuts down.
  CZAMDatabase();
  CZAMDatabase(const CZAMDatabase& other);
  CZAMDatabase& operator=(const CZAMDatabase& other);
  ~CZAMDatabase() override;

  int32_t GetState() const { return state_.GetState(); }
  bool IsValid() const { return state_.isValidState(); }

  // Every ZAMResult operation returns 2 on an invalid handle, and 5 when the
  // device key cannot be formed.

  // --- devices ------------------------------------------------------------
  // Adds a device made from the record as given and the port (0 means 1),
  // with an empty binding table. When the device (hardware address and port)
  // is already there, its stored address and port are replaced, its bindings
  // kept, and the result is 30. Then stores the well-known address bindings
  // ("ZAM_MACADDRESS", "ZAM_PORTNUMBER"; "ZAM_IPADDRESS" and
  // "ZAM_GATEWAYIPADDRESS" when the record has an IP address, otherwise
  // removes them; "ZAM_IPX_NETADDRESS" and "ZAM_IPXADDRESS" likewise for IPX).
  // 0 or 30; 4 when the device cannot be inserted.
  ZAMResult AddDevice(const UADDR& address, int port);
  // Removes the device and all its bindings; 4 when it is not there.
  ZAMResult RemoveDevice(const CZAMDevice& device);
  ZAMResult RemoveDevice(const char* name, int port);
  // Removes every device, then purges the cached model files and shrinks the
  // database. 0, or 4 when the removal failed.
  ZAMResult RemoveAll();
  // Copies the stored identity (address record and port) of the device named
  // by the arguments into out, dropping out's run-time instance. 7 when the
  // database does not hold it.
  ZAMResult GetDevice(CZAMDevice& out, const char* hardwareAddress, int port) const;
  ZAMResult GetDevice(CZAMDevice& out, const char* nameWithPort) const;
  ZAMResult GetDevice(CZAMDevice& out, const UADDR& address, int port) const;
  // Devices in the table, with or without bindings; 0 for an invalid handle.
  unsigned long NumberOfDevices() const;
  // Shrinks the device's binding table; 13 when the device is not there.
  ZAMResult ShrinkDeviceDatabase(const CZAMDevice& device);

  // --- bindings (13 when the device is not there) -------------------------
  // Stores the binding with the time now, replacing any stored entry of its
  // object (values and time). A binding whose error is not 0 is not stored:
  // its error is returned. 4 for a binding without object.
  ZAMResult AddBindingToDevice(CZAMBinding& binding, const CZAMDevice& device);
  // Fills the binding with the stored entry of its object: 0 when the entry
  // is fresh for timeout (CZAMTime::IsFresh), 24 with the stored values when
  // it is not; 13 when nothing is stored, 2 for a binding without object.
  // Once the device is found the result is also the binding's error.
  ZAMResult GetBindingFromDevice(CZAMBinding& binding, const CZAMDevice& device,
                                 long timeout) const;
  // Appends to list every stored binding of the device that passes search
  // and is fresh for timeout. The first failing append ends it with its code.
  ZAMResult GetBindingListFromDevice(CZAMBindingList& list, CZAMSearchBinding& search,
                                     CZAMDevice& device, long timeout) const;
  // Removes the stored entry of the binding's object; 4 when there is none.
  ZAMResult RemoveBindingFromDevice(CZAMBinding& binding, const CZAMDevice& device);
  // Empties the device's binding table; the device stays.
  ZAMResult RemoveAllBindingsFromDevice(const CZAMDevice& device);

  // --- files (qxzam1.dat, qxzam2.dat, qxzam3.dat in the data directory) ----
  // Writes the database as the newest generation and keeps the two before
  // it: the new file is written beside the others under a temporary name,
  // flushed to disk and only then renamed into place, after qxzam2.dat has
  // become qxzam3.dat and qxzam1.dat qxzam2.dat. So "qxzam1.dat" is always
  // either complete or absent, and a failed or interrupted save leaves the
  // generations as they were. The files are readable by the owner only.
  // One save at a time. 0; 4 when the library is not created, the file
  // cannot be written or the rotation fails; 61 when the library starts
  // shutting down while the save waits for its turn.
  ZAMResult Save();

  // --- refresh and staleness ------------------------------------------------
  // Makes every stored binding of every device stale for timed reads by
  // setting its time stamp to 0 (the values stay: "static" and "db_only"
  // entries remain fresh by their policy). 0, or the last device's result.
  ZAMResult LazyRefresh();
  // The same for one device; 0 also when the device is not there (nothing
  // to do), 5 for a device without key.
  ZAMResult LazyRefresh(const CZAMDevice& device);
  // Removes the stored bindings whose object's policy is a timeout from 0
  // to limit seconds, or no valid policy (-2), or whose object is unknown;
  // keeps "static", "db_only", "zam_file", "timed" without age and longer
  // timeouts. Then purges the cached model files and shrinks the database.
  // Always 0 (2 for an invalid handle).
  ZAMResult RemoveStaleBindings(long limit);
  // Shrinks every device's binding table and the device table. 0, or 4.
  ZAMResult ShrinkDatabase();

  // --- loading and status -----------------------------------------------------
  // Waits until the start-up load is over: 1 when it is, 0 when timeout
  // milliseconds passed first (0xFFFFFFFF: no limit). Without a created
  // library: sleeps for the timeout (returns at once for no limit) and 0.
  int WaitOnLoad(unsigned long timeout) const;
  // 1 while a Load (Save) runs, else 0.
  int IsLoadingDatabase() const;
  int IsSavingDatabase() const;
  // 1 while the library shuts down: long walks stop when they see it.
  int ShuttingDown() const;

 protected:
  // Reads "qxzam1.dat", falling back to "qxzam2.dat", into the table, which
  // is emptied after a file that could not be read. 0 when the newest was
  // read, 28 when the one before it was, 4 when neither was (table empty),
  // 27 when another load or a save is running (nothing read). Holds the
  // database lock for the whole load.
  ZAMResult Load();
  // Writes (storing archive) or reads (loading archive) the whole database
  // in the file layout of docs/data-files.md. 1 on success, 0 on failure
  // (also for an invalid handle), 61 when the library began shutting down
  // during the walk.
  int Serialize(DArchive& archive);

  // The same as the public form with the given time stamp.
  ZAMResult AddBindingToDevice(CZAMBinding& binding, const CZAMDevice& device,
                               const CZAMTime& time);

  // The database lock; nothing when the handle has no table.
  void Lock_Database() const;
  void Unlock_Database() const;
  // Takes the database lock and returns the device table. REQUIRES: the
  // caller calls Unlock_Database exactly once afterwards, whatever the result.
  CZAMDeviceDatabase* Lock_GetDeviceDatabasePtr() const;
  // Takes the database lock and returns the device's binding table, or null
  // when the device is not there. The lock is taken in every case.
  // REQUIRES: the caller calls Unlock_Database exactly once afterwards. The
  // pointer stays usable after the unlock only while the device is not
  // removed.
  CZAMBindingDatabase* Lock_GetBindingDatabasePtr(const CZAMDevice& device) const;

 private:
  // Copies the stored identity of the device keyed like probe into out.
  ZAMResult CopyStoredDevice(CZAMDevice& out, const CZAMDevice& probe) const;
  // Stores (or removes) the well-known address bindings of the device with
  // this address record, port and key.
  void StoreAddressBindings(const UADDR& address, int port, const char* key);
  // The value record; the members that read and write the files hand it to
  // the reader and the writer.
  static int ValueRecord(CZAMValue& value, DArchive& archive, bool unicode);

  CState state_;
  CZAMDeviceDatabase* table_ = nullptr;  // the shared table, not owned
};

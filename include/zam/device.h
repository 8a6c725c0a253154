// CZAMDevice, the caller's handle on one networked device: a hardware (MAC)
// address and a port number, with the device's network addresses in a UADDR
// record (docs/uaddr.md). A device with several ports is one device per port.
//
// The database (CZAMDatabase, zam/database.h) is the registry of known
// devices: the public constructors look the device up there and take the
// database's copy of its identity; a device the database does not know stays
// invalid (its state is the look-up result, 7). A valid handle is made by
// those constructors, by Clone, or by loading a device record.
//
// The handle also owns, once it is first needed, the device's run-time
// instance (CZAMDeviceInst: its model files and expression evaluator), through
// which objects are evaluated. The instance is never copied: Clone drops it
// and each copy makes its own on first use.
//
// Threads: a handle is not locked; one thread uses it at a time. Copies made
// by Clone are independent and may be used by different threads; what they
// share lives in the database, which locks itself.
#pragma once

#include <cstdint>
#include <memory>

#include "zam/ccstring.h"
#include "zam/counter.h"
#include "zam/export.h"
#include "zam/result.h"
#include "zam/state.h"
#include "zam/uaddr.h"

class CZAMDeviceInst;
class CZAMDatabase;
class CZAMBinding;
class CZAMBindingList;
class CZAMObject;
class CZAMValue;
class CSnmpClient;
class DArchive;

// Destroys a run-time instance; the instance's own subsystem defines it.
struct ZAM_EXPORT CZAMDeviceInstDeleter {
  void operator()(CZAMDeviceInst* instance) const;
};

class ZAM_EXPORT CZAMDevice : public CZAMCounter {
 public:
  // An invalid device (state 5; 61 while the library shuts down) with a
  // cleared address record and port 0. It becomes valid through Clone or a
  // load.
  CZAMDevice();
  // "<12 hex digits>[,<port>]": a missing or empty port means port 1. Looks
  // the device up in the database. A first piece that is not exactly 12
  // characters, or that is not hexadecimal, gives state 5.
  explicit CZAMDevice(const char* nameWithPort);
  // The hardware address as 12 hexadecimal characters and a port (0 means 1);
  // looks the device up in the database.
  CZAMDevice(const char* hardwareAddress, int port);
  // The hardware address of the record (bytes 20 to 25) and a port; looks the
  // device up in the database, which supplies the stored address record.
  CZAMDevice(const UADDR& address, int port);
  // Copying is Clone: identity only, never the run-time instance.
  CZAMDevice(const CZAMDevice& other);
  CZAMDevice& operator=(const CZAMDevice& other);
  ~CZAMDevice() override;

  // 0 when valid, else the ZAMResult that made the device invalid.
  int32_t GetState() const { return state_.GetState(); }
  bool IsValid() const { return state_.isValidState(); }

  // The port of a valid device (never 0); -1 for an invalid one.
  int GetPortNumber() const;
  // The hardware address as 12 upper-case hexadecimal characters. 0, or 5 for
  // an invalid device (text left alone).
  ZAMResult GetMACAddress(CCString& text) const;
  // The address record inside the device (owned by the device).
  operator const UADDR*() const { return &address_; }  // NOLINT

  // Asks the device whether it answers: a Get of "ZAM_DEVICE_IS_CONNECTED"
  // with the default time-out (what the object means is up to the model
  // files). connected is 0, or the first value as a boolean (0 or 1) when the
  // Get returned 0. Returns the Get's result, or the error of reading the
  // first value.
  ZAMResult IsConnected(int& connected);

  // Prepares client for this device as the library's own SNMP sessions are
  // (at port level): the device's address, the time-outs and retries of
  // CZAM::SetSNMPInfo, and the community names of the device's objects
  // "ZAM_GETCOMMUNITYNAME" and "ZAM_SETCOMMUNITYNAME" (defaults "public" and
  // "didevuvi"), with ".<port>" appended for ports above 1. Makes the run-time
  // instance when there is none. ZAM_ERR_INVALID_STATE for an invalid device
  // or when no instance can be made; ZAM_ERR_STATUS when the device has no
  // usable address (the client is then left as it was).
  ZAMResult GetSnmpClient(CSnmpClient& client);

  // Copies other's identity (address record and port) and drops this
  // device's run-time instance. Valid other: state 0. Invalid other: this
  // device takes its state. Returns the new state.
  ZAMResult Clone(const CZAMDevice& other);

  // --- get and set -----------------------------------------------------------
  // Time-outs of a get: -2 the object's own policy, -1 database only, -3 a
  // stored value of any age, -4 the object's definition text, 0 never a
  // stored value, N > 0 stored values younger than N seconds. The database
  // answers first when the time-out allows; otherwise the object's
  // expression is evaluated in the device's model files and a successful
  // answer is stored (unless the policy forbids it); a failed refresh hands
  // back the stale stored values with ZAM_ERR_STALE (24) and the refresh's
  // error on the binding. With a language, "$" texts are localised. An
  // invalid device gives ZAM_ERR_INVALID_STATE and leaves the binding alone.
  ZAMResult Get(CZAMBinding& binding, long timeout, const char* language);
  ZAMResult Get(CZAMBinding& binding, const char* language = nullptr);
  // Every binding in order; ZAM_ERR_SOME_SETS_FAILED (9) when any failed
  // (each binding carries its own error).
  ZAMResult Get(CZAMBindingList& list, long timeout, const char* language);
  ZAMResult Get(CZAMBindingList& list, const char* language = nullptr);
  // Evaluates the object's "set objects" entry with the binding's values
  // handed to it, and stores them on success. Objects whose policy is
  // "static" or "db_only" (and every object while the "run" demonstration
  // flag is set) are only stored.
  ZAMResult Set(CZAMBinding& binding);
  ZAMResult Set(CZAMBindingList& list);
  // From the database only (ZAM_ERR_NOT_FOUND when nothing is stored).
  ZAMResult GetDb(CZAMBinding& binding, const char* language = nullptr);
  ZAMResult GetDb(CZAMBindingList& list, const char* language = nullptr);
  // Into the database only, as the object's policy allows ("no_cache" and
  // "zam_file" answers are not stored).
  ZAMResult SetDb(CZAMBinding& binding) const;
  ZAMResult SetDb(CZAMBindingList& list) const;
  // One binding without values for every object the device's model files
  // define (names that differ only in letter case count once); the caller's
  // list is emptied first. ZAM_ERR_NOT_FOUND when no file defines any.
  ZAMResult ListAllObjects(CZAMBindingList& list);
  // The model file (relative to the model root) that defines objectName; an
  // empty name and ZAM_ERR_NO_ENTRY when none does.
  ZAMResult GetObjectSource(CCString& fileName, const char* objectName);
  // Records the device's model name ("ZAM_DEVICEMODEL"). When it differs
  // (without regard to case) from the name recorded before, the stored
  // model-file list is dropped so that the next instance identifies the model
  // again; ZAM_ERR_MODEL_CHANGED (59) when there was an earlier name, else 0.
  ZAMResult SetModelName(const char* modelName);
  // The value localised for language through the device's model files
  // (numbers written with the language's separators); ZAM_ERR_NOT_FOUND when
  // the device has no run-time instance.
  ZAMResult Localize(CZAMValue& value, const char* language);
  ZAMResult LocalizeNumber(CZAMValue& value, const char* language);

 protected:
  // Localises (with a language) and checks the values of a finished get.
  ZAMResult FinalizeBinding(CZAMBinding& binding, const char* language);
  ZAMResult FinalizeBinding(CZAMBindingList& list, const char* language);

  // The same constructors with the database look-up switched on (1) or off
  // (0). With 0 they make free-standing devices: from a hardware-address text
  // (the address becomes the record's only content) or from a whole UADDR
  // (copied as it is).
  CZAMDevice(int lookup, const char* nameWithPort);
  CZAMDevice(int lookup, const char* hardwareAddress, int port);
  CZAMDevice(int lookup, const UADDR& address, int port);

  // A free-standing device from a hardware-address text: state 0 and 0, or 5.
  ZAMResult SetAddressInfo(const char* hardwareAddress, int port);
  // The device key "<12 hex digits>:<port>" (the database's key). 0, or 5
  // with an empty key for an invalid device.
  ZAMResult GetKey(CCString& key) const;
  // Makes the run-time instance when there is none, then identifies the
  // device's model files through it: 0, or 12 when it cannot be made.
  ZAMResult CreateDeviceInstance();
  // The run-time instance, or null when none has been made.
  CZAMDeviceInst* GetDeviceInstance() const { return instance_.get(); }
  // Stores or loads the device record of the database file: the length field
  // as a 32-bit integer, the 28 record bytes, the port. 1 on success, 0 on
  // failure; a loaded record must say 28, and a loaded device becomes valid
  // only when all three fields were read.
  int Serialize(DArchive& archive);

 private:
  friend class CZAMDatabase;
  friend class CZAMObject;

  ZAMResult GetFromDatabase(CZAMBinding& binding, long timeout);
  ZAMResult GetFromDatabase(CZAMBindingList& list, long timeout);
  ZAMResult UpdateDatabase(CZAMBinding& binding) const;
  ZAMResult UpdateDatabase(CZAMBindingList& list) const;
  // The object's definition text as the binding's one value.
  ZAMResult GetObjectDefinition(CZAMBinding& binding);

  ZAMResult Init(const char* nameWithPort, int lookup);
  ZAMResult Init(const char* hardwareAddress, int port, int lookup);
  ZAMResult Init(const UADDR& address, int port, int lookup);
  ZAMResult InitPortNumber(int port);
  // Takes a stored identity (address record and port) and drops the run-time
  // instance: state 0.
  ZAMResult SetIdentity(const UADDR& address, int port);
  // Deletes the run-time instance; always 0.
  ZAMResult Free();
  void ClearAddress();

  CState state_;
  int32_t port_ = 0;
  UADDR address_;
  std::unique_ptr<CZAMDeviceInst, CZAMDeviceInstDeleter> instance_;
};

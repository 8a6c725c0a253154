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

  // Copies other's identity (address record and port) and drops this
  // device's run-time instance. Valid other: state 0. Invalid other: this
  // device takes its state. Returns the new state.
  ZAMResult Clone(const CZAMDevice& other);

 protected:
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
  // Makes the run-time instance when there is none: 0, or 12.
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
  friend class CZAMDeviceInst;

  ZAMResult Init(const char* nameWithPort, int lookup);
  ZAMResult Init(const char* hardwareAddress, int port, int lookup);
  ZAMResult Init(const UADDR& address, int port, int lookup);
  ZAMResult InitPortNumber(int port);
  // Makes the device the owner of its run-time instance (used by the
  // instance while it is being made).
  void AdoptDeviceInstance(CZAMDeviceInst* instance);
  // Deletes the run-time instance; always 0.
  ZAMResult Free();
  void ClearAddress();

  CState state_;
  int32_t port_ = 0;
  UADDR address_;
  std::unique_ptr<CZAMDeviceInst, CZAMDeviceInstDeleter> instance_;
};

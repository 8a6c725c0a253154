// CZAMDevice identity: construction from a name text, a hardware address or
// an address record, the database look-up, the key, Clone and the device
// record of the database file.
#include "zam/device.h"

#include <cstring>

#include "device/device_inst.h"
#include "device/identify.h"
#include "device/snmp_client_hook.h"
#include "frame/platform/common/archive.h"
#include "frame/globals.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/object.h"
#include "zam/value.h"

namespace {

constexpr int kHardwareTextLength = 12;  // 6 bytes as hexadecimal digits

}  // namespace

void CZAMDeviceInstDeleter::operator()(CZAMDeviceInst* instance) const {
  std::unique_ptr<CZAMDeviceInst> owned(instance);
}

// --- construction ----------------------------------------------------------

CZAMDevice::CZAMDevice() : state_(ZAM_ERR_FAILURE) {
  ClearAddress();
  if (zam::frame::ShuttingDown()) state_.SetState(ZAM_ERR_SHUTTING_DOWN);
}

CZAMDevice::CZAMDevice(const char* nameWithPort) : state_(ZAM_ERR_FAILURE) {
  ClearAddress();
  Init(nameWithPort, 1);
}

CZAMDevice::CZAMDevice(const char* hardwareAddress, int port) : state_(ZAM_ERR_FAILURE) {
  ClearAddress();
  Init(hardwareAddress, port, 1);
}

CZAMDevice::CZAMDevice(const UADDR& address, int port) : state_(ZAM_ERR_FAILURE) {
  ClearAddress();
  Init(address, port, 1);
}

CZAMDevice::CZAMDevice(int lookup, const char* nameWithPort) : state_(ZAM_ERR_FAILURE) {
  ClearAddress();
  Init(nameWithPort, lookup);
}

CZAMDevice::CZAMDevice(int lookup, const char* hardwareAddress, int port)
    : state_(ZAM_ERR_FAILURE) {
  ClearAddress();
  Init(hardwareAddress, port, lookup);
}

CZAMDevice::CZAMDevice(int lookup, const UADDR& address, int port) : state_(ZAM_ERR_FAILURE) {
  ClearAddress();
  Init(address, port, lookup);
}

CZAMDevice::CZAMDevice(const CZAMDevice& other) : CZAMCounter(other), state_(ZAM_ERR_FAILURE) {
  ClearAddress();
  Clone(other);
}

CZAMDevice& CZAMDevice::operator=(const CZAMDevice& other) {
  if (this != &other) Clone(other);
  return *this;
}

CZAMDevice::~CZAMDevice() { Free(); }

void CZAMDevice::ClearAddress() { std::memset(&address_, 0, sizeof(address_)); }

// --- initialisation ----------------------------------------------------------

ZAMResult CZAMDevice::InitPortNumber(int port) {
  port_ = port == 0 ? 1 : port;
  return ZAM_OK;
}

// "<12 hex digits>[,<port>]". The text after the first comma is the port; a
// missing or empty port is 0, which InitPortNumber turns into 1.
ZAMResult CZAMDevice::Init(const char* nameWithPort, int lookup) {
  Free();
  ClearAddress();
  if (nameWithPort == nullptr) {
    state_.SetState(ZAM_ERR_FAILURE);
    return ZAM_ERR_FAILURE;
  }
  CCString name(nameWithPort);
  int comma = name.Find(',');
  CCString first = comma < 0 ? name : name.Left(comma);
  if (first.GetLength() != kHardwareTextLength) {
    state_.SetState(ZAM_ERR_FAILURE);
    return ZAM_ERR_FAILURE;
  }
  int port = 0;
  if (comma >= 0) {
    // Only the second piece counts: "A,3,x" is port 3, as a delimited list
    // split at "," gives it.
    CCString rest = name.Mid(comma + 1);
    int next = rest.Find(',');
    CCString second = next < 0 ? rest : rest.Left(next);
    if (!second.IsEmpty()) port = static_cast<int>(second.ToLong(10));
  }
  return Init(first.c_str(), port, lookup);
}

ZAMResult CZAMDevice::Init(const char* hardwareAddress, int port, int lookup) {
  Free();
  ClearAddress();
  InitPortNumber(port);
  ZAMResult result;
  if (lookup == 1) {
    // Without a database the look-up fails like any operation of an invalid
    // handle (2); a device made while the library shuts down is marked so.
    CZAMDatabase database;
    result = database.GetState() == ZAM_ERR_SHUTTING_DOWN
                 ? ZAM_ERR_SHUTTING_DOWN
                 : database.GetDevice(*this, hardwareAddress, port_);
  } else {
    result = SetAddressInfo(hardwareAddress, port);
  }
  state_.SetState(result);
  return result;
}

ZAMResult CZAMDevice::Init(const UADDR& address, int port, int lookup) {
  Free();
  ClearAddress();
  if (lookup != 0) {
    CCString text;
    if (!text.BinaryToString(address.node, sizeof(address.node))) {
      state_.SetState(ZAM_ERR_FAILURE);
      return ZAM_ERR_FAILURE;
    }
    return Init(text.c_str(), port, lookup);
  }
  std::memcpy(&address_, &address, sizeof(address_));
  InitPortNumber(port);
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

ZAMResult CZAMDevice::SetAddressInfo(const char* hardwareAddress, int port) {
  state_.SetState(ZAM_ERR_FAILURE);
  InitPortNumber(port);
  address_.length = sizeof(UADDR);
  if (hardwareAddress == nullptr) return ZAM_ERR_FAILURE;
  CCString text(hardwareAddress);
  // Exactly 12 digits: a longer text would otherwise pass on its prefix.
  if (text.GetLength() != kHardwareTextLength) return ZAM_ERR_FAILURE;
  unsigned char node[sizeof(address_.node)];
  if (!text.StringToBinary(node, sizeof(node))) return ZAM_ERR_FAILURE;
  std::memcpy(address_.node, node, sizeof(node));
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

// --- queries -----------------------------------------------------------------

int CZAMDevice::GetPortNumber() const { return state_.isValidState() ? port_ : -1; }

ZAMResult CZAMDevice::GetMACAddress(CCString& text) const {
  if (!state_.isValidState()) return ZAM_ERR_FAILURE;
  CCString hex;
  if (!hex.BinaryToString(address_.node, sizeof(address_.node))) return ZAM_ERR_FAILURE;
  text = hex;
  return ZAM_OK;
}

// An invalid device has no key: its address record is not the device's (it
// may be all zeros), and a key formed from it could name another device.
ZAMResult CZAMDevice::GetKey(CCString& key) const {
  CCString hex;
  if (!state_.isValidState() || !hex.BinaryToString(address_.node, sizeof(address_.node))) {
    key.Empty();
    return ZAM_ERR_FAILURE;
  }
  CCString port;
  port.LongToString(port_, 10);
  key = hex + ":" + port;
  return ZAM_OK;
}

ZAMResult CZAMDevice::IsConnected(int& connected) {
  connected = 0;
  CZAMBinding binding{CZAMObject("ZAM_DEVICE_IS_CONNECTED")};
  ZAMResult result = Get(binding, nullptr);
  if (result != ZAM_OK) return result;
  CZAMValue first;
  result = binding.GetFirstValue(first);
  if (result != ZAM_OK) return result;
  connected = first.GetBoolean() ? 1 : 0;
  return ZAM_OK;
}

ZAMResult CZAMDevice::GetSnmpClient(CSnmpClient& client) {
  if (!state_.isValidState() || CreateDeviceInstance() != ZAM_OK) return ZAM_ERR_INVALID_STATE;
  return zam::device::ConfigureSnmpClient(client, instance_.get());
}

// --- copies and the run-time instance ----------------------------------------

ZAMResult CZAMDevice::Clone(const CZAMDevice& other) {
  Free();
  if (this == &other) return static_cast<ZAMResult>(state_.GetState());
  if (other.state_.isValidState()) {
    std::memcpy(&address_, &other.address_, sizeof(address_));
    port_ = other.port_;
    state_.SetState(ZAM_OK);
  } else {
    state_.SetState(other.state_.GetState());
  }
  return static_cast<ZAMResult>(state_.GetState());
}

ZAMResult CZAMDevice::Free() {
  instance_.reset();
  return ZAM_OK;
}

ZAMResult CZAMDevice::CreateDeviceInstance() {
  if (instance_) return ZAM_OK;
  // A device without identity gets no instance; it answers with its own
  // state, not as if memory had run out.
  if (!IsValid()) return static_cast<ZAMResult>(state_.GetState());
  std::unique_ptr<CZAMDeviceInst> made = CZAMDeviceInst::Make(*this);
  if (!made) return ZAM_ERR_NO_MEMORY;
  // The device owns its instance before identification runs: identification
  // reads objects of the device through the get pipeline, which finds this
  // instance instead of making another.
  instance_.reset(made.release());
  zam::device::IdentifyModel(*instance_);
  return ZAM_OK;
}

ZAMResult CZAMDevice::SetIdentity(const UADDR& address, int port) {
  Free();
  address_ = address;
  port_ = port;
  state_.SetState(ZAM_OK);
  return ZAM_OK;
}

// --- the device record ---------------------------------------------------------

// The length field of a record handed in by a caller is taken as it is, but
// never more than the record's 28 bytes are written: any other length is
// written as 28, so that a reader never sees a record longer than the struct.
int CZAMDevice::Serialize(DArchive& archive) {
  if (archive.IsLoading()) {
    Free();
    long length = 0;
    if (!archive.Serialize(length)) return 0;
    if (length != static_cast<long>(sizeof(UADDR))) return 0;
    UADDR loaded;
    if (!archive.Read(&loaded, sizeof(loaded))) return 0;
    int port = 0;
    if (!archive.Serialize(port)) return 0;
    std::memcpy(&address_, &loaded, sizeof(address_));
    port_ = port;  // the stored port as it stands, 0 included
    state_.SetState(ZAM_OK);
    return 1;
  }
  long length = static_cast<long>(sizeof(UADDR));
  if (!archive.Serialize(length)) return 0;
  UADDR stored = address_;
  stored.length = sizeof(UADDR);
  if (!archive.Write(&stored, sizeof(stored))) return 0;
  int port = port_;
  return archive.Serialize(port);
}

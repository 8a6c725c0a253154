// Shared fixture of the SNMP access-function tests: the library on a copy of
// the sample model tree with a "test_snmp" family, a simulated device per
// test (a small recording of its own, every received request logged), a
// database device aimed at it, and a call helper that runs a registered
// access function on the device's run-time instance.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/device_inst.h"
#include "expr/registry.h"
#include "frame/platform/snmp/snmp_client.h"
#include "testsupport/snmp_sim.h"
#include "support/paths.h"
#include "support/value_texts.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/object.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace snmpaccesstest {

namespace fs = std::filesystem;

// The test family: sections for translations and objects read through the
// real functions. Identified by the recording's hrDeviceDescr "Test Snmp".
inline const char* const kTestFamily = R"(; Test Snmp: the SNMP access-function tests' device.
[conditional]
Inherit=generic

[objects]
TS_VALUE=Snmp(.1.3.6.1.4.1.32473.9.1.0)
TS_STATUS=GetSnmpStatus()
TS_TIMED=Snmp(.1.3.6.1.4.1.32473.9.1.0)
TS_WALK=SnmpGetSubtree(.1.3.6.1.4.1.32473.9.20.1.1)
TS_INDEX=SnmpGetIndex(.1.3.6.1.4.1.32473.9.20.1.1, 1)

[object cache info]
TS_VALUE=no_cache
TS_STATUS=no_cache
TS_TIMED=timed;3600
TS_WALK=timed;3600
TS_INDEX=timed;3600

[set objects]
TS_VALUE=SnmpSet(.1.3.6.1.4.1.32473.9.1.0, ASN_OCTETSTRING)
TS_PASSWORD=SetPortavoPassword()

[colors]
cyan=3
magenta=4
broken=Nosuch(1)
empty=

[tray bits]
tray1=0
tray2=1
tray4=3
tray40=40
)";

// Every recording starts with these: the model name, so that identification
// picks the test family.
inline const char* const kIdentityRows =
    "1.3.6.1.2.1.25.3.2.1.3.1|4|Test Snmp\n";

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = zamtest::ScratchDir("snmpaccess_models") + "/models/";
    data_ = zamtest::ScratchDir("snmpaccess_data") + "/";
    fs::copy(zamtest::SourcePath("models"), root_, fs::copy_options::recursive);
    fs::create_directories(fs::path(root_) / "test_snmp");
    std::ofstream(fs::path(root_) / "test_snmp" / "test_snmp.zam") << kTestFamily;
    library_ = std::make_unique<CZAM>(root_.c_str(), data_.c_str(), nullptr, 0, 0, 0);
    ASSERT_EQ(ZAM_OK, library_->State());
  }
  void TearDown() override {
    CZAMDatabase().RemoveAll();
    library_.reset();
  }
  static CZAM& Library() { return *library_; }

 private:
  std::string root_;
  std::string data_;
  static inline std::unique_ptr<CZAM> library_;
};

// Exposes a device handle's run-time instance.
class OpenDevice : public CZAMDevice {
 public:
  explicit OpenDevice(const CZAMDevice& device) { Clone(device); }
  CZAMDeviceInst* Instance() {
    return CreateDeviceInstance() == ZAM_OK ? GetDeviceInstance() : nullptr;
  }
};

using zamtest::Texts;

inline std::vector<ZAMValueType> Types(const CZAMValueList& values) {
  std::vector<ZAMValueType> out;
  CZAMValue value;
  for (int i = 0; values.GetValueAt(i, value) == ZAM_OK; ++i) out.push_back(value.GetValueType());
  return out;
}

// An argument: one value, a list of values, or (absent) a null slot.
struct Arg {
  Arg(const char* text) : values{CZAMValue(text, ZAM_TYPE_STRING)} {}  // NOLINT
  Arg(int number) : values{CZAMValue(number)} {}                      // NOLINT
  Arg(const CZAMValue& value) : values{value} {}                     // NOLINT
  Arg(std::vector<CZAMValue> list) : values(std::move(list)) {}      // NOLINT
  std::vector<CZAMValue> values;
};

// Runs the registered function name with args on instance; results holds
// what the function left.
inline ZAMResult Call(const char* name, CZAMDeviceInst* instance, CZAMValueList& results,
                      const std::vector<Arg>& args) {
  const CZAMAccessFunctionEntry* entry = FindAccessFunction(name);
  EXPECT_NE(nullptr, entry) << name;
  if (entry == nullptr) return ZAM_ERR_NOT_FOUND;
  std::vector<std::unique_ptr<CZAMValueList>> lists;
  CZAMValueList* slots[ZAM_MAX_ACCESS_ARGS] = {};
  for (size_t i = 0; i < args.size() && i < ZAM_MAX_ACCESS_ARGS; ++i) {
    lists.push_back(std::make_unique<CZAMValueList>());
    for (const CZAMValue& v : args[i].values) lists.back()->AddValue(v);
    slots[i] = lists.back().get();
  }
  return CallAccessFunction(entry, instance, results, slots);
}

inline std::atomic<unsigned> g_nextDevice{0x100};

// One simulated device (its own recording, requests logged) and one database
// device aimed at it on the given port number.
class SimulatedDevice {
 public:
  // rows: recording lines after the identity rows.
  explicit SimulatedDevice(const std::string& rows, int port = 1, bool loopbackIp = true) {
    auto device = std::make_unique<zam::snmp::SimDevice>();
    std::string error;
    EXPECT_TRUE(device->LoadText(std::string(kIdentityRows) + rows, &error)) << error;
    device->keepLog = true;
    // The names a session uses by default on this port.
    const std::string suffix = port > 1 ? "." + std::to_string(port) : "";
    device->readCommunity = "public" + suffix;
    device->writeCommunity = "didevuvi" + suffix;
    index_ = sim_.AddDevice(std::move(device), 0x7F000001, 0);
    EXPECT_GE(index_, 0);
    EXPECT_TRUE(sim_.Start());
    savedPort_ = SnmpGetAgentPort();
    SnmpSetAgentPort(sim_.Port(index_));
    AddToDatabase(port, loopbackIp);
  }
  ~SimulatedDevice() {
    sim_.Stop();
    SnmpSetAgentPort(savedPort_);
  }

  zam::snmp::CSnmpSimulator& Sim() { return sim_; }
  int Index() const { return index_; }
  CZAMDevice& Device() { return *device_; }
  // The run-time instance (identification runs on first use; its requests
  // are dropped from the log).
  CZAMDeviceInst* Instance() {
    if (instance_ == nullptr) {
      instance_ = open_->Instance();
      ClearLog();
    }
    return instance_;
  }

  std::vector<zam::snmp::SimRequest> Log() {
    std::vector<zam::snmp::SimRequest> log;
    sim_.WithDevice(index_, [&](zam::snmp::SimDevice& d) { log = d.received; });
    return log;
  }
  void ClearLog() {
    sim_.WithDevice(index_, [](zam::snmp::SimDevice& d) { d.received.clear(); });
  }
  void Communities(const char* read, const char* write) {
    sim_.WithDevice(index_, [&](zam::snmp::SimDevice& d) {
      d.readCommunity = read;
      d.writeCommunity = write;
    });
  }
  void Faults(const zam::snmp::SimFaults& faults) { sim_.SetFaults(index_, faults); }
  // The recording's current text of one OID line ("" when absent).
  std::string Line(const std::string& oid) {
    std::string text;
    sim_.WithDevice(index_, [&](zam::snmp::SimDevice& d) { text = d.ToText(); });
    size_t at = text.find(oid + "|");
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
  }

  // Stores a string value for an object of the device in the database.
  ZAMResult Store(const char* object, const char* value) {
    CZAMBinding binding(CZAMObject(object), CZAMValue(value, ZAM_TYPE_STRING));
    return device_->SetDb(binding);
  }
  // The stored first value's text of object ("" and false when none).
  bool Stored(const char* object, std::string& text) {
    CZAMBinding binding{CZAMObject(object)};
    if (device_->GetDb(binding, nullptr) != ZAM_OK) return false;
    CZAMValue first;
    CCString t;
    if (binding.GetFirstValue(first) != ZAM_OK || first.GetString(t) != ZAM_OK) return false;
    text = t.str();
    return true;
  }

  UADDR address{};

 private:
  void AddToDatabase(int port, bool loopbackIp) {
    unsigned n = g_nextDevice++;
    address.length = 28;
    address.kinds = UADDR_KIND_IP;
    if (loopbackIp) {
      address.ip[0] = 127;
      address.ip[3] = 1;
    }
    address.node[0] = 0x02;
    address.node[1] = 0xAC;
    address.node[3] = static_cast<uint8_t>(n >> 16);
    address.node[4] = static_cast<uint8_t>(n >> 8);
    address.node[5] = static_cast<uint8_t>(n);
    Rebuild(port);
  }

 public:
  // Puts the device (with the current address record) into the database
  // again on port and makes a new handle.
  void Rebuild(int port) {
    CZAMDatabase database;
    ZAMResult added = database.AddDevice(address, port);
    EXPECT_TRUE(added == ZAM_OK || added == ZAM_DEVICE_EXISTS) << added;
    device_ = std::make_unique<CZAMDevice>(address, port);
    EXPECT_TRUE(device_->IsValid()) << device_->GetState();
    open_ = std::make_unique<OpenDevice>(*device_);
    instance_ = nullptr;
  }

 private:
  zam::snmp::CSnmpSimulator sim_;
  int index_ = -1;
  int savedPort_ = 161;
  std::unique_ptr<CZAMDevice> device_;
  std::unique_ptr<OpenDevice> open_;
  CZAMDeviceInst* instance_ = nullptr;
};

}  // namespace snmpaccesstest

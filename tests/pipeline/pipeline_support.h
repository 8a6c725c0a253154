// Shared fixture of the pipeline tests: the library created on a copy of the
// sample model tree whose SNMP calls are routed to a fake device, and the fake
// device itself, which answers by OID and counts every request, so that "the
// device is not contacted" is asserted, not assumed.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/object.h"
#include "zam/value.h"
#include "zam/value_list.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "device/device_inst.h"
#include "expr/registry.h"
#include "support/paths.h"
#include "support/value_texts.h"

namespace pipelinetest {

// What the fake device answers. Copied model files call TestSnmp (for Snmp,
// SnmpGetTable), TestSnmpExists and TestSnmpSet.
struct FakeDevice {
  std::map<std::string, std::vector<std::string>> answers;  // OID -> string values
  bool reachable = true;
  int gets = 0;  // TestSnmp and TestSnmpExists calls
  int sets = 0;  // TestSnmpSet calls
  std::vector<std::string> asked;  // OIDs in the order asked
  void Reset() {
    answers.clear();
    reachable = true;
    gets = sets = 0;
    asked.clear();
  }
  // Held by the access functions, so that concurrency tests may share it.
  std::mutex lock;
};

namespace fs = std::filesystem;

// OIDs of the sample and test model files.
inline const char* const kModelOid = ".1.3.6.1.2.1.25.3.2.1.3.1";
inline const char* const kPrinterMibOid = ".1.3.6.1.2.1.43.5.1.1.1.1";

inline std::string g_root;
inline std::string g_data;
inline std::unique_ptr<CZAM> g_library;

FakeDevice& Fake();
using zamtest::Texts;

namespace detail {

inline std::string ArgText(CZAMValueList** args, int index) {
  for (int i = 0; i <= index; ++i) {
    if (args[i] == nullptr) return std::string();
  }
  CZAMValue first;
  CCString text;
  if (args[index]->GetFirstValue(first) != ZAM_OK) return std::string();
  first.GetString(text);
  return text.str();
}

inline ZAMResult TestSnmp(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_INVALID_STATE;
  FakeDevice& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.lock);
  ++fake.gets;
  std::string oid = ArgText(args, 0);
  fake.asked.push_back(oid);
  if (!fake.reachable) return ZAM_ERR_STATUS;
  auto found = fake.answers.find(oid);
  if (found == fake.answers.end()) {
    if (args[0] != nullptr && args[1] != nullptr) return results.Clone(*args[1]);
    return ZAM_ERR_NO_SUCH;
  }
  results.RemoveAll();
  for (const std::string& v : found->second) results.AddValue(CZAMValue(v.c_str(), ZAM_TYPE_STRING));
  return ZAM_OK;
}

inline ZAMResult TestSnmpExists(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_INVALID_STATE;
  FakeDevice& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.lock);
  ++fake.gets;
  std::string oid = ArgText(args, 0);
  fake.asked.push_back(oid);
  if (!fake.reachable) return ZAM_ERR_STATUS;
  results.RemoveAll();
  return results.AddValue(CZAMValue(fake.answers.count(oid) > 0));
}

inline ZAMResult TestSnmpSet(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_INVALID_STATE;
  FakeDevice& fake = Fake();
  std::lock_guard<std::mutex> hold(fake.lock);
  ++fake.sets;
  if (!fake.reachable) return ZAM_ERR_STATUS;
  fake.answers[ArgText(args, 0)] = Texts(results);
  return ZAM_OK;
}

// GetVariable(name): the device instance's variable look-up.
inline ZAMResult TestGetVariable(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_INVALID_STATE;
  return device->GetVariableValue(results, ArgText(args, 0).c_str());
}

// TestGetObject(name): another object of the device through the pipeline.
inline ZAMResult TestGetObject(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_INVALID_STATE;
  return device->GetObjectValues(ArgText(args, 0).c_str(), results, -2);
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Copies the sample tree and routes its SNMP calls to the fake device.
inline void CopyModelTree(const std::string& to) {
  fs::copy(zamtest::SourcePath("models"), to, fs::copy_options::recursive);
  const std::regex snmpCall(R"(\bSnmp(Exists|Set|GetTable)?\()");
  for (const auto& entry : fs::recursive_directory_iterator(to)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".zam" && ext != ".zac" && ext != ".zap") continue;
    std::string text = ReadAll(entry.path());
    WriteAll(entry.path(), std::regex_replace(text, snmpCall, "TestSnmp$1("));
  }
  // An object that reads itself through the pipeline (the test function
  // exists only here, so the sample tree itself does not name it).
  {
    std::ofstream out(fs::path(to) / "test_pipeline" / "test_pipeline.zam", std::ios::app);
    out << "\n[objects]\nTP_SELF=TestGetObject(TP_SELF)\n\n[object cache info]\n"
           "TP_SELF=no_cache\n";
    // A definition longer than the 1024-byte entry buffer.
    out << "\n[objects]\nTP_LONG=TestSnmp(.1.3.6.1.4.1.61299.12)" << std::string(1500, ' ')
        << "x\n";
  }
  // A model directory reached only through the "qx_" prefix.
  WriteAll(fs::path(to) / "qx_tpq" / "qx_tpq.zam",
           "[conditional]\nInherit=test_pipeline\n\n[objects]\nTP_QX=[#qx#]\n");
}

inline std::atomic<unsigned> g_nextDevice{1};

}  // namespace detail

using namespace detail;

// The library on the rewritten copy of the sample tree; made once per test
// program and torn down at its end.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static const std::string& ModelRoot();
  static const std::string& DataDirectory();
};

inline FakeDevice& Fake() {
  static FakeDevice fake;
  return fake;
}

inline std::string TestOid(int n) { return ".1.3.6.1.4.1.61299." + std::to_string(n); }

inline void LibraryEnvironment::SetUp() {
  g_root = zamtest::ScratchDir("pipeline_models") + "/models/";
  g_data = zamtest::ScratchDir("pipeline_data") + "/";
  CopyModelTree(g_root);
  g_library = std::make_unique<CZAM>(g_root.c_str(), g_data.c_str(), nullptr, 0, 0, 0);
  ASSERT_EQ(ZAM_OK, g_library->State());
  RegisterAccessFunction("TestSnmp", TestSnmp);
  RegisterAccessFunction("TestSnmpGetTable", TestSnmp);
  RegisterAccessFunction("TestSnmpExists", TestSnmpExists);
  RegisterAccessFunction("TestSnmpSet", TestSnmpSet);
  RegisterAccessFunction("TestGetObject", TestGetObject);
  RegisterAccessFunction("TestGetVariable", TestGetVariable);
}

inline void LibraryEnvironment::TearDown() {
  CZAMDatabase().RemoveAll();
  g_library.reset();
}

inline const std::string& LibraryEnvironment::ModelRoot() { return g_root; }
inline const std::string& LibraryEnvironment::DataDirectory() { return g_data; }

// A device added to the database with a hardware address of its own per call;
// withAddress gives it an IP address (else no network address at all).
inline std::unique_ptr<CZAMDevice> NewDevice(bool withAddress = true) {
  unsigned n = g_nextDevice++;
  UADDR address{};
  address.length = 28;
  address.kinds = withAddress ? static_cast<uint32_t>(UADDR_KIND_IP) : 0u;
  if (withAddress) {
    address.ip[0] = 127;
    address.ip[3] = 1;
  }
  address.node[0] = 0x02;
  address.node[3] = static_cast<uint8_t>(n >> 16);
  address.node[4] = static_cast<uint8_t>(n >> 8);
  address.node[5] = static_cast<uint8_t>(n);
  CZAMDatabase database;
  ZAMResult added = database.AddDevice(address, 1);
  EXPECT_TRUE(added == ZAM_OK || added == ZAM_DEVICE_EXISTS) << added;
  auto device = std::make_unique<CZAMDevice>(address, 1);
  EXPECT_TRUE(device->IsValid()) << device->GetState();
  return device;
}

inline std::vector<std::string> Texts(const CZAMBinding& binding) { return Texts(binding.ValueList()); }

inline CZAMBinding BindingOf(const char* name) { return CZAMBinding(CZAMObject(name)); }

inline CZAMBinding BindingOf(const char* name, const char* value) {
  return CZAMBinding(CZAMObject(name), CZAMValue(value, ZAM_TYPE_STRING));
}

namespace detail {
// Reaches the database's store with a time stamp of the caller's choice.
class AgedDatabase : public CZAMDatabase {
 public:
  using CZAMDatabase::AddBindingToDevice;
};
}  // namespace detail

inline ZAMResult StoreAged(const CZAMDevice& device, const char* name,
                    const std::vector<std::string>& values, int secondsAgo) {
  CZAMBinding binding = BindingOf(name);
  for (const std::string& v : values) binding.AddValue(CZAMValue(v.c_str(), ZAM_TYPE_STRING));
  CZAMTime stamp;
  stamp.Set(0, static_cast<int32_t>(std::time(nullptr)) - secondsAgo);
  AgedDatabase database;
  return database.AddBindingToDevice(binding, device, stamp);
}

}  // namespace pipelinetest

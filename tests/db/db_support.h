// Shared by the database-file tests: a library up on the sample model tree
// with a scratch data directory, access to the protected database
// operations, and a text snapshot of the whole table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/paths.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/database_iterators.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/object.h"
#include "zam/value.h"

namespace zamtest {

class TestDb : public CZAMDatabase {
 public:
  using CZAMDatabase::AddBindingToDevice;
  using CZAMDatabase::Load;
  using CZAMDatabase::Lock_Database;
  using CZAMDatabase::Serialize;
  using CZAMDatabase::Unlock_Database;
};

class TimedBindings : public CZAMBindingDbIterator {
 public:
  using CZAMBindingDbIterator::CZAMBindingDbIterator;
  using CZAMBindingDbIterator::nextBindingElement;
};

inline UADDR MakeAddress(uint32_t serial, uint32_t kinds = UADDR_KIND_IP) {
  UADDR a;
  std::memset(&a, 0, sizeof(a));
  a.length = sizeof(UADDR);
  a.kinds = kinds;
  a.ip[0] = 10;
  a.ip[1] = static_cast<uint8_t>(serial >> 16);
  a.ip[2] = static_cast<uint8_t>(serial >> 8);
  a.ip[3] = static_cast<uint8_t>(serial);
  const uint8_t node[6] = {0x00, 0x80, 0x77, static_cast<uint8_t>(serial >> 16),
                           static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)};
  std::memcpy(a.node, node, 6);
  return a;
}

inline std::string ValueText(const CZAMValue& v) {
  CCString t;
  v.GetString(t);
  return std::to_string(v.GetValueType()) + ":" + t.str();
}

// Every device with stored bindings, in key order, each binding with its
// values and time stamp: "<mac>:<port> <ip> {<name>=<values>@<seconds>;...}".
inline std::string Snapshot() {
  TestDb db;
  std::string out;
  CZAMDeviceDbSortedIterator devices(db);
  CZAMDevice d;
  while (devices.nextDeviceElement(d)) {
    CCString mac;
    d.GetMACAddress(mac);
    const UADDR* a = d;
    out += mac.str() + ":" + std::to_string(d.GetPortNumber()) + " " +
           std::to_string(a->ip[3]) + " {";
    TimedBindings it(db, d, -1);
    CZAMBinding b;
    CZAMTime t;
    while (it.nextBindingElement(b, t)) {
      out += std::string(b.GetObjectName()) + "=";
      CZAMValueListIterator values(b);
      CZAMValue v;
      while (values.nextValueElement(v)) out += ValueText(v) + ",";
      out += "@" + std::to_string(t.GetSeconds()) + ";";
    }
    out += "}\n";
  }
  return out;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A library handle that can destroy itself early.
class Library : public CZAM {
 public:
  Library(const std::string& data, int save, int load, int wait)
      : CZAM(SourcePath("models").c_str(), data.c_str(), "", save, load, wait) {}
  using CZAM::Destroy;
};

}  // namespace zamtest

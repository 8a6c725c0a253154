// The database-file reader and the records on arbitrary bytes. The first byte
// picks what reads the rest: 0 a whole data file, 1 a value list, 2 a value
// list in the 16-bit form, 3 a binding, 4 a binding in the 16-bit form. No
// input may crash, allocate beyond what it describes, or hang; a data file
// that was read in full is written again and read back to the same table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/hooks.h"
#include "frame/platform/common/archive.h"
#include "frame/platform/os/dfile.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/database_iterators.h"
#include "zam/device.h"
#include "zam/value_list.h"

namespace {

class FuzzDb : public CZAMDatabase {
 public:
  using CZAMDatabase::Serialize;
};

const std::string& ScratchFile(int which) {
  static const std::string base = [] {
    char dir[] = "/tmp/zam-dbfile-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    return std::string(dir);
  }();
  static const std::string names[2] = {base + "/in.dat", base + "/again.dat"};
  return names[which];
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

template <class Fn>
int WithArchive(const std::string& path, int mode, Fn fn) {
  DFile file;
  if (!file.Open(path.c_str(), mode == DArchive::load ? "rb" : "wb")) std::abort();
  DArchive archive(&file, mode);
  return fn(archive);
}

// The whole table as text: devices in key order, their bindings and values.
std::string Describe(FuzzDb& db) {
  std::string out;
  CZAMDeviceDbSortedIterator devices(db);
  CZAMDevice d;
  while (devices.nextDeviceElement(d)) {
    CCString mac;
    d.GetMACAddress(mac);
    out += mac.str() + "\n";
    CZAMBindingDbIterator it(db, d, -1);
    CZAMBinding b;
    while (it.nextBindingElement(b)) {
      out += b.GetObjectName();
      CZAMValueListIterator values(b);
      CZAMValue v;
      while (values.nextValueElement(v)) {
        CCString t;
        v.GetString(t);
        out += " " + std::to_string(v.GetValueType()) + ":" + t.str();
      }
      out += "\n";
    }
  }
  return out;
}

void ReadDataFile(const std::string& path) {
  FuzzDb db;
  const int read = WithArchive(path, DArchive::load, [&](DArchive& a) { return db.Serialize(a); });
  if (read == 1) {
    const std::string first = Describe(db);
    if (WithArchive(ScratchFile(1), DArchive::store,
                    [&](DArchive& a) { return db.Serialize(a); }) != 1) {
      std::abort();
    }
    zam::hooks::EmptyDeviceTable();
    if (WithArchive(ScratchFile(1), DArchive::load,
                    [&](DArchive& a) { return db.Serialize(a); }) != 1) {
      std::abort();
    }
    if (Describe(db) != first) std::abort();
  }
  zam::hooks::EmptyDeviceTable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool up = [] {
    return zam::hooks::CreateObjectTables() == ZAM_OK && zam::hooks::CreateDeviceTable() == ZAM_OK;
  }();
  if (!up || size == 0) return 0;
  // Names read from inputs stay registered: start the object tables afresh
  // now and then, so that a long run does not grow without bound.
  static unsigned runs = 0;
  if (++runs % 512 == 0) {
    zam::hooks::EmptyDeviceTable();
    zam::hooks::DestroyObjectTables();
    if (zam::hooks::CreateObjectTables() != ZAM_OK) std::abort();
  }
  const std::string& path = ScratchFile(0);
  WriteFile(path, data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      ReadDataFile(path);
      break;
    case 1:
    case 2: {
      CZAMValueList list;
      WithArchive(path, DArchive::load, [&](DArchive& a) {
        return data[0] % 5 == 1 ? list.Serialize(a) : list.SerializeUnicode(a);
      });
      break;
    }
    default: {
      CZAMBinding binding;
      WithArchive(path, DArchive::load, [&](DArchive& a) {
        return data[0] % 5 == 3 ? binding.Serialize(a) : binding.SerializeUnicode(a);
      });
    }
  }
  return 0;
}

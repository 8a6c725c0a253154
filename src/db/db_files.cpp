// The database files: saving the device table as the newest of three
// generations, and loading it back at start-up. The full byte layout, with
// the older versions 6 and 7 that are still read, is in docs/data-files.md.
//
//   file     := nstr:banner nstr:version u8:0xFF device* u8:0xFE
//   device   := u8:0xFD i32:28 byte{28}:address int:port binding*
//   binding  := u8:0xFA time store                       (versions 7 and 8)
//             | u8:0xFC time u32:error object16 list16   (version 6)
//   time     := u8:flag i32:seconds
//   store    := name u32:error int:count value{count}    (name nstr in 8, wstr in 7)
//
// Saving writes the new generation under a temporary name in the data
// directory, flushes it to disk, and only then turns the names over
// (qxzam2 -> qxzam3, qxzam1 -> qxzam2, new -> qxzam1), so a crash at any
// moment leaves "qxzam1.dat" complete or absent, and the generation before it
// complete. A version 8 file is read only when it ends with its end marker:
// anything else is a cut-off save, and the load falls back to the generation
// before it.
#include "db/db_files.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "db/device_database.h"
#include "frame/globals.h"
#include "frame/platform/common/archive.h"
#include "frame/platform/os/dfile.h"
#include "frame/platform/os/sync.h"
#include "frame/platform/common/wstring.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/object.h"
#include "zam/value.h"

namespace {

constexpr unsigned char kStartMarker = 0xFF;
constexpr unsigned char kEndMarker = 0xFE;
constexpr unsigned char kDeviceMarker = 0xFD;
constexpr unsigned char kBindingMarker = 0xFA;     // versions 7 and 8
constexpr unsigned char kOldBindingMarker = 0xFC;  // version 6
constexpr long kAddressLength = 28;

constexpr int kActivityLoad = 1;
constexpr int kActivitySave = 2;

// Loads and saves in progress, and what runs (kActivity... bits).
std::atomic<int> g_busyCount{0};
std::atomic<int> g_activity{0};
std::atomic<int> g_lastLoad{ZAM_ERR_OPERATION_FAILED};

// The banner: CR LF twice, three lines of 41, 40 and 20 characters each
// followed by CR LF, then 0x1A; 112 characters. Readers skip it.
constexpr char kLine1[] = "zam device database: devices and bindings";
constexpr char kLine2[] = "written by the zam device-access library";
constexpr char kLine3[] = "binary: do not edit.";
static_assert(sizeof(kLine1) - 1 == 41 && sizeof(kLine2) - 1 == 40 && sizeof(kLine3) - 1 == 20);

CCString Banner() {
  std::string text = "\r\n\r\n";
  text += kLine1;
  text += "\r\n";
  text += kLine2;
  text += "\r\n";
  text += kLine3;
  text += "\r\n\x1A";
  return CCString(std::move(text));
}

CCString FileName(const char* name) { return zam::frame::DataDirectory() + name; }

}  // namespace

namespace zam::db {

const char* const kGenerationNames[3] = {"qxzam1.dat", "qxzam2.dat", "qxzam3.dat"};
const char* const kTemporaryName = "qxzam1.new";

ZAMResult LastLoadResult() { return static_cast<ZAMResult>(g_lastLoad.load()); }

}  // namespace zam::db

// --- the parts of CZAMDatabase that reach the files ------------------------------

// The CZAMDatabase members hand in the handle's table and the value record
// (which only the database may reach); these functions read and write with
// them.
using ValueRecordFn = int (*)(CZAMValue& value, DArchive& archive, bool unicode);

struct CZAMDatabaseFiles {
  static int Write(CZAMDatabase& db, CZAMDeviceDatabase& table, ValueRecordFn record,
                   DArchive& archive);
  static int Read(CZAMDatabase& db, CZAMDeviceDatabase& table, ValueRecordFn record,
                  DArchive& archive);
  static ZAMResult WriteGenerations(CZAMDatabase& db, CZAMDeviceDatabase& table,
                                    ValueRecordFn record);
};

int CZAMDatabase::ValueRecord(CZAMValue& value, DArchive& archive, bool unicode) {
  return value.Serialize(archive, unicode);
}

// --- writing ------------------------------------------------------------------------

namespace {

class FileWriter {
 public:
  FileWriter(DArchive& archive, ValueRecordFn record) : archive_(archive), record_(record) {}

  bool Header() {
    CCStringSerialize banner(Banner());
    CCStringSerialize version("8");
    unsigned char start = kStartMarker;
    return banner.Serialize(archive_) && version.Serialize(archive_) &&
           archive_.Serialize(start);
  }

  bool Device(const zam::db::DeviceIdentity& identity) {
    unsigned char marker = kDeviceMarker;
    long length = kAddressLength;
    UADDR address = identity.address;
    address.length = sizeof(UADDR);
    int port = identity.port;
    return archive_.Serialize(marker) && archive_.Serialize(length) &&
           archive_.Write(&address, sizeof(address)) && archive_.Serialize(port);
  }

  bool Binding(const CZAMTime& time, const CZAMBindingStore& store) {
    const CCStringSerialize* name = Name(static_cast<uint32_t>(store.GetObjectId()));
    if (name == nullptr) return false;
    unsigned char marker = kBindingMarker;
    unsigned char flag = time.GetFlag();
    long seconds = time.GetSeconds();
    unsigned long error = store.GetError();
    int count = store.GetValueCount();
    if (!(archive_.Serialize(marker) && archive_.Serialize(flag) && archive_.Serialize(seconds) &&
          const_cast<CCStringSerialize*>(name)->Serialize(archive_) &&
          archive_.Serialize(error) && archive_.Serialize(count))) {
      return false;
    }
    for (int i = 0; i < count; ++i) {
      // Storing reads the value only; the record operation serves both ways.
      CZAMValue* value = const_cast<CZAMValue*>(store.GetValue(i));
      if (!record_(*value, archive_, false)) return false;
    }
    return true;
  }

  bool End() {
    unsigned char end = kEndMarker;
    return archive_.Serialize(end);
  }

 private:
  // The name of an object id, looked up once per save.
  const CCStringSerialize* Name(uint32_t id) {
    auto found = names_.find(id);
    if (found != names_.end()) return &found->second;
    CZAMObject object;
    if (object.GetByObjectID(id) != ZAM_OK) return nullptr;
    return &names_.emplace(id, CCStringSerialize(object.GetName())).first->second;
  }

  DArchive& archive_;
  ValueRecordFn record_;
  std::unordered_map<uint32_t, CCStringSerialize> names_;
};

}  // namespace

// Walks the table in key order under a shared hold of the database lock (gets
// go on meanwhile; changes wait), each device's bindings under a shared hold
// of its store lock. Devices without stored bindings are not written.
int CZAMDatabaseFiles::Write(CZAMDatabase& db, CZAMDeviceDatabase& tableRef,
                             ValueRecordFn record, DArchive& archive) {
  FileWriter writer(archive, record);
  if (!writer.Header()) return 0;
  CZAMDeviceDatabase* table = &tableRef;
  {
    CZAMTableShared lock(table->Lock());
    std::string key, next;
    for (CZAMDeviceNode* node = table->Next(nullptr, &key); node != nullptr;
         node = table->Next(&key, &next), key.swap(next)) {
      if (db.ShuttingDown()) return ZAM_ERR_SHUTTING_DOWN;
      CZAMTableShared store(node->bindings.Lock());
      if (node->bindings.Size() == 0) continue;
      if (!writer.Device(node->identity)) return 0;
      for (const auto& [id, entry] : node->bindings.Entries()) {
        if (!writer.Binding(entry->time, entry->store)) return 0;
      }
    }
  }
  return writer.End() ? 1 : 0;
}

ZAMResult CZAMDatabaseFiles::WriteGenerations(CZAMDatabase& db, CZAMDeviceDatabase& table,
                                              ValueRecordFn record) {
  using zam::db::kGenerationNames;
  const CCString newest = FileName(kGenerationNames[0]);
  const CCString previous = FileName(kGenerationNames[1]);
  const CCString oldest = FileName(kGenerationNames[2]);
  const CCString fresh = FileName(zam::db::kTemporaryName);

  DFile file;
  if (!file.CreatePrivate(fresh.c_str())) return ZAM_ERR_OPERATION_FAILED;
  int written;
  {
    DArchive archive(&file, DArchive::store);
    written = Write(db, table, record, archive);
    if (archive.Close() != 1) written = 0;
  }
  bool ok = written == 1 && file.Sync() == 1;
  if (file.Close() != 1) ok = false;
  // Nothing has been renamed yet: the generations stay as they were.
  if (ok && DFile::Exist(newest.c_str())) {
    if (DFile::Exist(previous.c_str())) ok = DFile::Rename(previous.c_str(), oldest.c_str()) == 1;
    if (ok) ok = DFile::Rename(newest.c_str(), previous.c_str()) == 1;
  }
  if (ok) ok = DFile::Rename(fresh.c_str(), newest.c_str()) == 1;
  if (!ok) {
    DFile::Remove(fresh.c_str());
    return ZAM_ERR_OPERATION_FAILED;
  }
  // The renames themselves reach the disk.
  DFile::SyncDirectory(zam::frame::DataDirectory().c_str());
  return ZAM_OK;
}

// --- reading ----------------------------------------------------------------------

namespace {

class FileReader {
 public:
  FileReader(CZAMDatabase& db, CZAMDeviceDatabase& table, DArchive& archive,
             ValueRecordFn record)
      : db_(db), table_(table), archive_(archive), record_(record) {}

  // The success of the read: 1, 0, or 61 when the library began shutting
  // down.
  int Run();

 private:
  bool Header();
  bool Accepts(unsigned char marker) const;
  bool Act(unsigned char marker);
  bool ReadDevice();
  bool ReadBinding();
  bool ReadStore();
  bool ReadOldBinding();
  bool ReadValues(std::unique_ptr<CZAMValue[]>& values, int32_t count, bool unicode);
  bool StorePending();
  // The id of an object name, registering a new name; ZAM_NO_OBJECT_ID when
  // no object can be made of it.
  uint32_t ObjectId(const CCString& name);
  bool Fits(long long count, long long itemSize) const;
  void RemoveNameBindings();

  CZAMDatabase& db_;
  CZAMDeviceDatabase& table_;
  DArchive& archive_;
  ValueRecordFn record_;
  long version_ = 0;
  unsigned char bindingMarker_ = kBindingMarker;
  unsigned char previous_ = kEndMarker;
  CZAMDeviceNode* device_ = nullptr;          // the current device
  std::unique_ptr<CZAMBindingNode> pending_;  // the last binding section read
  uint32_t pendingId_ = ZAM_NO_OBJECT_ID;
  std::unordered_map<std::string, uint32_t> ids_;
};

bool FileReader::Header() {
  CCStringSerialize banner, version;
  if (!banner.Serialize(archive_) || !version.Serialize(archive_)) return false;
  version_ = version.ToLong(10);
  if (version_ != 6 && version_ != 7 && version_ != 8) return false;
  bindingMarker_ = version_ == 6 ? kOldBindingMarker : kBindingMarker;
  return true;
}

int FileReader::Run() {
  if (!Header()) return 0;
  bool ok = true;
  bool ended = false;  // the last marker was an accepted end marker
  unsigned char marker = 0;
  while (ok && archive_.Serialize(marker)) {
    if (db_.ShuttingDown()) return ZAM_ERR_SHUTTING_DOWN;
    ok = Accepts(marker) && Act(marker);
    ended = ok && marker == kEndMarker;
    previous_ = marker;
  }
  if (ok && version_ != 8) RemoveNameBindings();
  // A save cut short leaves a version 8 file without its end marker: not a
  // generation to load.
  if (version_ == 8 && !ended) return 0;
  return ok ? 1 : 0;
}

bool FileReader::Accepts(unsigned char marker) const {
  const unsigned char p = previous_;
  if (marker == kStartMarker) return p == kEndMarker;
  if (marker == kDeviceMarker || marker == kEndMarker) {
    return p == bindingMarker_ || p == kDeviceMarker || p == kStartMarker;
  }
  if (marker == bindingMarker_) return p == bindingMarker_ || p == kDeviceMarker;
  return false;
}

bool FileReader::Act(unsigned char marker) {
  // A binding section ends where the next marker begins.
  if (marker != kStartMarker && previous_ == bindingMarker_ && !StorePending()) return false;
  if (marker == kDeviceMarker) return ReadDevice();
  if (marker == bindingMarker_) return ReadBinding();
  return true;
}

bool FileReader::ReadDevice() {
  long length = 0;
  UADDR address;
  int port = 0;
  if (!archive_.Serialize(length) || length != kAddressLength ||
      !archive_.Read(&address, sizeof(address)) || !archive_.Serialize(port)) {
    return false;
  }
  ZAMResult added = db_.AddDevice(address, port);
  if (added != ZAM_OK && added != ZAM_DEVICE_EXISTS) return false;
  // The table keys the device as AddDevice made it: port 0 stands for 1.
  // The node stays put while the reader holds the table.
  device_ = table_.Get(zam::db::DeviceKey(address, port == 0 ? 1 : port));
  return device_ != nullptr;
}

bool FileReader::ReadBinding() {
  pending_.reset(new (std::nothrow) CZAMBindingNode());
  if (!pending_) return false;
  unsigned char flag = 0;
  long seconds = 0;
  if (!archive_.Serialize(flag) || !archive_.Serialize(seconds)) return false;
  pending_->time.Set(flag, static_cast<int32_t>(seconds));
  return version_ == 6 ? ReadOldBinding() : ReadStore();
}

// Versions 7 and 8: the name (16-bit in 7), the error, the values.
bool FileReader::ReadStore() {
  CCString name;
  if (version_ == 8) {
    CCStringSerialize text;
    if (!text.Serialize(archive_)) return false;
    name = text;
  } else {
    CWStringSerialize text;
    if (!text.Serialize(archive_)) return false;
    name = text.ToUTF8();
  }
  unsigned long error = 0;
  int count = 0;
  if (!archive_.Serialize(error) || !archive_.Serialize(count)) return false;
  pendingId_ = ObjectId(name);
  if (pendingId_ == ZAM_NO_OBJECT_ID) return false;
  std::unique_ptr<CZAMValue[]> values;
  if (!ReadValues(values, count, version_ == 7)) return false;
  pending_->store.Adopt(static_cast<int32_t>(pendingId_), static_cast<uint32_t>(error),
                        std::move(values), count);
  return true;
}

// Version 6: a binding record in the 16-bit form (error, object, list).
bool FileReader::ReadOldBinding() {
  unsigned long error = 0;
  CWStringSerialize text;
  long count = 0;
  if (!archive_.Serialize(error) || !text.Serialize(archive_) || !archive_.Serialize(count)) {
    return false;
  }
  pendingId_ = ObjectId(text.ToUTF8());
  if (pendingId_ == ZAM_NO_OBJECT_ID) return false;
  if (count < INT32_MIN || count > INT32_MAX) return false;
  std::unique_ptr<CZAMValue[]> values;
  if (!ReadValues(values, static_cast<int32_t>(count), true)) return false;
  pending_->store.Adopt(static_cast<int32_t>(pendingId_), static_cast<uint32_t>(error),
                        std::move(values), static_cast<int32_t>(count));
  return true;
}

// Every value record takes 4 bytes at least: a count that the bytes left
// cannot hold fails before anything is allocated.
bool FileReader::ReadValues(std::unique_ptr<CZAMValue[]>& values, int32_t count, bool unicode) {
  if (!Fits(count, 4)) return false;
  if (count == 0) return true;
  values.reset(new (std::nothrow) CZAMValue[static_cast<size_t>(count)]);
  if (!values) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!record_(values[i], archive_, unicode)) return false;
  }
  return true;
}

bool FileReader::Fits(long long count, long long itemSize) const {
  if (count < 0) return false;
  long long left = archive_.Remaining();
  return left < 0 || count <= left / itemSize;
}

// The pending binding goes to the current device, replacing what AddDevice
// stored for the same object. A binding with an error is never stored: a file
// holding one is refused, as a store of it would be.
bool FileReader::StorePending() {
  if (!pending_ || pending_->store.GetError() != 0 || device_ == nullptr) return false;
  std::unique_ptr<CZAMBindingNode> replaced;
  {
    CZAMTableExclusive store(device_->bindings.Lock());
    replaced = device_->bindings.Replace(pendingId_, std::move(pending_));
  }
  return true;
}

uint32_t FileReader::ObjectId(const CCString& name) {
  auto found = ids_.find(name.str());
  if (found != ids_.end()) return found->second;
  CZAMObject object(name.c_str());
  uint32_t id = object.isValidObject() ? object.GetKey() : ZAM_NO_OBJECT_ID;
  if (id != ZAM_NO_OBJECT_ID) ids_.emplace(name.str(), id);
  return id;
}

// Files of the older versions carry model-file lists and display names made
// by older rules: they are dropped, to be found again.
void FileReader::RemoveNameBindings() {
  const uint32_t ids[] = {CZAMObject("ZAM_FILE_TREE").GetKey(),
                          CZAMObject("ZAM_DISPLAY_NAME").GetKey()};
  std::string key, next;
  for (CZAMDeviceNode* node = table_.Next(nullptr, &key); node != nullptr;
       node = table_.Next(&key, &next), key.swap(next)) {
    CZAMTableExclusive store(node->bindings.Lock());
    for (uint32_t id : ids) {
      if (id != ZAM_NO_OBJECT_ID) node->bindings.Remove(id);
    }
  }
}

}  // namespace

int CZAMDatabaseFiles::Read(CZAMDatabase& db, CZAMDeviceDatabase& tableRef,
                            ValueRecordFn record, DArchive& archive) {
  CZAMDeviceDatabase* table = &tableRef;
  CZAMTableExclusive lock(table->Lock());
  FileReader reader(db, *table, archive, record);
  return reader.Run();
}

// --- CZAMDatabase -------------------------------------------------------------------

int CZAMDatabase::Serialize(DArchive& archive) {
  if (!IsValid()) return 0;
  return archive.IsLoading() ? CZAMDatabaseFiles::Read(*this, *table_, &ValueRecord, archive)
                             : CZAMDatabaseFiles::Write(*this, *table_, &ValueRecord, archive);
}

ZAMResult CZAMDatabase::Save() {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  CJThreadSem* turn = zam::frame::SaveSemaphore();
  if (turn == nullptr) return ZAM_ERR_OPERATION_FAILED;
  while (turn->Down(1000) == 0) {
    if (ShuttingDown()) return ZAM_ERR_SHUTTING_DOWN;
  }
  g_busyCount.fetch_add(1);
  g_activity.fetch_or(kActivitySave);
  ZAMResult result = CZAMDatabaseFiles::WriteGenerations(*this, *table_, &ValueRecord);
  g_activity.fetch_and(~kActivitySave);
  g_busyCount.fetch_sub(1);
  turn->Up();
  return result;
}

ZAMResult CZAMDatabase::Load() {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  if (g_busyCount.fetch_add(1) != 0) {
    g_busyCount.fetch_sub(1);
    return ZAM_ERR_LOAD_IN_PROGRESS;
  }
  g_activity.fetch_or(kActivityLoad);
  ZAMResult result = ZAM_ERR_OPERATION_FAILED;
  {
    // No other thread sees a table half loaded.
    CZAMTableExclusive lock(table_->Lock());
    const ZAMResult outcomes[2] = {ZAM_OK, ZAM_LOADED_FROM_BACKUP};
    for (int i = 0; i < 2 && result == ZAM_ERR_OPERATION_FAILED; ++i) {
      const CCString name = FileName(zam::db::kGenerationNames[i]);
      DFile file;
      int read = 0;
      if (DFile::Exist(name.c_str()) && file.Open(name.c_str(), "rb")) {
        DArchive archive(&file, DArchive::load);
        read = Serialize(archive);
      }
      if (read == 1) {
        result = outcomes[i];
      } else {
        table_->RemoveAll();  // nothing of a file that was not read stays
      }
    }
  }
  g_activity.fetch_and(~kActivityLoad);
  g_busyCount.fetch_sub(1);
  g_lastLoad.store(result);
  return result;
}

int CZAMDatabase::WaitOnLoad(unsigned long timeout) const {
  constexpr unsigned long kLongest = 0x7FFFFFFEul;  // about 24 days
  const long wait = timeout == 0xFFFFFFFFul ? -1L
                                            : static_cast<long>(timeout < kLongest ? timeout
                                                                                   : kLongest);
  return zam::frame::WaitOnLoad(wait);
}

int CZAMDatabase::IsLoadingDatabase() const {
  return (g_activity.load() & kActivityLoad) != 0 ? 1 : 0;
}

int CZAMDatabase::IsSavingDatabase() const {
  return (g_activity.load() & kActivitySave) != 0 ? 1 : 0;
}

int CZAMDatabase::ShuttingDown() const { return zam::frame::ShuttingDown() ? 1 : 0; }

// --- the start-up and shut-down steps of the library ------------------------------

namespace {
// Reaches the protected load.
class LoaderDatabase : public CZAMDatabase {
 public:
  using CZAMDatabase::Load;
};
}  // namespace

namespace zam::hooks {

ZAMResult LoadDatabase() {
  LoaderDatabase db;
  return db.Load();
}

ZAMResult SaveDatabase() {
  CZAMDatabase db;
  return db.Save();
}

}  // namespace zam::hooks

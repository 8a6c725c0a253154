// The database files: the rotation of the three generations, what a save
// writes and a load gives back, the fall-back to the generation before, the
// marker rules of the reader on hand-made files, the older versions 6 and 7
// read from fixtures in tests/db/data, and the loader of the library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/db_files.h"
#include "db/db_support.h"
#include "support/record_bytes.h"

namespace fs = std::filesystem;
using zamtest::MakeAddress;
using zamtest::ReadBytes;
using zamtest::RecordBytes;
using zamtest::Snapshot;
using zamtest::TestDb;
using zamtest::WriteBytes;

namespace {

// Stores a small fleet whose values depend on generation: devices 1..n with
// mixed value types, and one device without any stored binding.
void FillFleet(TestDb& db, int devices, int generation) {
  const unsigned char raw[] = {0xDE, 0xAD, static_cast<unsigned char>(generation)};
  for (int i = 1; i <= devices; ++i) {
    ASSERT_EQ(db.AddDevice(MakeAddress(i), i % 2 + 1), ZAM_OK);
    CZAMDevice device(MakeAddress(i), i % 2 + 1);
    CZAMTime when;
    when.Set(0, 1700000000 + generation * 10 + i);
    CZAMBinding a{CZAMObject("Files.Status"), CZAMValue(("ready " + std::to_string(generation)).c_str(), ZAM_TYPE_STRING)};
    CZAMBinding b{CZAMObject("Files.Counts"), CZAMValue(generation)};
    b.AddValue(CZAMValue(raw, 3));
    b.AddValue(CZAMValue(2.5f));
    b.AddValue(CZAMValue(true));
    b.AddValue(CZAMValue("tok en", ZAM_TYPE_TOKEN_STRING));
    b.AddValue(CZAMValue());
    CZAMBinding empty{CZAMObject("Files.Empty")};
    ASSERT_EQ(db.AddBindingToDevice(a, device, when), ZAM_OK);
    ASSERT_EQ(db.AddBindingToDevice(b, device), ZAM_OK);
    ASSERT_EQ(db.AddBindingToDevice(empty, device, when), ZAM_OK);
  }
  ASSERT_EQ(db.AddDevice(MakeAddress(999), 1), ZAM_OK);
  ASSERT_EQ(db.RemoveAllBindingsFromDevice(CZAMDevice(MakeAddress(999), 1)), ZAM_OK);
}

class DbFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zamtest::ScratchDir("dbfiles");
    library_ = std::make_unique<zamtest::Library>(dir_, 0, 0, 0);
    ASSERT_EQ(library_->State(), ZAM_OK);
    db_ = std::make_unique<TestDb>();
  }
  void TearDown() override {
    // An empty table lets the library go down without its shut-down wait.
    db_->RemoveAll();
    db_.reset();
    library_.reset();
  }
  std::string File(int generation) const {
    return dir_ + "/" + zam::db::kGenerationNames[generation - 1];
  }
  std::vector<bool> Present() const {
    return {fs::exists(File(1)), fs::exists(File(2)), fs::exists(File(3))};
  }
  // Empties the table and loads the files again.
  ZAMResult Reload() {
    db_->RemoveAll();
    return db_->Load();
  }

  std::string dir_;
  std::unique_ptr<zamtest::Library> library_;
  std::unique_ptr<TestDb> db_;
};

TEST_F(DbFilesTest, SavesRotateThroughThreeGenerations) {
  std::vector<std::string> saved;  // the bytes of each save
  struct Step {
    std::vector<bool> present;
  } steps[] = {{{true, false, false}}, {{true, true, false}}, {{true, true, true}},
               {{true, true, true}}, {{true, true, true}}};
  for (size_t n = 0; n < std::size(steps); ++n) {
    SCOPED_TRACE(n + 1);
    db_->RemoveAll();
    FillFleet(*db_, 3, static_cast<int>(n));
    ASSERT_EQ(db_->Save(), ZAM_OK);
    EXPECT_EQ(Present(), steps[n].present);
    saved.push_back(ReadBytes(File(1)));
    // The generations before have moved one place down, the oldest dropped.
    if (n >= 1) {
      EXPECT_EQ(ReadBytes(File(2)), saved[n - 1]);
    }
    if (n >= 2) {
      EXPECT_EQ(ReadBytes(File(3)), saved[n - 2]);
    }
    EXPECT_NE(saved[n], n >= 1 ? saved[n - 1] : "");
  }
  EXPECT_FALSE(fs::exists(dir_ + "/" + zam::db::kTemporaryName));
}

TEST_F(DbFilesTest, LoadGivesBackWhatWasSaved) {
  FillFleet(*db_, 4, 7);
  // A binding made stale by a refresh stays stale across the files.
  CZAMDevice first(MakeAddress(1), 2);
  ASSERT_EQ(db_->LazyRefresh(first), ZAM_OK);
  const std::string before = Snapshot();
  ASSERT_EQ(db_->Save(), ZAM_OK);
  // The device without bindings is not in the file.
  ASSERT_EQ(Reload(), ZAM_OK);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(db_->NumberOfDevices(), 4u);
  CZAMBinding status{CZAMObject("Files.Status")};
  EXPECT_EQ(db_->GetBindingFromDevice(status, first, 60), ZAM_ERR_STALE);
  EXPECT_EQ(db_->GetBindingFromDevice(status, first, -1), ZAM_OK);

  // Owner-only files: they hold community names.
  struct stat st{};
  ASSERT_EQ(stat(File(1).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DbFilesTest, FilesAreOwnerOnlyWhateverWasThereBefore) {
  const std::string temp = dir_ + "/" + zam::db::kTemporaryName;
  WriteBytes(temp, "left over by a crash");
  ASSERT_EQ(chmod(temp.c_str(), 0666), 0);
  FillFleet(*db_, 1, 1);
  ASSERT_EQ(db_->Save(), ZAM_OK);
  ASSERT_EQ(db_->Save(), ZAM_OK);
  for (int g : {1, 2}) {
    struct stat st{};
    ASSERT_EQ(stat(File(g).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << g;
  }
}

// A newest file that cannot be read in full is passed over for the one
// before it, whose content alone is loaded.
TEST_F(DbFilesTest, DamagedNewestFileFallsBackToThePreviousGeneration) {
  FillFleet(*db_, 3, 1);
  ASSERT_EQ(db_->Save(), ZAM_OK);
  const std::string older = Snapshot();
  db_->RemoveAll();
  FillFleet(*db_, 5, 2);
  ASSERT_EQ(db_->Save(), ZAM_OK);
  const std::string newest = ReadBytes(File(1));
  ASSERT_EQ(Reload(), ZAM_OK);

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"without its end marker", newest.substr(0, newest.size() - 1)},
      {"cut in a record", newest.substr(0, newest.size() / 2)},
      {"cut after the header", newest.substr(0, 130)},
      {"empty", ""},
      {"version 9", RecordBytes().header("9").u8(0xFF).u8(0xFE).str()},
      {"garbage marker at the end", newest + "\x01"},
      {"a second database after the end", newest + "\xFF"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(File(1), c.bytes);
    EXPECT_EQ(Reload(), ZAM_LOADED_FROM_BACKUP);
    EXPECT_EQ(Snapshot(), older);
  }
  // Neither readable: an empty table.
  WriteBytes(File(2), "nonsense");
  EXPECT_EQ(Reload(), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(db_->NumberOfDevices(), 0u);
}

// A save that cannot write leaves every generation as it was (the newest
// stays the newest).
TEST_F(DbFilesTest, FailedSaveLeavesTheGenerations) {
  FillFleet(*db_, 2, 1);
  ASSERT_EQ(db_->Save(), ZAM_OK);
  const std::string saved = ReadBytes(File(1));
  const std::string state = Snapshot();
  fs::create_directory(dir_ + "/" + zam::db::kTemporaryName);  // cannot be created
  db_->RemoveAll();
  FillFleet(*db_, 3, 2);
  EXPECT_EQ(db_->Save(), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(Present(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(ReadBytes(File(1)), saved);
  EXPECT_EQ(Reload(), ZAM_OK);
  EXPECT_EQ(Snapshot(), state);
}

// Hand-made version 8 files: which marker sequences are read, and what they
// give.
TEST_F(DbFilesTest, ReaderFollowsTheMarkerRules) {
  const uint8_t n1[6] = {0, 1, 2, 3, 4, 5}, n2[6] = {0, 1, 2, 3, 4, 6};
  auto binding = [](RecordBytes& r, const char* name, int32_t value, uint32_t error = 0) {
    r.u8(0xFA).time(1234).nstr(name).u32(error).i32(1).integer(value);
  };
  struct Case {
    const char* name;
    std::function<void(RecordBytes&)> body;
    bool read;
    std::string devices;  // "mac:port {names}" of devices with Rules.* bindings
  } cases[] = {
      {"empty database", [](RecordBytes& r) { r.u8(0xFF).u8(0xFE); }, true, ""},
      {"one device, two bindings",
       [&](RecordBytes& r) {
         r.u8(0xFF).device(n1, 1, 1);
         binding(r, "Rules.A", 1);
         binding(r, "Rules.B", 2);
         r.u8(0xFE);
       },
       true, "000102030405:1 {Rules.A=1 Rules.B=2 }"},
      {"two device markers in a row",
       [&](RecordBytes& r) {
         r.u8(0xFF).device(n1, 1, 1).device(n2, 2, 1);
         binding(r, "Rules.A", 3);
         r.u8(0xFE);
       },
       true, "000102030406:1 {Rules.A=3 }"},
      {"the same object twice: the last wins",
       [&](RecordBytes& r) {
         r.u8(0xFF).device(n1, 1, 1);
         binding(r, "Rules.A", 1);
         binding(r, "Rules.A", 9);
         r.u8(0xFE);
       },
       true, "000102030405:1 {Rules.A=9 }"},
      {"a second start after the end",
       [&](RecordBytes& r) {
         r.u8(0xFF).device(n1, 1, 1).u8(0xFE).u8(0xFF).device(n2, 2, 1);
         binding(r, "Rules.A", 4);
         r.u8(0xFE);
       },
       true, "000102030406:1 {Rules.A=4 }"},
      {"first marker not the start", [](RecordBytes& r) { r.u8(0xFE); }, false, ""},
      {"start twice", [](RecordBytes& r) { r.u8(0xFF).u8(0xFF).u8(0xFE); }, false, ""},
      {"binding without device",
       [&](RecordBytes& r) {
         r.u8(0xFF);
         binding(r, "Rules.A", 1);
         r.u8(0xFE);
       },
       false, ""},
      {"unknown marker", [](RecordBytes& r) { r.u8(0xFF).u8(0x00).u8(0xFE); }, false, ""},
      {"old binding marker in version 8",
       [&](RecordBytes& r) { r.u8(0xFF).device(n1, 1, 1).u8(0xFC).time(1).u8(0xFE); }, false, ""},
      {"no end marker",
       [&](RecordBytes& r) {
         r.u8(0xFF).device(n1, 1, 1);
         binding(r, "Rules.A", 1);
       },
       false, ""},
      {"stored error",
       [&](RecordBytes& r) {
         r.u8(0xFF).device(n1, 1, 1);
         binding(r, "Rules.A", 1, 13);
         r.u8(0xFE);
       },
       false, ""},
      {"address length 27",
       [](RecordBytes& r) {
         r.u8(0xFF).u8(0xFD).i32(27).raw(std::string(28, '\0')).i32(1).u8(0xFE);
       },
       false, ""},
      {"value count beyond the file",
       [&](RecordBytes& r) {
         r.u8(0xFF).device(n1, 1, 1).u8(0xFA).time(1).nstr("Rules.A").u32(0).i32(0x40000000);
         r.integer(1).u8(0xFE);
       },
       false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordBytes file;
    file.header("8");
    c.body(file);
    db_->RemoveAll();
    fs::remove(File(2));
    WriteBytes(File(1), file.str());
    EXPECT_EQ(db_->Load(), c.read ? ZAM_OK : ZAM_ERR_OPERATION_FAILED);
    // The devices holding test bindings, and the names and values of those.
    std::string got;
    CZAMSearchBinding rules{CZAMObject("Rules.*")};
    CZAMDeviceDbSortedIterator devices(*db_, rules);
    CZAMDevice d;
    while (devices.nextDeviceElement(d)) {
      CCString mac;
      d.GetMACAddress(mac);
      got += mac.str() + ":" + std::to_string(d.GetPortNumber()) + " {";
      CZAMBindingDbIterator it(*db_, d, rules, -1);
      CZAMBinding b;
      while (it.nextBindingElement(b)) {
        CZAMValue v;
        b.GetFirstValue(v);
        got += std::string(b.GetObjectName()) + "=" + std::to_string(v.GetInteger()) + " ";
      }
      got += "}";
    }
    EXPECT_EQ(got, c.devices);
    if (!c.read) {
      EXPECT_EQ(db_->NumberOfDevices(), 0u);
    }
  }
}

// Every pair of (previous marker, marker) in every version, on files built to
// reach that previous marker, then the marker with its section, then an end
// marker where one is still needed. The reader accepts a marker only after
// the ones listed for it; anything else fails the file.
namespace markers {

constexpr uint8_t kStart = 0xFF, kEnd = 0xFE, kDevice = 0xFD;
const uint8_t kNode1[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x01};
const uint8_t kNode2[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x02};

uint8_t BindingMarker(int version) { return version == 6 ? 0xFC : 0xFA; }

// A binding section of the version's layout under the given marker byte,
// with one integer value.
void Binding(RecordBytes& r, int version, uint8_t marker, const char16_t* name, int32_t value) {
  std::u16string wide(name);
  r.u8(marker).time(1000 + value);
  if (version == 6) {
    r.u32(0).wstr(wide).i32(1).integer(value);
    return;
  }
  if (version == 7) {
    r.wstr(wide);
  } else {
    r.nstr(std::string(wide.begin(), wide.end()));
  }
  r.u32(0).i32(1).integer(value);
}

// How a file reaches each previous marker. "beginning" is the state before
// the first marker, which the reader treats as after an end marker.
enum class Before { kBeginning, kStart, kDevice, kBinding, kEnd };

struct Pair {
  int version;
  Before before;
  uint8_t marker;
};

// The accepted pairs, as the reader is meant to follow them.
bool Accepted(const Pair& p) {
  const uint8_t b = BindingMarker(p.version);
  const bool afterEnd = p.before == Before::kBeginning || p.before == Before::kEnd;
  const bool inDatabase =
      p.before == Before::kStart || p.before == Before::kDevice || p.before == Before::kBinding;
  if (p.marker == kStart) return afterEnd;
  if (p.marker == kDevice || p.marker == kEnd) return inDatabase;
  if (p.marker == b) return p.before == Before::kDevice || p.before == Before::kBinding;
  return false;  // the other version's binding marker, or no marker at all
}

std::string Name(const Pair& p) {
  const char* before[] = {"beginning", "start", "device", "binding", "end"};
  char text[64];
  std::snprintf(text, sizeof text, "version %d, 0x%02X after %s", p.version, p.marker,
                before[static_cast<int>(p.before)]);
  return text;
}

// The file, and what a read of it stores: devices, and "Rules." bindings.
struct Built {
  std::string bytes;
  size_t devices = 0;
  size_t bindings = 0;
};

Built Build(const Pair& p) {
  Built out;
  RecordBytes r;
  r.header(std::to_string(p.version));
  if (p.before != Before::kBeginning) r.u8(kStart);
  if (p.before >= Before::kDevice && p.before != Before::kEnd) {
    r.device(kNode1, 1, 1);
    ++out.devices;
  }
  if (p.before == Before::kBinding) {
    Binding(r, p.version, BindingMarker(p.version), u"Rules.Before", 1);
    ++out.bindings;
  }
  if (p.before == Before::kEnd) r.u8(kEnd);
  // The marker and its section.
  if (p.marker == kDevice) {
    r.device(kNode2, 2, 1);
    ++out.devices;
  } else if (p.marker == 0xFA || p.marker == 0xFC) {
    Binding(r, p.version, p.marker, u"Rules.Marker", 2);
    ++out.bindings;
  } else {
    r.u8(p.marker);
  }
  // Whatever the marker leaves open is closed: a start by an end, a section
  // by an end.
  if (p.marker != kEnd) r.u8(kEnd);
  out.bytes = r.str();
  return out;
}

}  // namespace markers

TEST_F(DbFilesTest, EveryMarkerPairOfEveryVersion) {
  using markers::Before;
  int accepted = 0, refused = 0;
  for (int version : {6, 7, 8}) {
    for (Before before : {Before::kBeginning, Before::kStart, Before::kDevice, Before::kBinding,
                          Before::kEnd}) {
      for (uint8_t marker : {0xFF, 0xFE, 0xFD, 0xFC, 0xFA, 0xFB, 0x00}) {
        const markers::Pair pair{version, before, marker};
        SCOPED_TRACE(markers::Name(pair));
        const markers::Built file = markers::Build(pair);
        db_->RemoveAll();
        fs::remove(File(2));
        WriteBytes(File(1), file.bytes);
        const bool want = markers::Accepted(pair);
        (want ? accepted : refused)++;
        ASSERT_EQ(db_->Load(), want ? ZAM_OK : ZAM_ERR_OPERATION_FAILED);
        if (!want) {
          EXPECT_EQ(db_->NumberOfDevices(), 0u);
          continue;
        }
        EXPECT_EQ(db_->NumberOfDevices(), file.devices);
        // Every binding section read is stored on the device before it.
        size_t rules = 0;
        CZAMSearchBinding search{CZAMObject("Rules.*")};
        CZAMBindingDbIterator it(*db_, CZAMDevice("001122334401", 1),
                                 search, -1);
        CZAMBinding b;
        while (it.nextBindingElement(b)) ++rules;
        EXPECT_EQ(rules, file.bindings);
      }
    }
  }
  // The table above is not one-sided.
  EXPECT_EQ(accepted, 3 * 10);
  EXPECT_EQ(refused, 3 * 35 - 30);
}

// A file that ends without its end marker, cut at each kind of place. A
// version 8 file is a save cut short and is not read; a version 6 or 7 file
// is read as far as its complete sections go, a binding section still open at
// the end dropped. A cut inside a record fails every version.
TEST_F(DbFilesTest, FilesCutShortInEveryVersion) {
  struct Cut {
    const char* name;
    // Bytes after the header, the binding marker given.
    std::function<void(RecordBytes&, int, uint8_t)> body;
    bool olderRead;     // versions 6 and 7
    size_t devices;     // when read
    size_t bindings;    // "Rules." bindings stored when read
  } cuts[] = {
      {"after the header", [](RecordBytes&, int, uint8_t) {}, true, 0, 0},
      {"after the start", [](RecordBytes& r, int, uint8_t) { r.u8(0xFF); }, true, 0, 0},
      {"inside a device record",
       [](RecordBytes& r, int, uint8_t) { r.u8(0xFF).u8(0xFD).i32(28).raw("abc"); }, false, 0, 0},
      {"after a device",
       [](RecordBytes& r, int, uint8_t) { r.u8(0xFF).device(markers::kNode1, 1, 1); }, true, 1,
       0},
      {"after a binding section",
       [](RecordBytes& r, int v, uint8_t b) {
         r.u8(0xFF).device(markers::kNode1, 1, 1);
         markers::Binding(r, v, b, u"Rules.One", 1);
       },
       true, 1, 0},
      {"after two binding sections",
       [](RecordBytes& r, int v, uint8_t b) {
         r.u8(0xFF).device(markers::kNode1, 1, 1);
         markers::Binding(r, v, b, u"Rules.One", 1);
         markers::Binding(r, v, b, u"Rules.Two", 2);
       },
       true, 1, 1},
      {"inside a binding section",
       [](RecordBytes& r, int v, uint8_t b) {
         r.u8(0xFF).device(markers::kNode1, 1, 1);
         markers::Binding(r, v, b, u"Rules.One", 1);
         r.u8(b).time(5).u32(0);
       },
       false, 0, 0},
      {"after a start that follows an end",
       [](RecordBytes& r, int v, uint8_t b) {
         r.u8(0xFF).device(markers::kNode1, 1, 1);
         markers::Binding(r, v, b, u"Rules.One", 1);
         r.u8(0xFE).u8(0xFF);
       },
       true, 1, 1},
  };
  for (int version : {6, 7, 8}) {
    for (auto& cut : cuts) {
      SCOPED_TRACE("version " + std::to_string(version) + ", cut " + cut.name);
      RecordBytes r;
      r.header(std::to_string(version));
      cut.body(r, version, markers::BindingMarker(version));
      db_->RemoveAll();
      fs::remove(File(2));
      WriteBytes(File(1), r.str());
      const bool want = version != 8 && cut.olderRead;
      ASSERT_EQ(db_->Load(), want ? ZAM_OK : ZAM_ERR_OPERATION_FAILED);
      EXPECT_EQ(db_->NumberOfDevices(), want ? cut.devices : 0u);
      if (!want || cut.devices == 0) continue;
      size_t rules = 0;
      CZAMSearchBinding search{CZAMObject("Rules.*")};
      CZAMBindingDbIterator it(*db_, CZAMDevice("001122334401", 1), search, -1);
      CZAMBinding b;
      while (it.nextBindingElement(b)) ++rules;
      EXPECT_EQ(rules, cut.bindings);
    }
  }
}

// --- the older versions ------------------------------------------------------------

const uint8_t kOldNode1[6] = {0x00, 0x00, 0xAA, 0x10, 0x20, 0x30};
const uint8_t kOldNode2[6] = {0x00, 0x00, 0xAA, 0x10, 0x20, 0x31};

// Version 7: binding-store records with 16-bit names and texts.
std::string Version7() {
  RecordBytes r;
  r.header("7").u8(0xFF).device(kOldNode1, 21, 1);
  r.u8(0xFA).time(1600000000).wstr(u"Old.Status").u32(0).i32(2).wideText(u"Pr\u00EAt").integer(4);
  r.u8(0xFA).time(1600000001).wstr(u"ZAM_DISPLAY_NAME").u32(0).i32(1).wideText(u"Front desk");
  r.u8(0xFA).time(1600000002).wstr(u"ZAM_FILE_TREE").u32(0).i32(1).token("generic");
  r.device(kOldNode2, 22, 3);
  r.u8(0xFA).time(0).wstr(u"Old.Flags").u32(0).i32(3).boolean(1).bytes("\x01\x02").real(0.5f);
  r.u8(0xFE);
  return r.str();
}

// Version 6: 0xFC sections holding 16-bit binding records.
std::string Version6() {
  RecordBytes r;
  r.header("6").u8(0xFF).device(kOldNode1, 31, 1);
  r.u8(0xFC).time(1500000000).u32(0).wstr(u"Old.Status").i32(1).wideText(u"ok");
  r.u8(0xFC).time(1500000001).u32(0).wstr(u"ZAM_FILE_TREE").i32(1).wideText(u"x.zam");
  r.u8(0xFC).time(1500000002).u32(0).wstr(u"Old.Token").i32(1).token("t1");
  r.u8(0xFE);
  return r.str();
}

// A snapshot with only the entries of "Old." objects.
std::string OnlyOld(const std::string& snapshot) {
  std::string out;
  size_t pos = 0;
  while (pos < snapshot.size()) {
    const size_t end = snapshot.find('\n', pos);
    const std::string line = snapshot.substr(pos, end - pos);
    size_t p = line.find('{') + 1;
    out += line.substr(0, p);
    while (p < line.size() && line[p] != '}') {
      const size_t semi = line.find(';', p);
      if (line.compare(p, 4, "Old.") == 0) out += line.substr(p, semi - p + 1);
      p = semi + 1;
    }
    out += "}\n";
    pos = end + 1;
  }
  return out;
}

std::string Fixture(const char* name) {
  return zamtest::SourcePath(std::string("tests/db/data/") + name);
}

// The fixtures are made by the writer above; ZAM_WRITE_FIXTURES=1 writes them
// anew after a change of the writer.
TEST_F(DbFilesTest, FixturesAreWhatTheTestWriterMakes) {
  if (std::getenv("ZAM_WRITE_FIXTURES") != nullptr) {
    WriteBytes(Fixture("qxzam-v7.dat"), Version7());
    WriteBytes(Fixture("qxzam-v6.dat"), Version6());
  }
  EXPECT_EQ(ReadBytes(Fixture("qxzam-v7.dat")), Version7());
  EXPECT_EQ(ReadBytes(Fixture("qxzam-v6.dat")), Version6());
}

TEST_F(DbFilesTest, OlderVersionsAreReadAndSavedAgainAsVersion8) {
  struct Case {
    const char* fixture;
    std::string want;
  } cases[] = {
      {"qxzam-v7.dat",
       "0000AA102030:1 21 {Old.Status=3:Pr\xC3\xAAt,1:4,@1600000000;}\n"
       "0000AA102031:3 22 {Old.Flags=2:ZAM_TRUE,9:0102,10:0.500000,@0;}\n"},
      {"qxzam-v6.dat",
       "0000AA102030:1 31 {Old.Status=3:ok,@1500000000;Old.Token=4:t1,@1500000002;}\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    db_->RemoveAll();
    fs::copy_file(Fixture(c.fixture), File(1), fs::copy_options::overwrite_existing);
    ASSERT_EQ(db_->Load(), ZAM_OK);
    // Only the test objects: AddDevice stores the address bindings as well.
    EXPECT_EQ(OnlyOld(Snapshot()), c.want);
    for (const char* dropped : {"ZAM_DISPLAY_NAME", "ZAM_FILE_TREE"}) {
      CZAMBinding b{CZAMObject(dropped)};
      EXPECT_EQ(db_->GetBindingFromDevice(b, CZAMDevice("0000AA102030", 1), -1),
                ZAM_ERR_NOT_FOUND);
    }

    // Saved again: version 8, read back the same.
    const std::string before = Snapshot();
    ASSERT_EQ(db_->Save(), ZAM_OK);
    const std::string bytes = ReadBytes(File(1));
    EXPECT_EQ(bytes.substr(4 + 112, 5), std::string("\x01\x00\x00\x00" "8", 5));
    ASSERT_EQ(Reload(), ZAM_OK);
    EXPECT_EQ(Snapshot(), before);
  }
}

// Files of the older versions were written in place: one that ends between
// two sections is read as far as it goes, and a binding section still open at
// the end is dropped.
TEST_F(DbFilesTest, OlderVersionCutBetweenSectionsIsReadAsFarAsItGoes) {
  const std::string v6 = Version6();
  const std::string cut = v6.substr(0, v6.size() - 1);  // no end marker
  WriteBytes(File(1), cut);
  ASSERT_EQ(db_->Load(), ZAM_OK);
  const std::string got = Snapshot();
  EXPECT_NE(got.find("Old.Status=3:ok"), std::string::npos);
  EXPECT_EQ(got.find("Old.Token"), std::string::npos);  // pending at the end
  // Cut inside a record: not read.
  db_->RemoveAll();
  WriteBytes(File(1), v6.substr(0, v6.size() - 4));
  EXPECT_EQ(db_->Load(), ZAM_ERR_OPERATION_FAILED);
}

// The seeds of the data-file fuzz target: a file the library saved (version
// 8) and the fixtures of versions 6 and 7, each behind the byte that makes the
// target read a whole data file (0), and records behind the bytes that pick
// the record readers (1 list, 2 list 16-bit, 3 binding, 4 binding 16-bit).
// ZAM_WRITE_FIXTURES=1 writes them anew; every data-file seed must load, so
// that the fuzzer starts deep in the reader.
TEST_F(DbFilesTest, FuzzSeedsAreFilesTheLibraryReads) {
  const std::string corpus = zamtest::SourcePath("fuzz/corpus/dbfile_fuzz") + "/";
  if (std::getenv("ZAM_WRITE_FIXTURES") != nullptr) {
    FillFleet(*db_, 2, 3);
    ASSERT_EQ(db_->Save(), ZAM_OK);
    WriteBytes(corpus + "v8.dat", std::string(1, '\0') + ReadBytes(File(1)));
    WriteBytes(corpus + "v7.dat", std::string(1, '\0') + ReadBytes(Fixture("qxzam-v7.dat")));
    WriteBytes(corpus + "v6.dat", std::string(1, '\0') + ReadBytes(Fixture("qxzam-v6.dat")));
    RecordBytes list, list16, binding, binding16;
    list.u8(1).i32(7).none().integer(-7).boolean(1).text("abc").token("t k").bytes(std::string("\x00\x01", 2));
    list.real(1.5f).boolean(2);
    list16.u8(2).i32(3).wideText(u"w\u00E9").token("tok").integer(3);
    binding.u8(3).u32(0).nstr("Seed.Binding").i32(2).text("x").bytes("");
    binding16.u8(4).u32(0).wstr(u"Seed.Wide").i32(2).wideText(u"y").real(-0.25f);
    WriteBytes(corpus + "list.rec", list.str());
    WriteBytes(corpus + "list16.rec", list16.str());
    WriteBytes(corpus + "binding.rec", binding.str());
    WriteBytes(corpus + "binding16.rec", binding16.str());
  }
  for (const char* name : {"v6.dat", "v7.dat", "v8.dat"}) {
    SCOPED_TRACE(name);
    const std::string seed = ReadBytes(corpus + name);
    ASSERT_FALSE(seed.empty());
    ASSERT_EQ(seed[0], '\0');
    db_->RemoveAll();
    fs::remove(File(2));
    WriteBytes(File(1), seed.substr(1));
    EXPECT_EQ(db_->Load(), ZAM_OK);
    EXPECT_GT(db_->NumberOfDevices(), 0u);
  }
}

// --- the library's loader and its save on destroy --------------------------------

TEST(DbFilesLibraryTest, DestroySavesAndTheNextStartLoads) {
  const std::string dir = zamtest::ScratchDir("dbfiles-lib");
  std::string state;
  {
    zamtest::Library library(dir, /*save*/ 1, /*load*/ 1, /*wait*/ 1);
    ASSERT_EQ(library.State(), ZAM_OK);
    TestDb db;
    FillFleet(db, 3, 5);
    state = Snapshot();
  }
  ASSERT_TRUE(fs::exists(dir + "/qxzam1.dat"));
  {
    zamtest::Library library(dir, 0, 1, 1);
    ASSERT_EQ(library.State(), ZAM_OK);
    EXPECT_EQ(zam::db::LastLoadResult(), ZAM_OK);
    EXPECT_EQ(Snapshot(), state);
  }
  {  // Without the load flag nothing is read.
    zamtest::Library library(dir, 0, 0, 0);
    EXPECT_EQ(Snapshot(), "");
  }
}

}  // namespace

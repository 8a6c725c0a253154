// Saving and loading the database files: 10,000 devices with 30 stored
// bindings each (mixed value types: integers, texts, booleans, byte arrays,
// floats and three-value bindings, as a fleet would hold them; about 300,000
// bindings).
//
// BM_Save: CZAMDatabase::Save, the whole path: the walk and the records into
//   a temporary file, flushed to disk (fsync), the rotation of the three
//   generations and the renames, the directory flushed.
// BM_Load: the protected CZAMDatabase::Load into an empty table: the records
//   read back, every device added (with its address bindings), every binding
//   stored.
// BM_PlainWrite: the floor of a save: the same bytes (the file the save
//   wrote) written with one fwrite to a new file, flushed to disk (fsync),
//   closed. BM_PlainWriteNoSync: the same without the fsync.
// BM_PlainRead: the floor of a load: the same bytes read with one fread.
// BM_SqliteWrite / BM_SqliteLoad: the same work with SQLite as the store, in
//   one transaction each: the same walk of the table writes a table of
//   devices (address record, port) and one of bindings (device row, object
//   name, error, time, the values as the same value records in one blob),
//   with prepared inserts, committed (synced); the load reads the rows back
//   and builds the same table through AddDevice and AddBindingToDevice.
// BM_SqliteRead: the rows alone read into memory, without building the table.
//
// The program prints every figure as a ratio to the plain floors, and the
// memory of a load: the heap the loaded table holds, the peak resident size
// reached during the load above the resident size before it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "db/device_database.h"
#include "frame/globals.h"
#include "frame/hooks.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/object.h"
#include "zam/value.h"

#ifndef ZAM_SOURCE_DIR
#define ZAM_SOURCE_DIR "."
#endif

namespace {

constexpr int kDevices = 10000;
constexpr int kBindings = 30;

class BenchDb : public CZAMDatabase {
 public:
  using CZAMDatabase::AddBindingToDevice;
  using CZAMDatabase::Load;
};

UADDR Address(int i) {
  UADDR u;
  std::memset(&u, 0, sizeof(u));
  u.length = sizeof(UADDR);
  u.kinds = UADDR_KIND_IP;
  const uint8_t node[6] = {0x00, 0x80, 0x77, static_cast<uint8_t>(i >> 16),
                           static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
  std::memcpy(u.node, node, 6);
  u.ip[0] = 10;
  u.ip[2] = static_cast<uint8_t>(i >> 8);
  u.ip[3] = static_cast<uint8_t>(i);
  return u;
}

CZAMBinding FleetBinding(const CZAMObject& object, int device, int k) {
  CZAMBinding b(object);
  const std::string text = "value " + std::to_string(device) + "/" + std::to_string(k);
  switch (k % 6) {
    case 0: b.AddValue(CZAMValue(static_cast<long>(device * 100 + k))); break;
    case 1: b.AddValue(CZAMValue(text.c_str(), ZAM_TYPE_STRING)); break;
    case 2: b.AddValue(CZAMValue(device % 3 == 0)); break;
    case 3: {
      const unsigned char raw[6] = {0x00, 0x80, 0x77, static_cast<unsigned char>(device >> 8),
                                    static_cast<unsigned char>(device), static_cast<unsigned char>(k)};
      b.AddValue(CZAMValue(raw, 6));
      break;
    }
    case 4: b.AddValue(CZAMValue(static_cast<float>(device) / 7)); break;
    default:
      b.AddValue(CZAMValue(text.c_str(), ZAM_TYPE_STRING));
      b.AddValue(CZAMValue(k));
      b.AddValue(CZAMValue("ready idle", ZAM_TYPE_TOKEN_STRING));
  }
  return b;
}

struct Fleet {
  std::string dir;
  std::string file;   // the file a save writes
  std::string bytes;  // its bytes
  CZAM* library = nullptr;

  Fleet() {
    dir = "/tmp/zam-dbfile-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    file = dir + "/qxzam1.dat";
    library = new CZAM((std::string(ZAM_SOURCE_DIR) + "/models/").c_str(), dir.c_str(), "", 0, 0,
                       0);
    if (library->State() != ZAM_OK) std::abort();
    Fill();
  }
  void Fill() {
    BenchDb db;
    std::vector<CZAMObject> objects;
    for (int k = 0; k < kBindings; ++k) {
      objects.emplace_back(("Fleet.Object" + std::to_string(k)).c_str());
    }
    for (int i = 0; i < kDevices; ++i) {
      db.AddDevice(Address(i), 1);
      CZAMDevice device(Address(i), 1);
      for (int k = 0; k < kBindings; ++k) {
        CZAMBinding b = FleetBinding(objects[static_cast<size_t>(k)], i, k);
        db.AddBindingToDevice(b, device);
      }
    }
  }
  // Empties the table, and lets the allocator gather what was freed then: a
  // load at start-up finds a fresh heap, not the 300,000 freed bindings of
  // the run before (whose gathering the next allocation would pay for).
  void Empty() {
    BenchDb db;
    zam::hooks::EmptyDeviceTable();
    malloc_trim(0);
  }
};

Fleet& TheFleet() {
  static Fleet* fleet = new Fleet();
  return *fleet;
}

void BM_Save(benchmark::State& state) {
  Fleet& fleet = TheFleet();
  BenchDb db;
  for (auto _ : state) {
    if (db.Save() != ZAM_OK) state.SkipWithError("save failed");
  }
  std::ifstream in(fleet.file, std::ios::binary);
  fleet.bytes.assign(std::istreambuf_iterator<char>(in), {});
  state.counters["MB"] = static_cast<double>(fleet.bytes.size()) / 1e6;
}

void PlainWrite(benchmark::State& state, bool sync) {
  Fleet& fleet = TheFleet();
  const std::string path = fleet.dir + "/plain.dat";
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(fleet.bytes.data(), 1, fleet.bytes.size(), f);
    std::fflush(f);
    if (sync) fsync(fileno(f));
    std::fclose(f);
  }
}
void BM_PlainWrite(benchmark::State& state) { PlainWrite(state, true); }
void BM_PlainWriteNoSync(benchmark::State& state) { PlainWrite(state, false); }

void BM_PlainRead(benchmark::State& state) {
  Fleet& fleet = TheFleet();
  std::string buffer;
  for (auto _ : state) {
    FILE* f = std::fopen(fleet.file.c_str(), "rb");
    buffer.resize(fleet.bytes.size());
    size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
}

void BM_Load(benchmark::State& state) {
  Fleet& fleet = TheFleet();
  BenchDb db;
  for (auto _ : state) {
    state.PauseTiming();
    fleet.Empty();
    state.ResumeTiming();
    if (db.Load() != ZAM_OK) state.SkipWithError("load failed");
  }
}

// --- SQLite ----------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t Get32(const unsigned char*& p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  p += 4;
  return v;
}

// The values of a binding as the data file holds them: value records in the
// narrow form, one after the other.
std::string ValueBlob(const CZAMBindingStore& store) {
  std::string blob;
  for (int32_t i = 0; i < store.GetValueCount(); ++i) {
    const CZAMValue* v = store.GetValue(i);
    const ZAMValueType type = v->GetValueType();
    Put32(blob, static_cast<uint32_t>(type));
    switch (type) {
      case ZAM_TYPE_INTEGER: Put32(blob, static_cast<uint32_t>(v->GetInteger())); break;
      case ZAM_TYPE_BOOLEAN: Put32(blob, v->GetBoolean() ? 1 : 0); break;
      case ZAM_TYPE_STRING:
      case ZAM_TYPE_TOKEN_STRING: {
        CCString text;
        v->GetString(text);
        Put32(blob, static_cast<uint32_t>(text.str().size()));
        blob += text.str();
        break;
      }
      case ZAM_TYPE_BINARY: {
        unsigned char raw[256];
        int length = 0;
        v->GetBinary(raw, sizeof raw, length);
        Put32(blob, static_cast<uint32_t>(length));
        blob.append(reinterpret_cast<const char*>(raw), static_cast<size_t>(length));
        break;
      }
      case ZAM_TYPE_FLOAT: {
        const float f = v->GetFloat();
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(blob, bits);
        break;
      }
      default: break;
    }
  }
  return blob;
}

// The values of a blob added to a binding.
void AddValues(CZAMBinding& binding, const unsigned char* p, const unsigned char* end) {
  CZAMValue v;
  while (p + 4 <= end) {
    const uint32_t type = Get32(p);
    switch (type) {
      case ZAM_TYPE_INTEGER: v.SetInteger(static_cast<int32_t>(Get32(p))); break;
      case ZAM_TYPE_BOOLEAN: v.SetBoolean(Get32(p) == 1); break;
      case ZAM_TYPE_STRING:
      case ZAM_TYPE_TOKEN_STRING: {
        const uint32_t n = Get32(p);
        v.SetString(std::string(reinterpret_cast<const char*>(p), n).c_str(),
                    static_cast<ZAMValueType>(type));
        p += n;
        break;
      }
      case ZAM_TYPE_BINARY: {
        const uint32_t n = Get32(p);
        v.SetBinary(p, static_cast<int>(n));
        p += n;
        break;
      }
      case ZAM_TYPE_FLOAT: {
        const uint32_t bits = Get32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        v.SetFloat(f);
        break;
      }
      default: v.SetNone();
    }
    binding.AddValue(v);
  }
}

// The same walk as a save (the table under a shared hold, every device with
// its bindings, the names looked up once), into SQLite in one transaction:
// a table of devices (address record, port) and one of bindings (device row,
// object name, error, time flag and seconds, the value records as one blob).
// The commit syncs the file as a save does.
void BM_SqliteWrite(benchmark::State& state) {
  Fleet& fleet = TheFleet();
  const std::string path = fleet.dir + "/fleet.sqlite";
  CZAMDeviceDatabase* table = zam::db::SharedDeviceDatabase();
  for (auto _ : state) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db,
                       "CREATE TABLE devices(id INTEGER PRIMARY KEY, address BLOB, port INT);"
                       "CREATE TABLE bindings(device INT, object TEXT, error INT, flag INT,"
                       " seconds INT, vals BLOB);",
                       nullptr, nullptr, nullptr),
          db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *dev = nullptr, *bind = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO devices VALUES(?,?,?)", -1, &dev, nullptr), db);
    Check(sqlite3_prepare_v2(db, "INSERT INTO bindings VALUES(?,?,?,?,?,?)", -1, &bind, nullptr),
          db);
    std::map<uint32_t, std::string> names;
    std::string key, next;
    int row = 0;
    {
      CZAMTableShared lock(table->Lock());
      for (CZAMDeviceNode* node = table->Next(nullptr, &key); node != nullptr;
           node = table->Next(&key, &next), key.swap(next)) {
        CZAMTableShared store(node->bindings.Lock());
        if (node->bindings.Size() == 0) continue;
        UADDR a = node->identity.address;
        a.length = sizeof(UADDR);
        sqlite3_bind_int(dev, 1, ++row);
        sqlite3_bind_blob(dev, 2, &a, sizeof(UADDR), SQLITE_TRANSIENT);
        sqlite3_bind_int(dev, 3, node->identity.port);
        Check(sqlite3_step(dev), db);
        sqlite3_reset(dev);
        for (const auto& [id, entry] : node->bindings.Entries()) {
          std::string& name = names[id];
          if (name.empty()) {
            CZAMObject o;
            o.GetByObjectID(id);
            name = o.GetName();
          }
          const std::string blob = ValueBlob(entry->store);
          sqlite3_bind_int(bind, 1, row);
          sqlite3_bind_text(bind, 2, name.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_int(bind, 3, static_cast<int>(entry->store.GetError()));
          sqlite3_bind_int(bind, 4, entry->time.GetFlag());
          sqlite3_bind_int(bind, 5, entry->time.GetSeconds());
          sqlite3_bind_blob(bind, 6, blob.data(), static_cast<int>(blob.size()),
                            SQLITE_TRANSIENT);
          Check(sqlite3_step(bind), db);
          sqlite3_reset(bind);
        }
      }
    }
    sqlite3_finalize(dev);
    sqlite3_finalize(bind);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

// The rows read back into memory, and no more: what SQLite itself costs.
void BM_SqliteRead(benchmark::State& state) {
  Fleet& fleet = TheFleet();
  const std::string path = fleet.dir + "/fleet.sqlite";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    struct Row {
      std::string object, vals;
      int device, error, flag, seconds;
    };
    std::vector<Row> rows;
    sqlite3_stmt* q = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT device, object, error, flag, seconds, vals FROM bindings",
                             -1, &q, nullptr),
          db);
    while (sqlite3_step(q) == SQLITE_ROW) {
      Row r;
      r.device = sqlite3_column_int(q, 0);
      r.object = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
      r.error = sqlite3_column_int(q, 2);
      r.flag = sqlite3_column_int(q, 3);
      r.seconds = sqlite3_column_int(q, 4);
      r.vals.assign(static_cast<const char*>(sqlite3_column_blob(q, 5)),
                    static_cast<size_t>(sqlite3_column_bytes(q, 5)));
      rows.push_back(std::move(r));
    }
    sqlite3_finalize(q);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    benchmark::DoNotOptimize(rows.data());
  }
}

// The same work as a load, from SQLite: into an empty table, every device
// added (with its address bindings), every binding made from its row (the
// object found by name, once per name) and stored with its time.
void BM_SqliteLoad(benchmark::State& state) {
  Fleet& fleet = TheFleet();
  const std::string path = fleet.dir + "/fleet.sqlite";
  BenchDb table;
  for (auto _ : state) {
    state.PauseTiming();
    fleet.Empty();
    state.ResumeTiming();
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    std::vector<CZAMDevice> devices(1);  // by row id
    sqlite3_stmt* q = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT id, address, port FROM devices ORDER BY id", -1, &q,
                             nullptr),
          db);
    while (sqlite3_step(q) == SQLITE_ROW) {
      UADDR a;
      std::memcpy(&a, sqlite3_column_blob(q, 1), sizeof a);
      const int port = sqlite3_column_int(q, 2);
      if (table.AddDevice(a, port) != ZAM_OK) state.SkipWithError("device refused");
      devices.emplace_back(a, port);
    }
    sqlite3_finalize(q);
    Check(sqlite3_prepare_v2(db, "SELECT device, object, flag, seconds, vals FROM bindings", -1,
                             &q, nullptr),
          db);
    std::map<std::string, CZAMObject> objects;
    while (sqlite3_step(q) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
      auto found = objects.find(name);
      if (found == objects.end()) found = objects.emplace(name, CZAMObject(name.c_str())).first;
      CZAMBinding b(found->second);
      const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(q, 4));
      AddValues(b, blob, blob + sqlite3_column_bytes(q, 4));
      CZAMTime when;
      when.Set(static_cast<uint8_t>(sqlite3_column_int(q, 2)), sqlite3_column_int(q, 3));
      const size_t row = static_cast<size_t>(sqlite3_column_int(q, 0));
      if (table.AddBindingToDevice(b, devices[row], when) != ZAM_OK) {
        state.SkipWithError("binding refused");
      }
    }
    sqlite3_finalize(q);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
  }
  if (table.NumberOfDevices() != static_cast<unsigned long>(kDevices)) {
    state.SkipWithError("not every device loaded");
  }
}

// --- memory of a load ---------------------------------------------------------------

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

void ReportLoadMemory() {
  Fleet& fleet = TheFleet();
  BenchDb db;
  fleet.Empty();
  malloc_trim(0);
  const size_t heapBefore = mallinfo2().uordblks;
  const long rssBefore = StatusKb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
  if (db.Load() != ZAM_OK) std::abort();
  const long peak = StatusKb("VmHWM:");
  const size_t heapAfter = mallinfo2().uordblks;
  const long rssAfter = StatusKb("VmRSS:");
  std::printf("load memory: file %.1f MB; table on the heap %.1f MB; resident +%.1f MB after the "
              "load, peak +%.1f MB during it (peak / table: %.2f)\n",
              static_cast<double>(fleet.bytes.size()) / 1e6,
              static_cast<double>(heapAfter - heapBefore) / 1e6,
              static_cast<double>(rssAfter - rssBefore) / 1024,
              static_cast<double>(peak - rssBefore) / 1024,
              static_cast<double>(peak - rssBefore) * 1024 /
                  static_cast<double>(heapAfter - heapBefore));
}

}  // namespace

BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainWriteNoSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SqliteWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SqliteRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SqliteLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collector : benchmark::ConsoleReporter {
    std::map<std::string, double> ms, cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each ratio by the clock and by the processor time of this process: on a
  // shared machine the clock also counts the waits for the processor (the
  // syncs to disk count in the clock only).
  std::printf("%-20s / %-20s   clock    cpu\n", "", "");
  auto ratio = [&](const char* a, const char* b) {
    auto of = [&](std::map<std::string, double>& m, const char* name) {
      return m[std::string(name) + "/iterations:5/real_time"] +
             m[std::string(name) + "/iterations:3/real_time"];
    };
    const double y = of(reporter.ms, b), yc = of(reporter.cpu, b);
    if (y > 0 && yc > 0) {
      std::printf("%-20s / %-20s = %6.2f %6.2f\n", a, b, of(reporter.ms, a) / y,
                  of(reporter.cpu, a) / yc);
    }
  };
  ratio("BM_Save", "BM_PlainWrite");
  ratio("BM_Save", "BM_PlainWriteNoSync");
  ratio("BM_Load", "BM_PlainRead");
  ratio("BM_SqliteWrite", "BM_PlainWrite");
  ratio("BM_SqliteWrite", "BM_Save");
  ratio("BM_SqliteRead", "BM_PlainRead");
  ratio("BM_SqliteLoad", "BM_PlainRead");
  ratio("BM_SqliteLoad", "BM_Load");
  ReportLoadMemory();
  benchmark::Shutdown();
  std::filesystem::remove_all(TheFleet().dir);
  return 0;
}

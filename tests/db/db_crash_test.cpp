// The crash test of the database files: a child process saves a database in a
// loop and is killed with SIGKILL at a random moment; a fresh library then
// loads the files. Every load must give 0 or 28 and exactly one saved state,
// whole (every device and binding of that state, nothing of another), and
// never one older than the last save the child reported as done.
//
// Seeded and reproducible: ZAM_CRASH_SEED (default 20261213) seeds the kill
// moments, ZAM_CRASH_KILLS (default 200) sets the number of kills. The first
// round times one save; every round waits for one finished save and kills
// after a random delay of up to two saves, so kills land in the writing, the
// renames and the gaps between saves alike.
//
// The child is forked from the test process while its library holds the
// state loaded in the round before (no thread runs then), so it starts
// saving at once. Generation g has DeviceCount(g) devices, each with the
// binding "Crash.Gen" = g and kBindingsPerDevice bindings of mixed types; a
// file mixing two saves would show devices of two generations or the wrong
// number of them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/db_files.h"
#include "db/device_database.h"
#include "db/db_support.h"
#include "zam/binding_list.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBindingsPerDevice = 20;
constexpr int kMaxDevices = 160;

// How many devices generation g has.
int DeviceCount(uint32_t g) { return 100 + static_cast<int>(g % 7) * 10; }

// Binding k of a device.
CZAMBinding BindingOf(int device, int k) {
  CZAMBinding b{CZAMObject(("Crash.B" + std::to_string(k)).c_str())};
  const uint32_t g = static_cast<uint32_t>(device * 7 + k);
  const std::string text = "k" + std::to_string(k) + "d" + std::to_string(device);
  switch (k % 4) {
    case 0: b.AddValue(CZAMValue(static_cast<long>(g * 31 + device))); break;
    case 1: b.AddValue(CZAMValue(text.c_str(), ZAM_TYPE_STRING)); break;
    case 2: {
      const unsigned char raw[4] = {static_cast<unsigned char>(g), static_cast<unsigned char>(g >> 8),
                                    static_cast<unsigned char>(device), 7};
      b.AddValue(CZAMValue(raw, 4));
      b.AddValue(CZAMValue(static_cast<float>(g) / 4));
      break;
    }
    default:
      b.AddValue(CZAMValue((g + device) % 2 == 0));
      b.AddValue(CZAMValue(text.c_str(), ZAM_TYPE_TOKEN_STRING));
      b.AddValue(CZAMValue(k));
  }
  return b;
}

// Makes the table hold generation g: devices beyond its count go, new ones
// get their bindings, every device its "Crash.Gen". False on any failure.
bool StoreGeneration(zamtest::TestDb& db, uint32_t g) {
  const int n = DeviceCount(g);
  for (int i = 1; i <= kMaxDevices; ++i) {
    const UADDR a = zamtest::MakeAddress(static_cast<uint32_t>(i));
    if (i > n) {
      db.RemoveDevice(CZAMDevice(a, 1));
      continue;
    }
    ZAMResult added = db.AddDevice(a, 1);
    if (added != ZAM_OK && added != ZAM_DEVICE_EXISTS) return false;
    CZAMDevice device(a, 1);
    CZAMBinding gen{CZAMObject("Crash.Gen"), CZAMValue(static_cast<long>(g))};
    if (db.AddBindingToDevice(gen, device) != ZAM_OK) return false;
    if (added == ZAM_DEVICE_EXISTS) continue;
    for (int k = 0; k < kBindingsPerDevice; ++k) {
      CZAMBinding b = BindingOf(i, k);
      if (db.AddBindingToDevice(b, device) != ZAM_OK) return false;
    }
  }
  return true;
}

// One binding as Describe writes it.
std::string BindingText(const CZAMBinding& b) {
  std::string out = std::string(b.GetObjectName()) + "=";
  CZAMValueListIterator values(b);
  CZAMValue v;
  while (values.nextValueElement(v)) out += zamtest::ValueText(v) + ",";
  return out + ";";
}

// What Describe gives for generation g, made without the database. The text
// depends on g through the device count and the value of "Crash.Gen": one
// text per device count is made, with a mark where the generation goes.
std::string Expected(uint32_t g) {
  static std::map<int, std::string> forms;
  static const std::string kMark = "@GEN@";
  std::string& form = forms[DeviceCount(g)];
  if (form.empty()) {
    std::vector<std::pair<std::string, std::string>> devices;  // by device key
    for (int i = 1; i <= DeviceCount(g); ++i) {
      const UADDR a = zamtest::MakeAddress(static_cast<uint32_t>(i));
      char mac[13];
      std::snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", a.node[0], a.node[1], a.node[2],
                    a.node[3], a.node[4], a.node[5]);
      std::vector<CZAMBinding> bindings;
      bindings.emplace_back(CZAMObject("Crash.Gen"), CZAMValue(kMark.c_str(), ZAM_TYPE_STRING));
      for (int k = 0; k < kBindingsPerDevice; ++k) bindings.push_back(BindingOf(i, k));
      // Bindings come in object-id order.
      std::sort(bindings.begin(), bindings.end(), [](const CZAMBinding& x, const CZAMBinding& y) {
        return x.GetKey() < y.GetKey();
      });
      std::string text;
      for (const CZAMBinding& b : bindings) text += BindingText(b);
      devices.emplace_back(std::string(mac), text);
    }
    std::sort(devices.begin(), devices.end());
    for (const auto& [key, text] : devices) form += key + ":" + text + "\n";
  }
  // The mark stands where "3:@GEN@" is; the stored value is the integer g.
  std::string out;
  const std::string mark = "3:" + kMark, value = "1:" + std::to_string(g);
  size_t from = 0;
  for (size_t at; (at = form.find(mark, from)) != std::string::npos; from = at + mark.size()) {
    out.append(form, from, at - from);
    out += value;
  }
  out.append(form, from, std::string::npos);
  return out;
}

// The test objects of the whole table as text, in key order, read straight
// from the tables (the test process is the only user of the table now).
std::string Describe() {
  std::string out;
  CZAMDeviceDatabase* table = zam::db::SharedDeviceDatabase();
  std::map<uint32_t, std::string> names;
  std::string key, next;
  CZAMTableExclusive lock(table->Lock());
  for (CZAMDeviceNode* node = table->Next(nullptr, &key); node != nullptr;
       node = table->Next(&key, &next), key.swap(next)) {
    std::string text;
    for (const auto& [id, entry] : node->bindings.Entries()) {
      std::string& name = names[id];
      if (name.empty()) {
        CZAMObject object;
        object.GetByObjectID(id);
        name = object.GetName();
      }
      if (name.rfind("Crash.", 0) != 0) continue;
      text += name + "=";
      for (int32_t v = 0; v < entry->store.GetValueCount(); ++v) {
        text += zamtest::ValueText(*entry->store.GetValue(v)) + ",";
      }
      text += ";";
    }
    if (!text.empty()) out += key.substr(0, key.find(':')) + ":" + text + "\n";
  }
  return out;
}

// The child: saves generations first, first+1, ... and writes one byte to
// the pipe after each finished save. Never returns.
[[noreturn]] void SaveForever(uint32_t first, int ackFd) {
  zamtest::TestDb db;
  for (uint32_t g = first;; ++g) {
    if (!StoreGeneration(db, g)) _exit(4);
    if (db.Save() != ZAM_OK) _exit(5);
    const char ack = 1;
    if (write(ackFd, &ack, 1) != 1) _exit(6);
  }
}

// Reads one acknowledgement, waiting at most timeout; false on none.
bool WaitAck(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
  char c;
  return read(fd, &c, 1) == 1;
}

// ThreadSanitizer keeps a thread of its own once the first thread has
// started; it holds none of our locks.
#if defined(__SANITIZE_THREAD__)
constexpr int kOwnThreads = 2;
#else
constexpr int kOwnThreads = 1;
#endif

// Waits until this process runs on one thread: the loader of the library
// may still be on its way out when the start-up wait returns, and a fork
// beside a running thread could copy a lock it holds.
bool WaitForOneThread() {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until) {
    int threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
      ++threads;
    }
    if (threads <= kOwnThreads) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

uint32_t EnvOr(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

TEST(DbCrashTest, KilledSavesLeaveOneWholeGeneration) {
  const uint32_t seed = EnvOr("ZAM_CRASH_SEED", 20261213);
  const uint32_t kills = EnvOr("ZAM_CRASH_KILLS", 200);
  std::mt19937 random(seed);
  const std::string dir = zamtest::ScratchDir("dbcrash");
  const auto deadline = Clock::now() + std::chrono::minutes(8);
  int fromNewest = 0, fromBackup = 0;
  long long saveMicros = 0;

  auto library = std::make_unique<zamtest::Library>(dir, 0, 0, 0);
  ASSERT_EQ(library->State(), ZAM_OK);
  {
    zamtest::TestDb db;
    ASSERT_TRUE(StoreGeneration(db, 0));
  }
  for (uint32_t round = 1; round <= kills; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    ASSERT_LT(Clock::now(), deadline) << "the crash test ran out of time";
    ASSERT_TRUE(WaitForOneThread());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const uint32_t first = round * 1000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      SaveForever(first, fds[1]);
    }
    close(fds[1]);
    ASSERT_TRUE(WaitAck(fds[0], std::chrono::seconds(60)));
    uint32_t acked = first;
    if (saveMicros == 0) {  // the first round times one save
      const auto start = Clock::now();
      ASSERT_TRUE(WaitAck(fds[0], std::chrono::seconds(60)));
      saveMicros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                       .count();
      ++acked;
    }
    std::uniform_int_distribution<long long> delay(0, 2 * saveMicros);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself: " << status;
    while (WaitAck(fds[0], std::chrono::milliseconds(0))) ++acked;
    close(fds[0]);

    // A fresh library loads what the files hold. (The table is emptied
    // first, so that the shut-down has nothing to wait for.)
    {
      zamtest::TestDb db;
      db.RemoveAll();
    }
    library.reset();
    library = std::make_unique<zamtest::Library>(dir, 0, 1, 1);
    ASSERT_EQ(library->State(), ZAM_OK);
    const ZAMResult loaded = zam::db::LastLoadResult();
    ASSERT_TRUE(loaded == ZAM_OK || loaded == ZAM_LOADED_FROM_BACKUP) << loaded;
    (loaded == ZAM_OK ? fromNewest : fromBackup)++;
    zamtest::TestDb db;
    CZAMBinding gen{CZAMObject("Crash.Gen")};
    ASSERT_EQ(db.GetBindingFromDevice(gen, CZAMDevice(zamtest::MakeAddress(1), 1), -1), ZAM_OK);
    CZAMValue value;
    ASSERT_EQ(gen.GetFirstValue(value), ZAM_OK);
    const uint32_t g = static_cast<uint32_t>(value.GetInteger());
    // The last reported save, or the one under way when the kill came.
    ASSERT_TRUE(g == acked || g == acked + 1) << "generation " << g << ", reported " << acked;
    // Exactly that generation, whole.
    const std::string got = Describe(), want = Expected(g);
    if (got != want) {
      size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
      FAIL() << "generation " << g << " differs at byte " << at << ": loaded \""
             << got.substr(at, 60) << "\", saved \"" << want.substr(at, 60) << "\"";
    }
  }
  {
    zamtest::TestDb db;
    db.RemoveAll();
  }
  std::printf("crash test: %u kills (seed %u), %d loads of the newest file, %d of the one "
              "before; one save took %lld us\n",
              kills, seed, fromNewest, fromBackup, saveMicros);
}

}  // namespace

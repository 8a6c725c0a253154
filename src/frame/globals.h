// Process-wide state of the library, shared by every subsystem.
//
// The flags are atomics so that constructors (values, bindings, devices) can
// read them on every construction without a lock. The tables and semaphores
// exist from the first successful CZAM::Create to the last CZAM::Destroy; the
// data directory and the SNMP settings exist for the whole life of the
// process. Create and Destroy run on one thread at a time; everything else
// here may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/platform/os/sync.h"
#include "zam/ccstring.h"
#include "zam/result.h"

namespace zam::frame {

// --- flags ------------------------------------------------------------------

// Set by the last Destroy while it waits for live objects; objects built
// meanwhile are invalid with ZAM_ERR_SHUTTING_DOWN.
extern std::atomic<bool> g_shuttingDown;
// Set when a Create finished with 0; cleared by the last Destroy.
extern std::atomic<bool> g_initialized;

inline bool ShuttingDown() { return g_shuttingDown.load(std::memory_order_acquire); }
inline bool Initialized() { return g_initialized.load(std::memory_order_acquire); }

// Number of CZAM handles attached (never below 0). Changed only by Create and
// Destroy.
extern std::atomic<int32_t> g_libraryRefCount;
inline int32_t LibraryRefCount() { return g_libraryRefCount.load(std::memory_order_acquire); }

// --- instance count ---------------------------------------------------------

// Number of live CZAMCounter instances, as the last Destroy sees it: between 0
// and 0xFFFFFFF0. A count taken while other threads build and destroy objects
// never misses an object that was alive for the whole call; it may include
// objects built during the call.
uint32_t InstanceCount();

// --- start-up load and saves ------------------------------------------------

// Raised once when the start-up load is over (count 0 when created). Null
// while the library is not created.
CJThreadSem* LoadedSemaphore();
// Serialises database saves (count 1 when created). Null while the library is
// not created.
CJThreadSem* SaveSemaphore();

// Waits until the start-up load is over. timeoutMs is in milliseconds; a
// negative value or 0xFFFFFFFF waits without limit. Returns 1 when the load
// is over (the semaphore is raised again at once, so every later waiter
// passes too), 0 when the time ran out. Without a LoadedSemaphore (library not
// created) it sleeps for a limited timeout and returns 0; an unlimited wait
// returns 0 at once instead of sleeping for ever.
int WaitOnLoad(long timeoutMs);

// --- configuration ----------------------------------------------------------

// Demonstration flags read from "demo.zam" in the data directory.
enum : uint32_t {
  kDemoCreate = 1,      // "create"
  kDemoRun = 2,         // "run"
  kDemoSaveTextDB = 4,  // "SaveTextDB"
};
uint32_t DemoFlags();
// Replaces the demonstration flags (the flags are kept across Destroy; tests
// reset them with this).
void SetDemoFlags(uint32_t flags);

// Directory of the database files and of "demo.zam", written with "\\" and
// always ending in "\\" once a Create has set it (empty before the first
// Create). Changed only by Create.
const CCString& DataDirectory();
// The data-directory argument of Create in its stored form: "/" becomes "\\"
// and a trailing "\\" is added when missing (an empty text gives "\\").
CCString NormalizeDataDirectory(const char* argument);

// The model-file root, written with "\\" and ending in "\\"; every model-file
// path is relative to it. Empty while the library is not created.
const CCString& ModelRoot();

// SNMP session settings (CZAM::SetSNMPInfo): two time-outs and two retry
// counts, defaults 100, 1000, 2, 2, in the units of the SNMP client. The
// second time-out and the second retry count also bound the request/answer
// exchanges with print-server cards.
struct SnmpSettings {
  int timeout1;
  int timeout2;
  int retries1;
  int retries2;
};
SnmpSettings GetSnmpSettings();
void SetSnmpSettings(const SnmpSettings& settings);

// Walks by get-bulk (CZAM::SetSNMPBulk, ZAM_SNMP_BULK): the max-repetitions
// of a walk's requests, 0 for walks by get-next (the default).
inline constexpr int kMaxSnmpBulk = 1000;
int GetSnmpBulk();
void SetSnmpBulk(int maxRepetitions);
// Reads ZAM_SNMP_BULK when it is set: a number 0..kMaxSnmpBulk; anything
// else leaves the setting as it is.
void ReadSnmpBulkFromEnvironment();

// --- lifecycle internals ----------------------------------------------------

// The data directory for Create to set; nobody else writes it.
CCString& DataDirectoryForWrite();

// The teardown of the last Destroy after the reference count reached 0: clear
// Initialized, join the loader, set ShuttingDown, wait for the live objects,
// delete the tables and stop the platform layers. Returns 0, or
// ZAM_ERR_OPERATION_FAILED when objects stayed alive through the whole wait
// (ShuttingDown then stays set and nothing is deleted); calling it again once
// they are gone finishes the teardown.
ZAMResult TearDownGlobalState();

// Test hook: replaces the 1000 ms sleep between two counts of the shut-down
// wait (fn receives the interval in ms). Null restores xSleep.
using ShutdownSleepFn = void (*)(unsigned long ms);
void SetShutdownSleepForTests(ShutdownSleepFn fn);

// Test hook: runs on the LoaderThread after the database load and before
// LoadedSemaphore is raised. Null removes it.
using LoaderStepFn = void (*)();
void SetLoaderStepForTests(LoaderStepFn fn);

}  // namespace zam::frame

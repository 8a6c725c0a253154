// The library handle: start-up, attachment, shut-down, the loader thread, and
// the state that lives from the first Create to the last Destroy (the model
// tree, the two semaphores, the loader's thread handle). The tables of the
// other subsystems are made and deleted through frame/hooks.h.
//
// Create and Destroy run on one thread at a time (the callers' promise); the
// loader thread runs beside them and is joined by the last Destroy before
// anything is deleted.
#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "frame/globals.h"
#include "frame/hooks.h"
#include "frame/platform/os/dfile.h"
#include "frame/platform/common/profile.h"
#include "frame/platform/os/sync.h"
#include "frame/plugins.h"
#include "zam/library.h"

namespace zam::frame {
namespace {

// Holds a process-wide object from Create to the last Destroy. Readers on
// other threads load the pointer atomically. A process that ends without the
// last Destroy keeps the objects (a loader may still be running), so there is
// no destructor.
template <class T>
class GlobalOwner {
 public:
  T* Get() const { return p_.load(std::memory_order_acquire); }
  void Reset(std::unique_ptr<T> p) {
    std::unique_ptr<T> old(p_.exchange(p.release(), std::memory_order_acq_rel));
  }
  std::unique_ptr<T> Release() {
    return std::unique_ptr<T>(p_.exchange(nullptr, std::memory_order_acq_rel));
  }

 private:
  std::atomic<T*> p_{nullptr};
};

template <class T, class... Args>
std::unique_ptr<T> TryMake(Args&&... args) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// The model-file root in two forms. Only modelRoot is read: "/" turned into
// "\\" and a trailing "\\" added, also for an empty argument.
struct CZAMModelTree {
  explicit CZAMModelTree(const char* argument) : root(argument), modelRoot(argument) {
    if (!root.IsEmpty()) {
      root.Replace('/', '\\');
      if (root.GetAt(root.GetLength() - 1) != '\\') root += '\\';
    }
    modelRoot.Replace('/', '\\');
    if (modelRoot.IsEmpty() || modelRoot.GetAt(modelRoot.GetLength() - 1) != '\\') {
      modelRoot += '\\';
    }
  }
  CCString root;
  CCString modelRoot;
};

GlobalOwner<CZAMModelTree> g_modelTree;
GlobalOwner<CJThreadSem> g_loadedSemaphore;
GlobalOwner<CJThreadSem> g_saveSemaphore;
// Only touched by Create and Destroy.
JThreadHandle g_loaderThread;

std::atomic<ShutdownSleepFn> g_shutdownSleep{nullptr};
std::atomic<LoaderStepFn> g_loaderStep{nullptr};

// The shut-down wait: one count per second, 32 seconds at most.
constexpr unsigned long kShutdownPollMs = 1000;
constexpr int kShutdownMaxSleeps = 32;

void ShutdownSleep(unsigned long ms) {
  if (ShutdownSleepFn fn = g_shutdownSleep.load(std::memory_order_acquire)) {
    fn(ms);
  } else {
    xSleep(ms);
  }
}

void RaiseLoaded() {
  if (CJThreadSem* sem = g_loadedSemaphore.Get()) sem->Up();
}

// The cache policies of the objects are read under the object-id table's
// lock.
void ScanObjectCacheInfoLocked() {
  hooks::LockObjectIdTable();
  hooks::ScanObjectCacheInfo();
  hooks::UnlockObjectIdTable();
}

// The background start-up load. LoadedSemaphore is raised while the database
// lock is still held: a waiter that wakes up and touches the database blocks
// until the loader has let go of it.
unsigned long LoaderThread() {
  hooks::LockDatabase();
  ScanObjectCacheInfoLocked();
  hooks::LoadDatabase();
  if (LoaderStepFn step = g_loaderStep.load(std::memory_order_acquire)) step();
  RaiseLoaded();
  hooks::UnlockDatabase();
  return 0;
}

// Adds the flags of "demo.zam" in the data directory, when the file exists:
// each key of its section "demo" with a non-zero value sets its flag. Flags
// already set stay set.
void ReadDemoFlags() {
  const CCString file = DataDirectory() + "demo.zam";
  if (!DFile::Exist(file)) return;
  uint32_t flags = DemoFlags();
  if (xGetPrivateProfileInt("demo", "create", 0, file) != 0) flags |= kDemoCreate;
  if (xGetPrivateProfileInt("demo", "run", 0, file) != 0) flags |= kDemoRun;
  if (xGetPrivateProfileInt("demo", "SaveTextDB", 0, file) != 0) flags |= kDemoSaveTextDB;
  SetDemoFlags(flags);
}

}  // namespace

CJThreadSem* LoadedSemaphore() { return g_loadedSemaphore.Get(); }
CJThreadSem* SaveSemaphore() { return g_saveSemaphore.Get(); }

const CCString& ModelRoot() {
  static const CCString kNone;
  const CZAMModelTree* tree = g_modelTree.Get();
  return tree != nullptr ? tree->modelRoot : kNone;
}

int WaitOnLoad(long timeoutMs) {
  const bool unlimited = timeoutMs < 0 || timeoutMs == 0xFFFFFFFFL;
  CJThreadSem* sem = g_loadedSemaphore.Get();
  if (sem == nullptr) {
    if (!unlimited && timeoutMs > 0) xSleep(static_cast<unsigned long>(timeoutMs));
    return 0;
  }
  if (sem->Down(unlimited ? -1 : timeoutMs) == 0) return 0;
  sem->Up();  // every other waiter, now and later, passes too
  return 1;
}

void SetShutdownSleepForTests(ShutdownSleepFn fn) {
  g_shutdownSleep.store(fn, std::memory_order_release);
}
void SetLoaderStepForTests(LoaderStepFn fn) { g_loaderStep.store(fn, std::memory_order_release); }

ZAMResult TearDownGlobalState() {
  g_initialized.store(false, std::memory_order_release);
  // Whichever handle is the last one, a running loader is joined before
  // anything it uses is deleted.
  JThreadJoin(g_loaderThread);
  // Plug-ins go first, while everything their shutdown functions may use
  // still exists; their functions fail from now on.
  StopConfiguredPlugins();
  g_shuttingDown.store(true, std::memory_order_release);

  // The database's own devices and bindings are counted objects too: the
  // device table is emptied before the first count and between two counts,
  // so that only objects held elsewhere make the shut-down wait.
  hooks::EmptyDeviceTable();
  int sleeps = 0;
  while (InstanceCount() > 0) {
    ShutdownSleep(kShutdownPollMs);
    if (++sleeps == kShutdownMaxSleeps) return ZAM_ERR_OPERATION_FAILED;
    hooks::EmptyDeviceTable();
  }

  hooks::DestroyDeviceTable();
  hooks::SNMP_cleanup();
  hooks::PTS_cleanup();
  hooks::Qxcommon_cleanup();
  hooks::DestroyAccessFunctionTable();
  g_modelTree.Release();
  hooks::DestroyObjectTables();
  g_loadedSemaphore.Release();
  g_saveSemaphore.Release();
  g_shuttingDown.store(false, std::memory_order_release);
  return ZAM_OK;
}

}  // namespace zam::frame

namespace frame = zam::frame;
namespace hooks = zam::hooks;

CZAM::CZAM(const char* modelRoot, const char* dataDirectory, const char* unused,
           int saveOnDestroy, int loadDatabase, int waitForLoad)
    : result_(ZAM_OK), loadDatabase_(loadDatabase), saveOnDestroy_(saveOnDestroy) {
  result_ = Create(modelRoot, dataDirectory, unused);
  if (result_ == ZAM_OK && waitForLoad == 1) frame::WaitOnLoad(-1);
}

CZAM::CZAM() : result_(ZAM_ERR_NOT_CREATED), loadDatabase_(0), saveOnDestroy_(0) {
  if (frame::Initialized()) {
    result_ = ZAM_OK;
    frame::g_libraryRefCount.fetch_add(1, std::memory_order_acq_rel);
  }
}

// A handle that found no library (62) or was refused during a teardown (61)
// holds no reference, so it has nothing to release.
CZAM::~CZAM() {
  if (result_ != ZAM_ERR_NOT_CREATED && result_ != ZAM_ERR_SHUTTING_DOWN) Destroy();
}

ZAMResult CZAM::State() { return result_; }

ZAMResult CZAM::Create(const char* modelRoot, const char* dataDirectory, const char*) {
  if (frame::ShuttingDown()) {
    result_ = ZAM_ERR_SHUTTING_DOWN;
    return result_;
  }
  // A later step may overwrite an earlier error; the platform start-up runs
  // to its end whatever failed before.
  ZAMResult err = ZAM_OK;
  // Set when this handle found the library up already: it attaches and
  // changes nothing the running library uses.
  bool alreadyUp = false;

  if (hooks::Qxcommon_startup() != 1) err = ZAM_ERR_PLATFORM_STARTUP;
  if (frame::g_loadedSemaphore.Get() == nullptr) {
    if (auto sem = frame::TryMake<CJThreadSem>(0)) {
      frame::g_loadedSemaphore.Reset(std::move(sem));
    } else {
      err = ZAM_ERR_NO_SYNC_OBJECT;
    }
  }
  if (frame::g_saveSemaphore.Get() == nullptr) {
    if (auto sem = frame::TryMake<CJThreadSem>(1)) {
      frame::g_saveSemaphore.Reset(std::move(sem));
    } else {
      err = ZAM_ERR_NO_SYNC_OBJECT;
    }
  }
  if (hooks::PTS_startup() != 0) err = ZAM_ERR_PLATFORM_STARTUP;
  (void)hooks::SNMP_startup();

  if (frame::g_modelTree.Get() != nullptr) {
    err = ZAM_ERR_ALREADY_CREATED;
    alreadyUp = true;
  } else if (auto tree = frame::TryMake<frame::CZAMModelTree>(modelRoot)) {
    frame::g_modelTree.Reset(std::move(tree));
  } else {
    err = ZAM_ERR_NO_MEMORY;
  }
  if (frame::g_modelTree.Get() != nullptr && !hooks::ModelFileExists("generic\\generic.zam")) {
    err = ZAM_ERR_MODEL_FILE;
  }

  if (err == ZAM_OK) {
    err = hooks::CreateAccessFunctionTable();
    if (err == ZAM_ERR_ALREADY_CREATED) alreadyUp = true;
  }
  if (err == ZAM_OK) hooks::RegisterBuiltinAccessFunctions();

  bool deviceTableFailed = false;
  if (err == ZAM_OK) {
    err = hooks::CreateDeviceTable();
    if (err == ZAM_ERR_ALREADY_CREATED) alreadyUp = true;
    deviceTableFailed = err == ZAM_ERR_NO_MEMORY;
  }
  if (!deviceTableFailed) {
    // The running library's data directory stays: its loader and its saves
    // read it from other threads.
    if (!alreadyUp) frame::DataDirectoryForWrite() = frame::NormalizeDataDirectory(dataDirectory);
    if (!alreadyUp) frame::ReadSnmpBulkFromEnvironment();
    if (hooks::CreateObjectTables() != ZAM_OK) err = ZAM_ERR_NO_MEMORY;
    frame::ReadDemoFlags();
  }

  // Plug-ins only when a plug-in root is configured (frame/plugins.h).
  if (err == ZAM_OK) frame::StartConfiguredPlugins();

  if (err == ZAM_OK) {
    if (loadDatabase_) {
      JThreadJoin(frame::g_loaderThread);  // none is left over; never drop a running one
      frame::g_loaderThread = JThreadCreate(&frame::LoaderThread);
      if (!frame::g_loaderThread) frame::RaiseLoaded();  // no waiter may block for ever
    } else {
      frame::ScanObjectCacheInfoLocked();
      frame::RaiseLoaded();
    }
  }

  frame::g_libraryRefCount.fetch_add(1, std::memory_order_acq_rel);
  if (err == ZAM_OK) frame::g_initialized.store(true, std::memory_order_release);
  return err;
}

ZAMResult CZAM::Destroy() {
  if (saveOnDestroy_) hooks::SaveDatabase();
  const int32_t left = frame::g_libraryRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) {
    if (left < 0) frame::g_libraryRefCount.store(0, std::memory_order_release);
    return ZAM_OK;
  }
  return frame::TearDownGlobalState();
}

ZAMResult CZAM::PurgeCachedZAMFiles() {
  hooks::PurgeModelFileCaches();
  // The object tables exist only while the library is up.
  if (frame::Initialized()) frame::ScanObjectCacheInfoLocked();
  return ZAM_OK;
}

ZAMResult CZAM::SetSNMPInfo(int timeout1, int timeout2, int retries1, int retries2) {
  frame::SetSnmpSettings(frame::SnmpSettings{timeout1, timeout2, retries1, retries2});
  return ZAM_OK;
}

ZAMResult CZAM::SetSNMPBulk(int maxRepetitions) {
  if (maxRepetitions < 0 || maxRepetitions > frame::kMaxSnmpBulk) return ZAM_ERR_BAD_VALUE;
  frame::SetSnmpBulk(maxRepetitions);
  return ZAM_OK;
}

int CZAM::GetSNMPBulk() { return frame::GetSnmpBulk(); }

extern "C" int ZAM_LockArp() { return hooks::PTS_LockArp(); }
extern "C" int ZAM_UnlockArp() { return hooks::PTS_UnlockArp(); }

void ZAMFormatDeviceFile(CCString& name) {
  CCString text(name);
  text.Trim();

  // "Model (Variant) rest" keeps the text before "(" followed directly by the
  // trimmed inner text; what follows ")" is dropped. Without ")" the inner
  // text runs to the end; a ")" before the "(" leaves it empty.
  const int open = text.Find('(');
  if (open >= 0) {
    const int close = text.Find(')');
    CCString inner;
    if (close < 0) {
      inner = text.Mid(open + 1);
    } else if (close > open) {
      inner = text.Mid(open + 1, close - open - 1);
    }
    inner.Trim();
    text = text.Left(open) + inner;
  }

  for (const char ch : {' ', '/', '\\', '.', ',', '-'}) text.Replace(ch, '_');
  text.MakeLower();

  constexpr int kMaxName = 259;
  const CCString cut = text.Left(kMaxName);
  CCString result;
  for (int i = 0; i < cut.GetLength(); ++i) {
    const char ch = cut.GetAt(i);
    if (ch == '_' && i > 0 && cut.GetAt(i - 1) == '_') continue;
    result += ch;
  }
  name = result;
}

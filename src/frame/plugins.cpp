// The plug-in manager (see plugins.h).
#include "frame/plugins.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/globals.h"
#include "frame/hooks.h"
#include "frame/platform/os/findfile.h"
#include "frame/platform/os/module.h"
#include "frame/platform/common/profile.h"
#include "frame/platform/common/util.h"
#include "frame/plugin_gate.h"

namespace zam::frame {
namespace {

// A plug-in library's start-up function.
extern "C" {
// The start-up function receives the plug-in's own record and that record's size; StartOne treats
// any non-zero result as a refused start.
typedef unsigned long (*StartupFn)(CZAMLibRegEntry* record, unsigned long size);
}

// A registration made during a start-up function and held back by DeferPluginRegistration until
// StartOne accepts the start. If the start is refused, it is dropped with the StartInProgress that
// holds it.
struct PendingFunction {
  std::string fullName;
  ZAMAccessFunction fn;
};

// One record of the table with what the manager keeps beside it.
struct PluginRecord {
  CZAMLibRegEntry record;
  std::string failure;  // why the last start failed; empty after a good start
};

// The manager's state, made by InitPlugins and deleted by CleanupPlugins.
struct PluginManager {
  // Joined in front of each listed directory by DiscoverPlugins; empty when InitPlugins got null.
  std::string root;
  // Kept in the order added, duplicates included; a directory listed twice is searched twice, and
  // try_emplace keeps the first record.
  std::vector<std::string> directories;
  // Keyed by the lower-cased plug-in name; the first record of a name stays.
  std::map<std::string, std::unique_ptr<PluginRecord>> table;
  // One gate per plug-in name, kept across stop and restart (the registry's
  // entries hold the same gates and outlive the manager).
  std::map<std::string, std::shared_ptr<PluginGate>> gates;
};

// Recursive because CleanupPlugins calls StopAllPlugins and DiscoverPlugins calls RegisterPlugin
// while already holding it.
std::recursive_mutex g_pluginLock;  // held around every manager operation
// Null until InitPlugins and again after CleanupPlugins; every operation checks it under the lock.
std::unique_ptr<PluginManager> g_manager;

// The start in progress on this thread: the plug-in's name and what its
// start-up function registered so far.
struct StartInProgress {
  // Points at StartOne's local copy of the name, so it is valid only while the start-up function
  // runs.
  const std::string* name;
  std::vector<PendingFunction> functions;
};
// Thread-local so that only AddAccessFunction calls made on the starting thread are deferred;
// StartOne sets it just around the start-up call.
thread_local StartInProgress* t_start = nullptr;

// Changes only ASCII 'A'..'Z', so "NET" gives "net" and other bytes pass unchanged; null gives an
// empty string.
std::string Lower(const char* text) {
  std::string s(text ? text : "");
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::string(xPlatformPath(path.c_str()).c_str()), ec);
}

// ("/opt/zam", "net") and ("/opt/zam/", "net") both give "/opt/zam/net"; an empty dir gives the
// name alone.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

// The plug-in name of a directory path: its last component, slashes turned
// the platform's way.
std::string PluginNameOf(const char* directory) {
  // Trailing slashes are removed before the last component is taken, so "plugins/Net/" yields
  // "net" rather than an empty name.
  char buffer[260];
  StrNCpyIntoBuf(buffer, directory, sizeof buffer);
  std::string path(buffer);
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  const size_t cut = path.find_last_of("\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  TranslateDirectorySlashes(text.data());
  return Lower(text.data());
}

// operator[] inserts an empty pointer the first time a name is seen. A name gets one gate, which
// is reused on every restart, so registry entries made by an earlier start see it reopen.
std::shared_ptr<PluginGate> GateOf(PluginManager& manager, const std::string& name) {
  std::shared_ptr<PluginGate>& gate = manager.gates[name];
  if (!gate) gate = std::make_shared<PluginGate>();
  return gate;
}

// Loads and starts one record. The functions it registers enter the
// registry only when the start is accepted.
unsigned long StartOne(PluginManager& manager, PluginRecord& entry, bool& called) {
  // called becomes true only just before the start-up function runs; load failures and a missing
  // symbol leave it false, so StartPlugins ignores their 0.
  CZAMLibRegEntry& record = entry.record;
  // A local copy, because t_start points at it for the length of the start.
  const std::string name = record.GetPluginName().str();
  record.SetStatus(CZAMLibRegEntry::PLUGIN_STARTING);
  // Cleared so that a listing after a good restart shows no stale reason.
  entry.failure.clear();
  void* handle = xLoadLibrary(record.GetFileName().c_str());
  if (handle == nullptr) {
    record.SetStatus(CZAMLibRegEntry::PLUGIN_UNLOADED);
    entry.failure = std::string("cannot load: ") + xLoadLibraryError();
    return 0;
  }
  // For the plug-in "net" the symbol looked up is "netStartupPlugin".
  const std::string symbol = name + "StartupPlugin";
  auto startup = reinterpret_cast<StartupFn>(xGetProcAddress(handle, symbol.c_str()));
  if (startup == nullptr) {
    xFreeLibrary(handle);
    record.SetStatus(CZAMLibRegEntry::PLUGIN_UNLOADED);
    entry.failure = "no " + symbol;
    return 0;
  }
  // The handle goes into the record before the call, since the start-up function is handed that
  // record.
  record.SetHandle(handle);
  StartInProgress start{&name, {}};
  // While set, AddAccessFunction calls reach DeferPluginRegistration and are collected in
  // start.functions instead of the registry.
  t_start = &start;
  called = true;
  const unsigned long result = startup(&record, record.Size());
  t_start = nullptr;
  // On refusal the collected functions die with start, so nothing of the plug-in is registered,
  // and the library is freed.
  if (result != 0) {
    xFreeLibrary(handle);
    record.SetHandle(nullptr);
    record.SetStatus(CZAMLibRegEntry::PLUGIN_UNLOADED);
    entry.failure = "start refused (" + std::to_string(result) + ")";
    return result;
  }
  // The gate is closed while the entries are written, then opened.
  std::shared_ptr<PluginGate> gate = GateOf(manager, name);
  // A new gate starts closed, and a reused one was closed by StopLocked, which
  // RegisterGatedAccessFunction requires.
  for (const PendingFunction& f : start.functions)
    hooks::RegisterGatedAccessFunction(f.fullName.c_str(), f.fn, gate);
  // Opened only after every entry is written, so any call that enters sees all of the plug-in's
  // function pointers.
  gate->Open();
  record.SetStatus(CZAMLibRegEntry::PLUGIN_LOADED);
  return result;
}

// Stops one record of the table. REQUIRES: g_pluginLock held.
long StopLocked(PluginManager& manager, const std::string& key) {
  auto it = manager.table.find(key);
  if (it == manager.table.end()) return -1;
  CZAMLibRegEntry& record = it->second->record;
  // Records that are discovered but not started, or refused, return -1 and stay in the table.
  if (!record.isLoaded() || record.GetHandle() == nullptr) return -1;
  record.SetStatus(CZAMLibRegEntry::PLUGIN_STOPPING);
  // No call may be inside the plug-in's code once its library is unloaded.
  auto gate = manager.gates.find(key);
  // Draining must come before Shutdown and xFreeLibrary so that no concurrent call is still
  // running the library's code. The gate stays closed in gates, so the registry's entries keep
  // failing with ZAM_ERR_NOT_FOUND.
  if (gate != manager.gates.end()) gate->second->CloseAndDrain();
  const long result = static_cast<long>(record.Shutdown());
  xFreeLibrary(record.GetHandle());
  record.SetHandle(nullptr);
  record.SetStatus(CZAMLibRegEntry::PLUGIN_UNLOADED);
  // With the record gone, a later DiscoverPlugins can register the plug-in again under its old
  // gate.
  manager.table.erase(it);
  return result;
}

}  // namespace

ZAMResult InitPlugins(const char* root) {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  if (!g_manager) {
    // A second call keeps the existing table and directories and only replaces root.
    g_manager.reset(new (std::nothrow) PluginManager());
    if (!g_manager) return ZAM_ERR_NO_MEMORY;
  }
  g_manager->root = root ? root : "";
  return ZAM_OK;
}

void AddPluginDirectory(const char* name) {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  if (g_manager && name != nullptr && *name != '\0') g_manager->directories.emplace_back(name);
}

CZAMLibRegEntry* RegisterPlugin(const char* file, const char* directory, int loadable,
                                void* handle) {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  if (!g_manager) return nullptr;
  auto entry = std::make_unique<PluginRecord>();
  CZAMLibRegEntry& record = entry->record;
  // The plug-in name comes from the directory, not from the file.
  const std::string name = PluginNameOf(directory);
  record.SetPluginName(name.c_str());
  std::string path(file ? file : "");
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("\\/");
  // Strips the extension: "/p/net/libnet.so" becomes "/p/net/libnet". dot > slash + 1 keeps a name
  // that starts with a dot, such as "/p/.x", whole.
  if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1))
    path.erase(dot);
  record.SetFileName(path.c_str());
  record.SetDirectory(directory ? directory : "");
  record.SetHandle(handle);
  // Only exactly 1 makes the record loadable.
  record.SetLoadable(loadable == 1);
  // When the name already exists, the new entry is destroyed here and the existing record is
  // returned.
  auto [it, added] = g_manager->table.try_emplace(name, std::move(entry));
  (void)added;  // a second library of the same name: the first record stays
  return &it->second->record;
}

void DiscoverPlugins() {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  if (!g_manager) return;
  for (const std::string& listed : g_manager->directories) {
    const std::string base = JoinPath(g_manager->root, listed);
    if (!IsDirectory(base)) continue;
    XFINDHANDLE dirs = xFindFirstFile(JoinPath(base, "*").c_str());
    if (dirs == nullptr) continue;
    do {
      // In a do-while, continue jumps to the condition, so xFindNextFile still advances past
      // skipped entries.
      if (!xFindIsDirectory(dirs)) continue;
      const std::string pluginDir = JoinPath(base, xFindGetFileStr(dirs));
      // Every library in one plug-in directory registers under the same name, so only the first
      // one found is kept.
      XFINDHANDLE libs = xFindFirstFile(JoinPath(pluginDir, "*.so").c_str());
      if (libs == nullptr) continue;
      do {
        if (xFindIsDirectory(libs)) continue;
        RegisterPlugin(JoinPath(pluginDir, xFindGetFileStr(libs)).c_str(), pluginDir.c_str(), 1,
                       nullptr);
      } while (xFindNextFile(libs));
      xFindClose(libs);
    } while (xFindNextFile(dirs));
    xFindClose(dirs);
  }
}

unsigned long StartPlugins() {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  unsigned long result = ZAM_ERR_FAILURE;
  if (!g_manager) return result;
  for (auto& [name, entry] : g_manager->table) {
    if (!entry->record.isLoadable() || entry->record.isLoaded()) continue;
    bool called = false;
    const unsigned long r = StartOne(*g_manager, *entry, called);
    // Each start-up function that runs overwrites result, so a refusal is hidden by a later
    // acceptance; starts go in name order.
    if (called) result = r;
  }
  return result;
}

long StopPlugin(const char* name) {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  if (!g_manager || name == nullptr) return -1;
  // Lower-cased so that "NET" stops the record kept as "net".
  return StopLocked(*g_manager, Lower(name));
}

long StopAllPlugins() {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  if (!g_manager) return 0;
  // Stopping removes records: walk a list of the names taken first.
  std::vector<std::string> names;
  // The names are copied first because StopLocked erases map entries, which would invalidate the
  // loop's iterator.
  for (const auto& [name, entry] : g_manager->table) names.push_back(name);
  for (const std::string& name : names) StopLocked(*g_manager, name);
  return 0;
}

bool IsPluginRegistered(const char* name) {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  return g_manager && name != nullptr && g_manager->table.count(Lower(name)) > 0;
}

void ListPlugins(CCStringList& out) {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  out.RemoveAll();
  if (!g_manager) return;
  for (const auto& [name, entry] : g_manager->table) {
    const CZAMLibRegEntry& r = entry->record;
    CCDelimitedStringList line(',');
    CCString version;
    version.FormatNVARGS("%d.%d.%d.%d", r.GetPluginMajorVersion(), r.GetPluginMinorVersion(),
                         r.GetPluginBuildVersion(), 2);
    line.AddTail(r.GetPluginName().c_str());
    line.AddTail(version.c_str());
    line.AddTail(CZAMLibRegEntry::StatusText(r.GetStatus()));
    if (!entry->failure.empty()) line.AddTail(entry->failure.c_str());
    out.AddTail(line.Join().c_str());
  }
}

void ListLoadedPlugins(CCStringList& out) {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  out.RemoveAll();
  if (!g_manager) return;
  for (const auto& [name, entry] : g_manager->table)
    if (entry->record.isLoaded()) out.AddTail(name.c_str());
}

void CleanupPlugins() {
  std::lock_guard<std::recursive_mutex> hold(g_pluginLock);
  if (!g_manager) return;
  // StopAllPlugins takes the recursive lock again on this thread. The reset then frees the
  // records, while the registry's shared pointers keep the gates alive.
  StopAllPlugins();
  g_manager.reset();
}

bool DeferPluginRegistration(const char* pluginName, const char* fullName, ZAMAccessFunction fn) {
  // Takes no lock, since it reads only this thread's start.
  StartInProgress* start = t_start;
  // An exact comparison with the lower-cased name, so a plug-in passing "Net" instead of "net"
  // gets false and registers at once.
  if (start == nullptr || pluginName == nullptr || *start->name != pluginName) return false;
  start->functions.push_back(PendingFunction{fullName ? fullName : "", fn});
  return true;
}

// --- wiring ------------------------------------------------------------------

namespace {
CCString Configured(const char* variable, const char* key) {
  // A non-empty environment value wins; an empty one falls through to zam.ini.
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  CCString text;
  const CCString file = DataDirectory() + "zam.ini";
  xGetPrivateProfileCCString("plugins", key, "", text, file.c_str());
  text.Trim();
  return text;
}
}  // namespace

CCString ConfiguredPluginRoot() { return Configured("ZAM_PLUGIN_ROOT", "root"); }
CCString ConfiguredPluginDirectories() {
  return Configured("ZAM_PLUGIN_DIRECTORIES", "directories");
}

void StartConfiguredPlugins() {
  const CCString root = ConfiguredPluginRoot();
  // Without a root the manager is never made, and every later operation finds g_manager null.
  if (root.IsEmpty()) return;
  if (InitPlugins(root.c_str()) != ZAM_OK) return;
  // " a ; ;b" gives "a" and "b": each piece is trimmed and empty ones are skipped.
  CCDelimitedStringList names(ConfiguredPluginDirectories().c_str(), ';');
  int added = 0;
  for (int i = 0; i < names.Length(); ++i) {
    CCString name = *names.Get(i);
    name.Trim();
    if (name.IsEmpty()) continue;
    AddPluginDirectory(name.c_str());
    ++added;
  }
  // "." joined with the root makes the root itself the searched directory.
  if (added == 0) AddPluginDirectory(".");
  DiscoverPlugins();
  StartPlugins();
}

void StopConfiguredPlugins() { CleanupPlugins(); }

}  // namespace zam::frame

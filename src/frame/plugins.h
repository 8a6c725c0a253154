// The plug-in manager: finds plug-in libraries below a plug-in root, keeps
// one record (CZAMLibRegEntry) per plug-in, loads and starts them, stops and
// unloads them, and lists them.
//
// Layout on disk: <root>/<listed directory>/<plug-in directory>/<library>.so.
// The plug-in directory's name, in lower case, is the plug-in name; the
// library exports "<plug-in name>StartupPlugin" with C linkage:
//   extern "C" unsigned long netStartupPlugin(CZAMLibRegEntry* record,
//                                             unsigned long size);
// returning 0 to accept the start. In it the plug-in registers its functions
// with record->AddAccessFunction; they are callable as "<name>:<function>".
//
// A plug-in's functions enter the registry only when its start-up function
// accepted the start; a refused start, a file that is not a loadable library
// and a library without the start-up function register nothing, and the
// record's listing line says why. Every call of a plug-in function passes
// the plug-in's PluginGate, so StopPlugin can unload the library while other
// threads evaluate: the functions first fail with ZAM_ERR_NOT_FOUND, the
// calls inside are waited for, then the plug-in's shutdown function runs and
// the library is unloaded.
//
// The library runs the manager from CZAM::Create and the last Destroy only
// when a plug-in root is configured (StartConfiguredPlugins).
//
// Threads: every operation takes the plug-in lock (when the manager exists).
// Start-up functions run under it. REQUIRES: a plug-in function does not call
// the manager's operations (StopPlugin would wait for the call itself).
#pragma once

#include <memory>

#include "frame/platform/common/stringlist.h"
#include "zam/plugin.h"
#include "zam/result.h"

namespace zam::frame {

// Makes the manager's table, directory list and lock when missing and stores
// the root (written with "/" or "\\"). 0, or ZAM_ERR_NO_MEMORY.
ZAMResult InitPlugins(const char* root);
// Appends a non-empty directory name (relative to the root; "." is the root
// itself) to the directories searched.
void AddPluginDirectory(const char* name);
// Registers every "*.so" of every plug-in directory of every listed
// directory as a loadable, unloaded record.
void DiscoverPlugins();
// Starts every loadable record that is not loaded. Returns the last start-up
// function's result, or 5 when none was called.
unsigned long StartPlugins();
// Stops one loaded plug-in, unloads its library and forgets its record.
// Returns its shutdown function's result, or -1 when the name is unknown,
// not loaded or has no library handle.
long StopPlugin(const char* name);
// StopPlugin for every plug-in (names collected first). Returns 0.
long StopAllPlugins();
// Whether a record of that name exists (any letter case).
bool IsPluginRegistered(const char* name);
// out receives one line per record, by name: "name,major.minor.build.2,
// STATUS", followed by ",reason" when its last start failed.
void ListPlugins(CCStringList& out);
// out receives the names of the loaded plug-ins.
void ListLoadedPlugins(CCStringList& out);
// Deletes the table (the records), the directory list and the lock. Loaded
// plug-ins are stopped first, so no library stays mapped behind a record.
void CleanupPlugins();

// The record of one library found on disk, added under the plug-in name
// taken from directory's last component; returns the table's record (null
// when the manager does not exist). loadable: 1 or 0.
CZAMLibRegEntry* RegisterPlugin(const char* file, const char* directory, int loadable,
                                void* handle);

// Called by CZAMLibRegEntry::AddAccessFunction: while the start-up function
// of a plug-in of that name runs on this thread, the registration is kept
// until the start is accepted (then it enters the registry behind the
// plug-in's gate) and true is returned; otherwise false (register at once).
bool DeferPluginRegistration(const char* pluginName, const char* fullName, ZAMAccessFunction fn);

// --- wiring into the library's start-up and shut-down ---------------------

// The configured plug-in root: the environment variable "ZAM_PLUGIN_ROOT",
// else the entry "root" of the section "plugins" of "zam.ini" in the data
// directory; empty when neither is set. The listed directories come from
// "ZAM_PLUGIN_DIRECTORIES", else the entry "directories", as names separated
// by ";"; "." (the root itself) when none is given.
CCString ConfiguredPluginRoot();
CCString ConfiguredPluginDirectories();
// With a configured root: InitPlugins, AddPluginDirectory, DiscoverPlugins,
// StartPlugins. Without: nothing at all.
void StartConfiguredPlugins();
// When the manager exists: StopAllPlugins, CleanupPlugins.
void StopConfiguredPlugins();

class PluginGate;

}  // namespace zam::frame

namespace zam::hooks {

// Registers a plug-in's function behind the plug-in's gate: every call enters
// the gate first and fails with ZAM_ERR_NOT_FOUND while it is closed. A name
// registered before behind the same gate (the plug-in started again) takes
// the new function; a name taken otherwise stays as it is. 1 when the entry
// holds fn, 0 when refused or when there is no registry. Defined by the
// access-function registry (expr). REQUIRES: the gate is closed.
int RegisterGatedAccessFunction(const char* name, ZAMAccessFunction fn,
                                std::shared_ptr<zam::frame::PluginGate> gate);

}  // namespace zam::hooks

// The steps of library start-up and shut-down that belong to other
// subsystems. The library handle (frame/zam.cpp) calls them in the order its
// Create, Destroy and loader thread prescribe; each subsystem defines its own.
//
// Every hook has exactly one ordinary definition, in its subsystem; there are
// no placeholders, so a hook that nobody defines fails at link time.
//
// All hooks are called from the thread running Create/Destroy, except the
// loader steps, which run on the LoaderThread.
#pragma once

#include "zam/ccstring.h"
#include "zam/result.h"

namespace zam::hooks {

// --- platform layers ------------------------------------------------------
int Qxcommon_startup();   // 1 on success
void Qxcommon_cleanup();
int PTS_startup();        // 0 on success
void PTS_cleanup();
int PTS_LockArp();
int PTS_UnlockArp();
int SNMP_startup();
void SNMP_cleanup();

// --- access-function table (expression subsystem) -------------------------
// 0, 26 when it exists already, 12 when it cannot be allocated.
ZAMResult CreateAccessFunctionTable();
// Registers the built-in access functions, in their four groups.
void RegisterBuiltinAccessFunctions();
void DestroyAccessFunctionTable();

// --- object tables (object subsystem) -------------------------------------
// Creates the object table and the object-id table when missing; 0 or 12.
ZAMResult CreateObjectTables();
void DestroyObjectTables();
// The object-cache-information scan over every model family. The caller
// holds the object-id table's lock (LockObjectIdTable).
void ScanObjectCacheInfo();
void LockObjectIdTable();
void UnlockObjectIdTable();

// --- model files (model subsystem) ----------------------------------------
// Whether a file below the model root exists, the path written with "\\"
// (resolved through the model path cache).
bool ModelFileExists(const char* relativePath);
// Drops cached model-file and localisation paths and the in-memory copies of
// those files.
void PurgeModelFileCaches();

// --- database (database subsystem) ----------------------------------------
// 0, 26 when the device table exists already, 12 when it cannot be made.
ZAMResult CreateDeviceTable();
// Removes every device and binding from the device table (shut-down wait).
void EmptyDeviceTable();
void DestroyDeviceTable();
void LockDatabase();
void UnlockDatabase();
ZAMResult LoadDatabase();  // loads the data files into the device table
ZAMResult SaveDatabase();  // saves the device table to the data files

}  // namespace zam::hooks

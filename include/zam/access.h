// Access functions: the verbs of the expression language, and the record
// through which a separately built plug-in library registers its own.
//
// Every call `Name(arg, ...)` in an object definition resolves, by name and
// without regard to letter case, to a ZAMAccessFunction. The library
// registers its built-in functions while it is created; a plug-in adds its
// functions with CZAMLibRegEntry::AddAccessFunction, under its plug-in name
// as a prefix ("net:status").
//
// Calling convention of every access function:
//   ZAMResult fn(CZAMDeviceInst* device, CZAMValueList& results,
//                CZAMValueList** args)
//   - args: 32 slots, filled from slot 0 in argument order and ended by the
//     first null slot (unless all 32 are used). A call with empty parentheses
//     passes one empty list in slot 0. The lists belong to the evaluator and
//     live only during the call: read them, keep no pointer to them.
//   - results: belongs to the evaluator. On entry it holds what the enclosing
//     expression held before the call (the values to be written, for a
//     function standing first in a set expression). A function that produces
//     values empties it first; whatever it holds on return is the value of
//     the call. After a non-zero result the evaluator discards it.
//   - device: the per-device run-time context, or null when the expression
//     comes from EvalExpression; a function that needs a device must then
//     fail with an error code instead of using the null pointer.
//   - The result: 0 lets the evaluation go on; any other code ends the
//     evaluation of the whole expression with that code. Codes 63 to 69 are
//     the evaluator's own and must never be returned.
//
// Registration happens while the library is created (and while a plug-in is
// started); afterwards the registry is only read, from any thread, without a
// lock. CZAMLibRegEntry itself is a plain record: one thread at a time.
#pragma once

#include "zam/ccstring.h"
#include "zam/export.h"
#include "zam/result.h"

class CZAMDeviceInst;
class CZAMValueList;

// An access function, with the C calling convention (see above).
extern "C" {
typedef ZAMResult (*ZAMAccessFunction)(CZAMDeviceInst* device, CZAMValueList& results,
                                       CZAMValueList** args);
}

// Number of argument slots handed to every access function.
constexpr int ZAM_MAX_ACCESS_ARGS = 32;

// The record of one plug-in library. The plug-in's start-up function
// (exported as "<plug-in name>StartupPlugin") receives its address and the
// number Size() (140), registers its functions with AddAccessFunction, and
// may set its version and a shutdown function.
class ZAM_EXPORT CZAMLibRegEntry {
 public:
  enum EStatus {
    PLUGIN_UNLOADED = 0,
    PLUGIN_LOADED = 1,
    PLUGIN_STARTING = 2,
    PLUGIN_STOPPING = 3,
  };
  typedef unsigned long (*ShutdownFn)(void);

  // Interface version 1, size 140, no handle, empty texts, not loadable,
  // status PLUGIN_UNLOADED, versions 0, no shutdown function.
  CZAMLibRegEntry();
  CZAMLibRegEntry(const CZAMLibRegEntry& other);
  CZAMLibRegEntry& operator=(const CZAMLibRegEntry& other);  // copies every field
  virtual ~CZAMLibRegEntry();

  // Registers fn as "<plug-in name>:<name>" (lower case). Returns ZAM_OK, or
  // ZAM_ERR_NOT_CREATED when the library's registry does not exist (before
  // the library is created or after it is destroyed); the registry is then
  // not touched.
  ZAMResult AddAccessFunction(const char* name, ZAMAccessFunction fn);
  // Sets out to "<plug-in name>:<name>" in lower case and returns its text
  // (owned by out).
  const char* AddPluginPrefix(CCString& out, const char* name);

  unsigned long GetInterfaceVersion() const { return interfaceVersion_; }
  unsigned long Size() const { return size_; }
  void* GetHandle() const { return handle_; }
  void SetHandle(void* handle) { handle_ = handle; }
  const CCString& GetPluginName() const { return pluginName_; }
  void SetPluginName(const char* name);  // stored in lower case
  const CCString& GetFileName() const { return fileName_; }
  void SetFileName(const char* name) { fileName_ = name; }
  const CCString& GetDirectory() const { return directory_; }
  void SetDirectory(const char* directory) { directory_ = directory; }
  const CCString& GetStartFn() const { return startFn_; }
  void SetStartFn(const char* name) { startFn_ = name; }
  const CCString& GetStopFn() const { return stopFn_; }
  void SetStopFn(const char* name) { stopFn_ = name; }
  bool isLoadable() const { return loadable_; }
  void SetLoadable(bool loadable) { loadable_ = loadable; }
  EStatus GetStatus() const { return status_; }
  void SetStatus(EStatus status) { status_ = status; }
  bool isLoaded() const { return status_ == PLUGIN_LOADED; }
  void SetPluginVersion(int major, int minor, int build) {
    major_ = major;
    minor_ = minor;
    build_ = build;
  }
  int GetPluginMajorVersion() const { return major_; }
  int GetPluginMinorVersion() const { return minor_; }
  int GetPluginBuildVersion() const { return build_; }
  void SetShutdownFn(ShutdownFn fn) { shutdownFn_ = fn; }
  // Calls the shutdown function and returns its result; 0 when none is set.
  unsigned long Shutdown() const { return shutdownFn_ ? shutdownFn_() : 0; }

  // The text of a status number as listings show it; any number that is not
  // a status reads as "PLUGIN_UNLOADED".
  static const char* StatusText(int status);

 private:
  unsigned long interfaceVersion_ = 1;
  unsigned long size_ = 140;
  void* handle_ = nullptr;
  CCString pluginName_;
  CCString fileName_;
  CCString directory_;
  CCString startFn_;
  CCString stopFn_;
  bool loadable_ = false;
  EStatus status_ = PLUGIN_UNLOADED;
  int major_ = 0;
  int minor_ = 0;
  int build_ = 0;
  ShutdownFn shutdownFn_ = nullptr;
};

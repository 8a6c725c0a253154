// The record of a plug-in library (CZAMLibRegEntry) and the access-function
// type through which a plug-in adds verbs to the expression language.
// zam/access.h describes the calling convention every access function
// follows; this header is what the library's plug-in manager needs of it.
//
// CZAMLibRegEntry is a plain record: one thread at a time.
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

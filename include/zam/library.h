// The library handle and the library-wide functions.
//
// A program brings the library up by building a CZAM with the model root and
// the data directory, and takes it down by destroying that handle. Further
// handles, built with CZAM(), attach to the running library; the library is
// torn down when the last handle goes away, after every counted object
// (values, bindings, lists, devices, database handles) has been destroyed.
//
// Handles are to be built and destroyed by one thread at a time; once the
// library is up, every other class of the library may be used from any
// thread.
#pragma once

#include "zam/ccstring.h"
#include "zam/export.h"
#include "zam/result.h"

class ZAM_EXPORT CZAM {
 public:
  // Starts the library. modelRoot is the root of the model-file tree (it
  // must hold "generic/generic.zam"); dataDirectory holds the database files
  // and the optional "demo.zam"; the third text is not used. saveOnDestroy
  // makes this handle's destruction save the database; loadDatabase loads the
  // database in the background (a loader thread); waitForLoad == 1 makes the
  // constructor wait until that load is over. State() tells the outcome:
  // 0, or ZAM_ERR_ALREADY_CREATED (26) when the library is up already (this
  // handle is then attached all the same), ZAM_ERR_MODEL_FILE (11),
  // ZAM_ERR_PLATFORM_STARTUP (46), ZAM_ERR_SHUTTING_DOWN (61), ...
  CZAM(const char* modelRoot, const char* dataDirectory, const char* unused,
       int saveOnDestroy, int loadDatabase, int waitForLoad);
  // Attaches to a library that another handle created: State() is 0, or
  // ZAM_ERR_NOT_CREATED (62) when there is none (the handle then does
  // nothing).
  CZAM();
  // Detaches; the last handle tears the library down.
  virtual ~CZAM();

  // A handle stands for one reference to the library; it is not copied.
  CZAM(const CZAM&) = delete;
  CZAM& operator=(const CZAM&) = delete;

  // The result of the handle's start-up (see the constructors).
  ZAMResult State();
  // Drops the cached model-file and localisation-file paths and the
  // in-memory copies of those files, then re-reads the cache policies of the
  // objects. Returns 0.
  ZAMResult PurgeCachedZAMFiles();
  // Stores the SNMP time-outs and retry counts used by every SNMP session set
  // up afterwards (defaults 100, 1000, 2, 2); the second time-out and the
  // second retry count also bound the exchanges with print-server cards.
  // Returns 0.
  ZAMResult SetSNMPInfo(int timeout1, int timeout2, int retries1, int retries2);
  // Walks (SnmpGetSubtree, SnmpGetIndex) fetch up to maxRepetitions objects
  // per SNMPv2c get-bulk request instead of one get-next each; 0 (the
  // default) walks by get-next. Only for agents that speak SNMPv2c: an
  // SNMPv1-only agent does not answer a get-bulk, and such a walk ends as on
  // a time-out. Also set by the environment variable ZAM_SNMP_BULK, read by
  // the Create that starts the library. Takes effect for walks that start afterwards, on every
  // thread. Returns 0, or ZAM_ERR_BAD_VALUE for a number outside 0..1000
  // (the setting is then unchanged).
  static ZAMResult SetSNMPBulk(int maxRepetitions);
  static int GetSNMPBulk();

 protected:
  ZAMResult Create(const char* modelRoot, const char* dataDirectory, const char* unused);
  ZAMResult Destroy();

 private:
  ZAMResult result_;
  int loadDatabase_;
  int saveOnDestroy_;
};

extern "C" {
// Take and release the socket layer's ARP lock; the socket layer's result is
// returned unchanged.
ZAM_EXPORT int ZAM_LockArp();
ZAM_EXPORT int ZAM_UnlockArp();
}

// Turns a model name as a device reports it into the name of its model
// directory, in place: trimmed, a parenthesised part reduced to its inner
// text, the characters " /\\.,-" turned into "_", lower case, at most 259
// characters, runs of "_" shrunk to one. "  Alpha 12-X (PS) " gives
// "alpha_12_x_ps".
ZAM_EXPORT void ZAMFormatDeviceFile(CCString& name);

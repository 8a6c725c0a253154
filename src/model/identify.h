// Model identification: which model files describe a device.
//
// When a device's run-time instance is made, the device's model name is read
// through the generic model file, turned into a model directory below the
// model root, and the file list is built from it. The outcome is remembered in
// the database as "ZAM_FILE_TREE", so that later instances of a device with a
// known specific model skip the whole identification.
//
// The search for a model directory (LocateModelName): the formatted name
// itself, then the name cut at each "_" from the right ("acme_5000_plus",
// "acme_5000", "acme"), then the same for "qx_" followed by the name (unless
// the name begins with "qx"), and finally "generic".
//
// LegacyModelTable translates the 16-bit model codes that older print-server
// cards report into model names.
#pragma once

#include <cstdint>
#include <functional>

#include "zam/ccstring.h"
#include "zam/result.h"

class CZAMDeviceInst;
class CZAMModelFileSet;
class CZAMValueList;

namespace zam::model {

// One row of LegacyModelTable; the table ends with a row whose code is 0.
struct LegacyModelRow {
  uint16_t code;
  const char* name;
};
extern const LegacyModelRow LegacyModelTable[];

// The model name of the first row with code, or null when no row has it
// (code 0 included).
const char* LookupLegacyModel(unsigned long code);

// Whether the model file of a model directory name exists
// ("<name>\\<name>.zam" below the model root); false for an empty name.
using ModelDirectoryProbe = std::function<bool(const CCString& name)>;

// Searches the model directory for name (already formatted). Returns 1 and
// replaces name by the directory found, or 0 and leaves name alone when
// nothing (not even "generic") exists.
int LocateModelName(CCString& name, const ModelDirectoryProbe& exists);

// The file names every chain falls back on.
inline constexpr const char* kGenericFile = "generic\\generic.zam";
inline constexpr const char* kGenericSnmpPrinterFile =
    "generic_snmp_printer\\generic_snmp_printer.zam";
inline constexpr const char* kUnknownFile = "unknown\\unknown.zam";

// Identification of a freshly made instance, whose file list is empty: the
// stored "ZAM_FILE_TREE" when it names a specific model, otherwise the model
// name read through the generic file, recorded with SetModelName, and the
// files for that model (SelectFilesForModel); an empty outcome becomes
// "unknown\\unknown.zam", "generic\\generic.zam". The outcome is stored as
// "ZAM_FILE_TREE" and handed back in fileTree (one string value per file).
// 0; ZAM_ERR_OPERATION_FAILED without an instance (the list then holds only
// the generic file).
ZAMResult SelectModelFiles(CZAMModelFileSet& files, CZAMValueList& fileTree,
                           CZAMDeviceInst* instance);

// Records modelName as the set's model name and its located directory, then
// rebuilds the file list (BuildModelFileList) unless the device's stored
// "ZAM_FILE_TREE" is younger than a day or starts with a specific model's
// file, in which case the stored list becomes the file list. 0.
ZAMResult SelectFilesForModel(CZAMModelFileSet& files, CZAMDeviceInst* instance,
                              const char* modelName);

// LocateModelName below the set's root; on success the set's file list is
// emptied. 0 for an empty root.
int LocateModelDirectory(CZAMModelFileSet& files, CCString& name);

// The file list of the set's model: its located directory (ZAM_ERR_MODEL_FILE
// when none), "generic_snmp_printer" instead of "generic" for a device that
// answers the standard printer MIB, then inheritance, add-on files and
// exclusions. The first error, or 0; the list built so far stays.
ZAMResult BuildModelFileList(CZAMModelFileSet& files, CZAMDeviceInst* instance);

}  // namespace zam::model

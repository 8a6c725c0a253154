// Model identification: which model files describe a device. A step of the
// device layer, run once a device's run-time instance exists
// (CZAMDevice::CreateDeviceInstance), reading the device's objects through the
// instance as access functions do.
//
// The device's model name is read through the generic model file, turned into
// a model directory below the model root (zam::model::LocateModelName), and
// the file list is built from it. The outcome is remembered in the database
// as "ZAM_FILE_TREE", so that later instances of a device with a known
// specific model skip the whole identification.
#pragma once

#include "zam/result.h"

class CZAMDeviceInst;
class CZAMModelFileSet;
class CZAMValueList;

namespace zam::device {

// Fills the file list of a freshly made instance (SelectModelFiles on the
// instance's own file set).
ZAMResult IdentifyModel(CZAMDeviceInst& instance);

// Identification of a freshly made instance, whose file list is empty: the
// stored "ZAM_FILE_TREE" when it names a specific model, otherwise the model
// name read through the generic file, recorded with SetModelName, and the
// files for that model (SelectFilesForModel); an empty outcome becomes
// "unknown\\unknown.zam", "generic\\generic.zam". A device that gives no
// usable answer gets the files of "Unknown" without recording that name; a
// stored list that starts with "unknown\\unknown.zam" stands for five
// minutes, then the model is asked again (one request) and, when the device
// names one, identification runs for it. The outcome is stored as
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

// The file list of the set's model: its located directory (ZAM_ERR_MODEL_FILE
// when none), "generic_snmp_printer" instead of "generic" for a device that
// answers the standard printer MIB, then inheritance, add-on files and
// exclusions. The first error, or 0; the list built so far stays.
ZAMResult BuildModelFileList(CZAMModelFileSet& files, CZAMDeviceInst* instance);

}  // namespace zam::device

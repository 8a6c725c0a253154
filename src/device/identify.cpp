// Model identification, the step that follows the making of a device's
// run-time instance (see device/identify.h).
#include "device/identify.h"

#include "device/device_inst.h"
#include "model/identify.h"
#include "model/model_files.h"
#include "zam/binding.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/object.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::device {

using zam::model::kGenericFile;
using zam::model::kGenericSnmpPrinterFile;
using zam::model::kUnknownFile;
using zam::model::LocateModelDirectory;

namespace {

constexpr long kOneDay = 86400;

bool HasNetworkAddress(CZAMDeviceInst& instance) {
  UADDR address;
  int port = 0;
  instance.GetAddress(address, port);
  return address.kinds != 0;
}

// The text of the list's last value; false when the list has none.
bool LastText(const CZAMValueList& values, CCString& text) {
  CZAMValue last;
  if (values.GetValueAt(values.Length() - 1, last) != ZAM_OK) return false;
  return last.GetString(text) == ZAM_OK;
}

bool IsUnknown(const CCString& name) { return name.ICompare("unknown") == 0; }

// A fall-back file list stored for a device that did not answer its
// identification is tried again once it is this old: a printer that was
// switched off when first seen is identified when it answers, and one that
// stays silent costs one more round of time-outs this often, not every time.
constexpr long kRetryUnanswered = 300;

// The device's model name as read through the generic file. answered is
// false when the device was asked and gave no usable answer: "Unknown" is
// then no finding about the device and is not to be remembered.
CCString ReadModelName(CZAMDeviceInst& instance, bool& answered) {
  answered = true;
  CZAMValueList values;
  CCString name;
  // A device without any network address cannot be asked: only a stored name
  // counts for it, and identification makes no request.
  const bool reachable = HasNetworkAddress(instance);
  const ZAMResult read =
      instance.GetObjectValues("ZAM_DEVICEMODEL", values, reachable ? -3 : -1);
  if (read != ZAM_OK) {
    if (!reachable) return CCString("Unknown");
    // The pipeline asked and no usable answer came: asking again at once
    // would only wait out the same time-outs.
    if (read == ZAM_ERR_STATUS) {
      answered = false;
      return CCString("Unknown");
    }
    // Nothing usable stored and the pipeline could not ask: evaluate the
    // definition directly.
    values.RemoveAll();
    const ZAMResult evaluated = instance.EvaluateEntry(values, "ZAM_DEVICEMODEL", "objects");
    if (evaluated == ZAM_ERR_STATUS) answered = false;
    if (evaluated != ZAM_OK || !LastText(values, name) || IsUnknown(name)) {
      return CCString("Unknown");
    }
    return name;
  }
  if (!LastText(values, name)) return CCString("Unknown");
  if (IsUnknown(name) && reachable) {
    // A stored "unknown" may be old: ask once more, accepting a day-old answer.
    CZAMValueList again;
    CCString second;
    if (instance.GetObjectValues("ZAM_DEVICEMODEL", again, kOneDay) != ZAM_OK ||
        !LastText(again, second)) {
      return CCString("Unknown");
    }
    if (!IsUnknown(second)) return second;
  }
  return name;
}

void SetFileListFromValues(CZAMModelFileSet& files, const CZAMValueList& values) {
  CCStringList list;
  CZAMValue value;
  for (int i = 0; values.GetValueAt(i, value) == ZAM_OK; ++i) {
    CCString text;
    value.GetString(text);
    list.AddTail(text.c_str());
  }
  files.SetFileList(list);
}

bool FirstTextIs(const CZAMValueList& values, const char* text) {
  CZAMValue first;
  CCString firstText;
  return values.GetFirstValue(first) == ZAM_OK && first.GetString(firstText) == ZAM_OK &&
         firstText.ICompare(text) == 0;
}

// A stored fall-back list ("unknown" first) of a device that can be asked,
// old enough to ask the device for its model again.
bool FallbackListIsDue(CZAMDeviceInst& instance, const CZAMValueList& stored) {
  if (!FirstTextIs(stored, kUnknownFile) || !HasNetworkAddress(instance)) return false;
  CZAMBinding tree{CZAMObject("ZAM_FILE_TREE")};
  return CZAMDatabase().GetBindingFromDevice(tree, *instance.GetDevice(), kRetryUnanswered) ==
         ZAM_ERR_STALE;
}

void StoreFileTree(CZAMDeviceInst& instance, const CZAMValueList& fileTree) {
  CZAMBinding tree{CZAMObject("ZAM_FILE_TREE")};
  tree.AddValueList(fileTree);
  instance.GetDevice()->SetDb(tree);
}

}  // namespace

ZAMResult SelectModelFiles(CZAMModelFileSet& files, CZAMValueList& fileTree,
                           CZAMDeviceInst* instance) {
  files.ClearFileList();
  files.AddFile(kGenericFile);
  fileTree.RemoveAll();
  if (instance == nullptr) return ZAM_ERR_OPERATION_FAILED;

  CZAMValueList stored;
  CCString name;
  bool haveName = false;
  if (instance->GetObjectValues("ZAM_FILE_TREE", stored, -1) == ZAM_OK && stored.Length() > 0) {
    SetFileListFromValues(files, stored);
    const bool generic = FirstTextIs(stored, kGenericFile);
    // A specific model's list is the device's list: no model request at all.
    // So is the fall-back list, until it is old enough to ask again.
    if (!generic && !FallbackListIsDue(*instance, stored)) return ZAM_OK;
    if (!generic) {
      // The model asked again through the generic file alone: the device
      // may not have answered when it was first seen.
      files.ClearFileList();
      files.AddFile(kGenericFile);
      CZAMValueList values;
      if (instance->EvaluateEntry(values, "ZAM_DEVICEMODEL", "objects") != ZAM_OK ||
          !LastText(values, name) || IsUnknown(name)) {
        // Still nothing better: the fall-back stays, asked again later.
        SetFileListFromValues(files, stored);
        StoreFileTree(*instance, stored);
        fileTree.Clone(stored);
        return ZAM_OK;
      }
      haveName = true;
    }
  }

  bool answered = true;
  if (!haveName) name = ReadModelName(*instance, answered);
  // Without an answer nothing was learnt about the model: no name recorded.
  if (answered) instance->GetDevice()->SetModelName(name.c_str());
  SelectFilesForModel(files, instance, name.c_str());
  if (files.GetFileCount() == 0) {
    files.AddFile(kUnknownFile);
    files.AddFile(kGenericFile);
  }

  const CCStringList& list = files.GetFileList();
  for (int i = 0; i < list.Length(); ++i) {
    fileTree.AddValue(CZAMValue(list.Get(i)->c_str(), ZAM_TYPE_STRING));
  }
  StoreFileTree(*instance, fileTree);
  return ZAM_OK;
}

ZAMResult SelectFilesForModel(CZAMModelFileSet& files, CZAMDeviceInst* instance,
                              const char* modelName) {
  files.SetModelName(modelName ? modelName : "");
  CCString located(modelName ? modelName : "");
  ZAMFormatDeviceFile(located);
  if (LocateModelDirectory(files, located)) files.SetModelDirectory(located.c_str());
  if (instance == nullptr) return ZAM_OK;

  CZAMObject treeObject("ZAM_FILE_TREE");
  CZAMBinding stored(treeObject);
  CZAMDatabase database;
  ZAMResult result = database.GetBindingFromDevice(stored, *instance->GetDevice(), kOneDay);
  bool rebuild = (result != ZAM_OK && result != ZAM_ERR_STALE) || stored.ValueList().Length() == 0;
  if (!rebuild && result == ZAM_ERR_STALE) {
    rebuild = FirstTextIs(stored.ValueList(), kGenericFile) ||
              FirstTextIs(stored.ValueList(), kGenericSnmpPrinterFile);
  }
  if (rebuild) {
    BuildModelFileList(files, instance);
  } else {
    // The stored list stands: it is the device's file list.
    SetFileListFromValues(files, stored.ValueList());
  }
  return ZAM_OK;
}

ZAMResult BuildModelFileList(CZAMModelFileSet& files, CZAMDeviceInst* instance) {
  files.ClearFileList();
  CCString name = files.GetModelName();
  ZAMFormatDeviceFile(name);
  if (!LocateModelDirectory(files, name)) return ZAM_ERR_MODEL_FILE;
  files.SetModelDirectory(name.c_str());
  if (name == "generic") {
    files.AddFile(kGenericFile);
    if (instance != nullptr && HasNetworkAddress(*instance)) {
      CZAMValueList values;
      CZAMValue first;
      bool isTrue = false;
      if (instance->EvaluateEntry(values, "ZAM_PRINTER_IS_STDMIB", "objects") == ZAM_OK &&
          values.GetFirstValue(first) == ZAM_OK && first.IsTrue(isTrue) == ZAM_OK && isTrue) {
        name = "generic_snmp_printer";
      }
    }
    files.ClearFileList();
  }
  files.AddFile(name.c_str());
  if (instance == nullptr) return ZAM_ERR_OPERATION_FAILED;
  ZAMResult result = files.BuildInheritanceChain(*instance->GetEvaluator(), name.c_str());
  if (result == ZAM_OK) result = files.ExpandAddOnFiles();
  if (result == ZAM_OK) result = files.ApplyExclusions(instance);
  return result;
}

ZAMResult IdentifyModel(CZAMDeviceInst& instance) {
  CZAMValueList fileTree;
  return SelectModelFiles(instance.GetModelFiles(), fileTree, &instance);
}

}  // namespace zam::device

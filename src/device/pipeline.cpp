// The device get/set pipeline: a get or set of an object becomes database
// reads, evaluation of the object's expression in the device's model files,
// and database writes.
//
// Time-outs of a get (the caller's argument and the objects' policies):
//   -2 default: the object's own time-out    -1 database only
//   -3 static: a stored value of any age     -4 the definition text
//    0 no cache                               N > 0 stored values younger than N s
// The database answers first whenever the time-out allows; a failed refresh
// falls back to the stale stored values with ZAM_ERR_STALE.
#include <memory>

#include "device/database_edge.h"
#include "device/device_inst.h"
#include "frame/globals.h"
#include "object/cache_policy.h"
#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/object.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace {

constexpr long kDefault = ZAM_TIMEOUT_NO_POLICY;
constexpr long kDatabaseOnly = ZAM_TIMEOUT_DB_ONLY;
constexpr long kDefinition = ZAM_TIMEOUT_ZAM_FILE;

}  // namespace

// --- get -------------------------------------------------------------------------------

ZAMResult CZAMDevice::Get(CZAMBinding& binding, const char* language) {
  return Get(binding, kDefault, language);
}

ZAMResult CZAMDevice::Get(CZAMBinding& binding, long timeout, const char* language) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  timeout = zam::object::EffectiveTimeout(binding.Object().GetTimeout(), timeout);

  ZAMResult result;
  if (timeout == kDefinition) {
    binding.ReleaseValues();
    result = GetObjectDefinition(binding);
    if (result != ZAM_OK) result = ZAM_ERR_NO_DEFINITION;
  } else {
    // The stored values are copied over the binding's own (no release first,
    // so a reused binding's values take the copy in place); a read that did
    // not fill the binding leaves it without values.
    result = GetFromDatabase(binding, timeout);
    if (result != ZAM_OK && result != ZAM_ERR_STALE) {
      binding.ReleaseValues();
      binding.SetError(result);
    }
  }

  if (timeout != kDatabaseOnly && result != ZAM_OK) {
    if (CreateDeviceInstance() != ZAM_OK) {
      // Nothing was asked, so nothing is served: stale values read from the
      // database are dropped.
      result = ZAM_ERR_NO_GET_INSTANCE;
      binding.ReleaseValues();
      binding.SetError(result);
    } else {
      const ZAMResult stored = result;
      // Cloned into, not copy-constructed: the kept copy is the caller's
      // binding as it stands, not a new one, and must stay valid while the
      // library shuts down.
      CZAMBinding stale;
      stale.Clone(binding);
      binding.ReleaseValues();
      ZAMResult evaluated = GetDeviceInstance()->EvaluateEntry(
          binding.ValueList(), binding.GetObjectName(), "objects");
      binding.SetError(evaluated);
      if (evaluated == ZAM_ERR_NO_SUCH) {
        // The device lacks the object: that is an answer too, and is stored.
        binding.ReleaseValues();
        evaluated = binding.AddValue(CZAMValue("ZAM_NO_SUCH", ZAM_TYPE_STRING));
        binding.SetError(evaluated);
      }
      if (evaluated == ZAM_OK) {
        result = ZAM_OK;
        UpdateDatabase(binding);
      } else if (stored == ZAM_ERR_STALE) {
        binding.Clone(stale);
        binding.SetError(evaluated);
        result = ZAM_ERR_STALE;
      } else {
        binding.ReleaseValues();
        binding.SetError(evaluated);
        result = evaluated;
      }
    }
  }

  if (result == ZAM_OK) return FinalizeBinding(binding, language);
  return result;
}

ZAMResult CZAMDevice::Get(CZAMBindingList& list, const char* language) {
  return Get(list, kDefault, language);
}

ZAMResult CZAMDevice::Get(CZAMBindingList& list, long timeout, const char* language) {
  CZAMBindingList work;
  if (work.Clone(list) != ZAM_OK) return ZAM_ERR_NO_DEFINITION;
  list.RemoveAll();
  ZAMResult result = ZAM_OK;
  CZAMBinding binding;
  for (int i = 0; work.GetBindingAt(i, binding) == ZAM_OK; ++i) {
    if (Get(binding, timeout, language) != ZAM_OK) result = ZAM_ERR_SOME_SETS_FAILED;
    if (list.AddBinding(binding) != ZAM_OK) result = ZAM_ERR_SOME_SETS_FAILED;
  }
  return result;
}

// --- set -------------------------------------------------------------------------------

ZAMResult CZAMDevice::Set(CZAMBinding& binding) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  ZAMResult result = ZAM_OK;
  if (zam::object::SetReachesDevice(binding.Object().GetTimeout())) {
    if (CreateDeviceInstance() != ZAM_OK) return ZAM_ERR_NO_SET_INSTANCE;
    // The new values stand in the result list before the expression runs, so
    // that the first access function of the set expression finds them.
    CZAMValueList values;
    values.Clone(binding.ValueList());
    result = GetDeviceInstance()->EvaluateEntry(values, binding.GetObjectName(), "set objects");
    binding.SetError(result);
  }
  if (result == ZAM_OK) UpdateDatabase(binding);
  return result;
}

ZAMResult CZAMDevice::Set(CZAMBindingList& list) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  CZAMBindingList work;
  if (work.Clone(list) != ZAM_OK) return ZAM_ERR_NO_DEFINITION;
  list.RemoveAll();
  ZAMResult result = ZAM_OK;
  CZAMBinding binding;
  for (int i = 0; work.GetBindingAt(i, binding) == ZAM_OK; ++i) {
    if (Set(binding) != ZAM_OK) result = ZAM_ERR_SOME_SETS_FAILED;
    if (list.AddBinding(binding) != ZAM_OK) result = ZAM_ERR_SOME_SETS_FAILED;
  }
  return result;
}

// --- the database ----------------------------------------------------------------------

ZAMResult CZAMDevice::GetDb(CZAMBinding& binding, const char* language) {
  ZAMResult result = GetFromDatabase(binding, kDatabaseOnly);
  if (result != ZAM_OK) return result;
  return FinalizeBinding(binding, language);
}

ZAMResult CZAMDevice::GetDb(CZAMBindingList& list, const char* language) {
  ZAMResult result = GetFromDatabase(list, kDatabaseOnly);
  if (result != ZAM_OK) return result;
  return FinalizeBinding(list, language);
}

ZAMResult CZAMDevice::SetDb(CZAMBinding& binding) const { return UpdateDatabase(binding); }

ZAMResult CZAMDevice::SetDb(CZAMBindingList& list) const { return UpdateDatabase(list); }

ZAMResult CZAMDevice::GetFromDatabase(CZAMBinding& binding, long timeout) {
  ZAMResult result = zam::device::ReadStoredBinding(*this, binding, timeout);
  if (result != ZAM_OK) binding.SetError(result);
  return result;
}

ZAMResult CZAMDevice::GetFromDatabase(CZAMBindingList& list, long timeout) {
  CZAMBindingList work;
  // The caller's list stays as it was when it cannot be copied.
  if (work.Clone(list) != ZAM_OK) return ZAM_ERR_NO_DEFINITION;
  list.RemoveAll();
  ZAMResult first = ZAM_OK;
  CZAMBinding binding;
  for (int i = 0; work.GetBindingAt(i, binding) == ZAM_OK; ++i) {
    ZAMResult result = GetFromDatabase(binding, timeout);
    if (result != ZAM_OK && first == ZAM_OK) first = result;
    ZAMResult added = list.AddBinding(binding);
    if (added != ZAM_OK) return added;
    binding.ReleaseValues();
  }
  return first;
}

ZAMResult CZAMDevice::UpdateDatabase(CZAMBinding& binding) const {
  if (!zam::object::MayStore(binding.Object().GetTimeout())) return ZAM_OK;
  CZAMDatabase database;
  return database.AddBindingToDevice(binding, *this);
}

ZAMResult CZAMDevice::UpdateDatabase(CZAMBindingList& list) const {
  ZAMResult result = ZAM_OK;
  CZAMBinding binding;
  for (int i = 0; list.GetBindingAt(i, binding) == ZAM_OK; ++i) {
    if (binding.HasError()) continue;
    if (UpdateDatabase(binding) != ZAM_OK) result = ZAM_ERR_SOME_UPDATES_FAILED;
  }
  return result;
}

// --- finishing a get ------------------------------------------------------------------

ZAMResult CZAMDevice::FinalizeBinding(CZAMBinding& binding, const char* language) {
  if (language != nullptr && CreateDeviceInstance() == ZAM_OK) {
    ZAMResult result = GetDeviceInstance()->LocalizeValues(binding.ValueList(), language);
    if (result != ZAM_OK) return result;
  }
  return binding.CheckBindingValues();
}

ZAMResult CZAMDevice::FinalizeBinding(CZAMBindingList& list, const char* language) {
  if (language != nullptr && CreateDeviceInstance() == ZAM_OK) {
    CZAMBindingList localized;
    CZAMBinding binding;
    for (int i = 0; list.GetBindingAt(i, binding) == ZAM_OK; ++i) {
      ZAMResult result = GetDeviceInstance()->LocalizeValues(binding.ValueList(), language);
      if (result != ZAM_OK) return result;
      result = localized.AddBinding(binding);
      if (result != ZAM_OK) return result;
    }
    ZAMResult result = list.Clone(localized);
    if (result != ZAM_OK) return result;
  }
  return list.CheckBindingValues();
}

// --- the model files --------------------------------------------------------------------

ZAMResult CZAMDevice::GetObjectDefinition(CZAMBinding& binding) {
  if (CreateDeviceInstance() != ZAM_OK) return ZAM_ERR_OPERATION_FAILED;
  CCString text;
  ZAMResult result = GetDeviceInstance()->GetModelFiles().FindEntry(
      text, "objects", binding.GetObjectName(), "ZAM_UNDEF");
  binding.ReleaseValues();
  binding.SetError(result);
  if (result == ZAM_OK) result = binding.AddValue(CZAMValue(text.c_str(), ZAM_TYPE_STRING));
  return result;
}

ZAMResult CZAMDevice::ListAllObjects(CZAMBindingList& list) {
  if (CreateDeviceInstance() != ZAM_OK) return ZAM_ERR_INVALID_STATE;
  CZAMModelFileSet& files = GetDeviceInstance()->GetModelFiles();
  CCStringList keys;
  ZAMResult result = files.ListSectionKeys(keys, "objects");
  if (result != ZAM_OK) return result;
  // Names that differ only in letter case are one object; the first
  // spelling met along the chain is kept.
  CCStringList distinct;
  for (int i = 0; i < keys.Length(); ++i) {
    const CCString* key = keys.Get(i);
    if (!key->IsEmpty() && distinct.Find(key->c_str(), true) < 0) distinct.AddTail(key->c_str());
  }
  list.RemoveAll();
  for (int i = 0; i < distinct.Length(); ++i) {
    const char* name = distinct.Get(i)->c_str();
    CCString text;
    ZAMResult found = files.FindEntry(text, "objects", name, "ZAM_UNDEF");
    if (found != ZAM_OK) continue;
    result = list.AddBinding(CZAMObject(name));
    if (result != ZAM_OK) return result;
  }
  return ZAM_OK;
}

ZAMResult CZAMDevice::GetObjectSource(CCString& fileName, const char* objectName) {
  if (CreateDeviceInstance() != ZAM_OK) return ZAM_ERR_FAILURE;
  return GetDeviceInstance()->GetModelFiles().FindEntrySource(fileName, "objects", objectName);
}

// --- model name and localisation ---------------------------------------------------------

ZAMResult CZAMDevice::SetModelName(const char* modelName) {
  if (!IsValid()) return ZAM_ERR_INVALID_STATE;
  CCString newName(modelName ? modelName : "");
  CZAMObject modelObject("ZAM_DEVICEMODEL");
  CCString oldName;
  {
    CZAMBinding stored(modelObject);
    CZAMValue first;
    if (GetDb(stored, nullptr) == ZAM_OK && stored.GetFirstValue(first) == ZAM_OK) {
      first.GetString(oldName);
    }
  }
  oldName.Trim();

  CZAMBinding record(modelObject, CZAMValue(newName.c_str(), ZAM_TYPE_STRING));
  SetDb(record);

  ZAMResult result = ZAM_OK;
  if (oldName.ICompare(newName.c_str()) != 0) {
    if (!oldName.IsEmpty()) result = ZAM_ERR_MODEL_CHANGED;
    // The next instance of this device identifies its model again.
    CZAMBinding tree{CZAMObject("ZAM_FILE_TREE")};
    CZAMDatabase database;
    database.RemoveBindingFromDevice(tree, *this);
  }
  return result;
}

ZAMResult CZAMDevice::Localize(CZAMValue& value, const char* language) {
  if (CreateDeviceInstance() != ZAM_OK) return ZAM_ERR_NOT_FOUND;
  return GetDeviceInstance()->Localize(value, language);
}

ZAMResult CZAMDevice::LocalizeNumber(CZAMValue& value, const char* language) {
  if (CreateDeviceInstance() != ZAM_OK) return ZAM_ERR_NOT_FOUND;
  return GetDeviceInstance()->LocalizeNumber(value, language);
}

// --- the policy of an object for one device ------------------------------------------------

long CZAMObject::GetTimeout(CZAMDevice& device) const {
  if (!isValidObject()) return ZAM_TIMEOUT_NO_POLICY;
  if (device.CreateDeviceInstance() != ZAM_OK) return ZAM_TIMEOUT_NO_POLICY;
  CZAMDeviceInst* instance = device.GetDeviceInstance();
  // The entry is an expression; its value is read as a policy text the same
  // way the start-up scan reads it, number included ("timed;60" is 60). A
  // plain policy text is not a complete expression ("timed;60" stops at the
  // ";"): the text itself is then read as the policy.
  CZAMValueList values;
  CZAMValue first;
  CCString evaluated;
  if (instance->EvaluateEntry(values, GetName(), "object cache info") == ZAM_OK &&
      values.GetFirstValue(first) == ZAM_OK && first.GetString(evaluated) == ZAM_OK) {
    return zam::object::PolicyOfEntry(&evaluated, CCString());
  }
  CCString raw;
  instance->GetModelFiles().FindEntry(raw, "object cache info", GetName(), nullptr);
  return zam::object::PolicyOfEntry(nullptr, raw);
}

// The run-time instance of a device handle and the operations access
// functions use through it.
#include "device/device_inst.h"

#include <atomic>
#include <new>

#include "expr/evaluator.h"
#include "model/localize.h"
#include "zam/binding.h"
#include "zam/device.h"
#include "zam/object.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace {

// Counts one level of nested evaluation for the lifetime of a scope.
class DepthGuard {
 public:
  // The guard holds a reference to the instance's counter, so every nested EvaluateText on the
  // same instance sees the raised depth, and the destructor lowers it again on every return path,
  // including an early return from Evaluate.
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

// --- making and destroying -----------------------------------------------------

CZAMDeviceInst::CZAMDeviceInst(CZAMDevice& device, const char* modelRoot)
    : device_(&device),
      evaluator_(std::make_unique<CZAMEvaluator>(this, this)),
      files_(modelRoot) {}

// The evaluator and the model-file set go with their owning members; the device that device_
// points at is not owned and is left alone.
CZAMDeviceInst::~CZAMDeviceInst() = default;

std::unique_ptr<CZAMDeviceInst> CZAMDeviceInst::Make(CZAMDevice& device) {
  CCString root = zam::model::LibraryModelRoot();
  return Make(device, root.c_str());
}

namespace {
// This counter is shared by every thread that makes instances, hence atomic; it is zero unless a
// test arms it.
std::atomic<int> g_failNextMakes{0};
}  // namespace

void CZAMDeviceInst::FailNextMakes(int count) { g_failNextMakes.store(count); }

std::unique_ptr<CZAMDeviceInst> CZAMDeviceInst::Make(CZAMDevice& device, const char* modelRoot) {
  // A device without identity has no model files to select.
  if (!device.IsValid()) return nullptr;
  // The relaxed load keeps the common case, a count of zero, free of a write. fetch_sub returns
  // the count before the decrement: after FailNextMakes(2) the first two calls see 2 and 1 and
  // return null, and the third loads 0 and makes an instance.
  if (g_failNextMakes.load(std::memory_order_relaxed) > 0 && g_failNextMakes.fetch_sub(1) > 0) {
    return nullptr;
  }
  std::unique_ptr<CZAMDeviceInst> made(new (std::nothrow) CZAMDeviceInst(device, modelRoot));
  // Every evaluation dereferences evaluator_, so an instance without one is dropped and the caller
  // sees null as for failed allocation.
  if (made && !made->evaluator_) made.reset();
  return made;
}

// --- evaluation ----------------------------------------------------------------------

ZAMResult CZAMDeviceInst::EvaluateText(const char* text, CZAMValueList& values) {
  // The check comes before the guard, so a refused call leaves depth_ unchanged. Calls at depths 0
  // to 47 run, giving 48 nested evaluations; the next nested one fails.
  if (depth_ >= kMaxEvaluationDepth) return ZAM_ERR_NULL_DATA;
  DepthGuard guard(depth_);
  return evaluator_->Evaluate(text, values);
}

ZAMResult CZAMDeviceInst::EvaluateEntry(CZAMValueList& values, const char* key,
                                        const char* section) {
  CCString text;
  ZAMResult found = files_.FindEntry(text, section, key, nullptr);
  // Empty text with a successful look-up means no file has the key, so the caller gets
  // ZAM_ERR_NO_ENTRY. An entry whose text is empty counts as missing too. A failed look-up passes
  // on its own code.
  if (text.IsEmpty()) return found == ZAM_OK ? ZAM_ERR_NO_ENTRY : found;
  return EvaluateText(text.c_str(), values);
}

ZAMResult CZAMDeviceInst::CollectEntryValues(CZAMValueList& values, const char* key,
                                             const char* section) {
  CCStringList texts;
  files_.CollectEntries(texts, section, key);
  if (texts.Length() == 0) return ZAM_ERR_NOT_FOUND;
  // Working is not emptied between texts, so values from earlier texts are compared again and
  // skipped by the duplicate check below.
  CZAMValueList working;
  for (int i = 0; i < texts.Length(); ++i) {
    ZAMResult result = EvaluateText(texts.Get(i)->c_str(), working);
    if (result != ZAM_OK) return result;
    CZAMValue candidate;
    for (int w = 0; working.GetValueAt(w, candidate) == ZAM_OK; ++w) {
      bool held = false;
      CZAMValue present;
      for (int v = 0; !held && values.GetValueAt(v, present) == ZAM_OK; ++v) {
        bool equal = false;
        // A comparison that fails counts as not equal, so the candidate is appended.
        if (present.Equals(equal, candidate) == ZAM_OK && equal) held = true;
      }
      if (!held) {
        result = values.AddValue(candidate);
        if (result != ZAM_OK) return result;
      }
    }
  }
  return ZAM_OK;
}

ZAMResult CZAMDeviceInst::GetVariableValue(CZAMValueList& values, const char* name) {
  if (name == nullptr || *name == '\0') {
    values.RemoveAll();
    return values.AddValue(CZAMValue());
  }
  // The evaluator's own variables come first; the model files' "variables" section is consulted
  // only when it has none of that name.
  if (evaluator_->GetVariable(name, values) == ZAM_OK) return ZAM_OK;
  CCString text;
  if (!GetModelVariable(name, text)) return ZAM_ERR_NO_VARIABLE;
  values.RemoveAll();
  // Model-file variables are evaluated anew at every reference; what the
  // evaluation gives is the variable's value, whatever its result.
  EvaluateText(text.c_str(), values);
  return ZAM_OK;
}

bool CZAMDeviceInst::GetModelVariable(const char* name, CCString& text) {
  files_.FindEntry(text, "variables", name, nullptr);
  return !text.IsEmpty();
}

ZAMResult CZAMDeviceInst::GetPLObjectValues(CZAMValueList& values, const char* section) {
  CCString file;
  // The file that defines "plorder00" is used for every later key, so entries of one sequence
  // never mix files.
  ZAMResult found = files_.FindEntrySource(file, section, "plorder00");
  if (file.IsEmpty()) return found == ZAM_OK ? ZAM_ERR_NO_ENTRY : found;
  ZAMResult firstError = ZAM_OK;
  for (long counter = 0;; ++counter) {
    CCString number;
    number.LongToString(counter, 16);
    CCString key("plorder");
    // The counter is written in hexadecimal and padded to two digits: 0 gives "plorder00", 10
    // gives "plorder0a" and 256 gives "plorder100".
    if (number.GetLength() < 2) key += "0";
    key += number;
    CCString text;
    files_.ReadEntryFromFile(text, section, key.c_str(), file.c_str());
    if (text.IsEmpty()) break;
    // After the first error the remaining keys are still read but not evaluated, so the loop only
    // ends at a missing key and values keeps what was appended before the error.
    if (firstError != ZAM_OK) continue;
    CZAMValueList entry;
    ZAMResult result = EvaluateText(text.c_str(), entry);
    if (result != ZAM_OK) firstError = result;
    // An evaluation that yields no value ends the walk even when it reports no error.
    if (entry.Length() == 0) break;
    ZAMResult added = values.AddValueList(entry);
    if (added != ZAM_OK && firstError == ZAM_OK) firstError = added;
  }
  return firstError;
}

// --- objects through the pipeline --------------------------------------------------

ZAMResult CZAMDeviceInst::GetObjectValues(const char* objectName, CZAMValueList& values,
                                          long timeout) {
  CZAMObject object(objectName);
  CZAMBinding binding(object);
  ZAMResult result = device_->Get(binding, timeout, nullptr);
  if (result != ZAM_OK) return result;
  return values.Clone(binding.ValueList());
}

ZAMResult CZAMDeviceInst::SetObjectValues(const char* objectName, const CZAMValueList& values) {
  CZAMObject object(objectName);
  CZAMBinding binding(object);
  ZAMResult result = binding.AddValueList(values);
  if (result != ZAM_OK) return result;
  return device_->Set(binding);
}

ZAMResult CZAMDeviceInst::GetAddress(UADDR& address, int& port) const {
  // The port comes from GetPortNumber, which is -1 for an invalid device.
  address = *static_cast<const UADDR*>(*device_);
  port = device_->GetPortNumber();
  return ZAM_OK;
}

// --- localisation ---------------------------------------------------------------------

ZAMResult CZAMDeviceInst::Localize(CZAMValue& value, const char* language) {
  return zam::model::LocalizeValue(files_.GetFileList(), files_.GetRoot().c_str(), value,
                                   language);
}

ZAMResult CZAMDeviceInst::LocalizeNumber(CZAMValue& value, const char* language) {
  return zam::model::LocalizeNumberValue(files_.GetFileList(), files_.GetRoot().c_str(), value,
                                         language);
}

ZAMResult CZAMDeviceInst::LocalizeValues(CZAMValueList& values, const char* language) {
  // Results are built in a separate list and copied in only at the end, so a failing store leaves
  // values as they were. For "$Ready" the key looked up is "Ready", without the "$".
  CZAMValueList localized;
  CZAMValue value;
  for (int i = 0; values.GetValueAt(i, value) == ZAM_OK; ++i) {
    ZAMValueType type = value.GetValueType();
    if (type == ZAM_TYPE_STRING || type == ZAM_TYPE_TOKEN_STRING) {
      CCString text;
      if (value.GetString(text) == ZAM_OK && text.GetAt(0) == '$') {
        CCString answer = zam::model::LookupLocalizedText(
            files_.GetFileList(), files_.GetRoot().c_str(), text.c_str() + 1, language);
        ZAMResult stored = value.SetString(answer.c_str(), ZAM_TYPE_STRING);
        if (stored != ZAM_OK) return stored;
      }
    }
    ZAMResult added = localized.AddValue(value);
    if (added != ZAM_OK) return added;
  }
  return values.Clone(localized);
}

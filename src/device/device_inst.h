// CZAMDeviceInst: the run-time context of one device handle. It joins the
// device, the device's model files (CZAMModelFileSet) and an expression
// evaluator, and it is what access functions receive: through it they
// evaluate other entries of the device's model files, get and set other
// objects through the device's get/set pipeline, read the device's address
// and localise values.
//
// An instance is made once per CZAMDevice handle, on the first operation that
// needs it (CZAMDevice::CreateDeviceInstance), and lives until the handle is
// freed, cloned into or reloaded. Once the device owns it, model
// identification (device/identify.h) fills its model-file list.
//
// Ownership: the device owns its instance; the instance owns its evaluator
// and its model-file set and points back at the device (not owned).
//
// Threads: an instance belongs to one thread at a time, like its device.
// What it shares with other threads (the database, the object tables, the
// path caches) locks itself.
#pragma once

#include <memory>

#include "expr/variable_source.h"
#include "model/model_files.h"
#include "zam/ccstring.h"
#include "zam/result.h"
#include "zam/uaddr.h"

class CZAMDevice;
class CZAMEvaluator;
class CZAMValue;
class CZAMValueList;

class CZAMDeviceInst : public CZAMVariableSource {
 public:
  // Evaluations of one instance may nest (an object whose expression reads
  // another object of the device). Deeper nesting than this fails with
  // ZAM_ERR_NULL_DATA instead of exhausting the stack: an object that reads
  // itself, directly or through others, ends there.
  static constexpr int kMaxEvaluationDepth = 48;

  // Makes the instance of a valid device: the model-file set below the
  // library's model root (with an empty file list) and the evaluator. Null
  // for an invalid device or when the instance cannot be allocated.
  static std::unique_ptr<CZAMDeviceInst> Make(CZAMDevice& device);
  // As Make, below another model root (tests).
  static std::unique_ptr<CZAMDeviceInst> Make(CZAMDevice& device, const char* modelRoot);
  // Makes the next count calls of Make fail as if memory had run out, so that
  // tests can show what the callers do without an instance.
  static void FailNextMakes(int count);

  ~CZAMDeviceInst() override;
  CZAMDeviceInst(const CZAMDeviceInst&) = delete;
  CZAMDeviceInst& operator=(const CZAMDeviceInst&) = delete;

  CZAMDevice* GetDevice() const { return device_; }
  CZAMEvaluator* GetEvaluator() const { return evaluator_.get(); }
  CZAMModelFileSet& GetModelFiles() { return files_; }
  const CZAMModelFileSet& GetModelFiles() const { return files_; }

  // --- operations for access functions ---------------------------------------

  // Get of objectName on the owning device with timeout and no language; on 0
  // values receives a copy of the binding's values (it is emptied first).
  ZAMResult GetObjectValues(const char* objectName, CZAMValueList& values, long timeout);
  // Set of objectName on the owning device with a binding carrying values.
  ZAMResult SetObjectValues(const char* objectName, const CZAMValueList& values);
  // The text of key in section along the model files (no default), evaluated
  // with this instance's evaluator into values. A key that no file has gives
  // ZAM_ERR_NO_ENTRY and leaves values alone.
  ZAMResult EvaluateEntry(CZAMValueList& values, const char* key, const char* section);
  // The texts of key from every model file that has it (none:
  // ZAM_ERR_NOT_FOUND), evaluated in list order into one working list that is
  // not emptied between texts; after each evaluation every value of the
  // working list that values does not hold yet is appended to values. The
  // first failing evaluation ends the walk with its code.
  ZAMResult CollectEntryValues(CZAMValueList& values, const char* key, const char* section);
  // values becomes: for an empty name one value of type none; else the
  // evaluator's variable of that name; else the model files' entry of section
  // "variables" evaluated anew (0 whatever the evaluation gives); none of
  // these: ZAM_ERR_NO_VARIABLE.
  ZAMResult GetVariableValue(CZAMValueList& values, const char* name);
  // Evaluates "plorder00", "plorder01", ... of section, all read from the one
  // file that defines "plorder00", appending their values to values; stops
  // after the first key that is missing or whose evaluation gives no value.
  // The first evaluation error, or 0; no file with "plorder00": that error.
  ZAMResult GetPLObjectValues(CZAMValueList& values, const char* section);
  // The owning device's address record and port; 0.
  ZAMResult GetAddress(UADDR& address, int& port) const;

  // --- localisation -------------------------------------------------------------

  // An integer or float becomes the string of its number with the language's
  // separators; any other value a string with the text found for its text (a
  // leading "$" dropped), falling back to English and then to the text.
  ZAMResult Localize(CZAMValue& value, const char* language);
  // Any value becomes the string of its text written as a number.
  ZAMResult LocalizeNumber(CZAMValue& value, const char* language);
  // Binding localisation: every string or token-string value that begins
  // with "$" is replaced by a string holding the text of its key; other
  // values stay as they are. The first failing store ends it with its code
  // (values then keep their former contents).
  ZAMResult LocalizeValues(CZAMValueList& values, const char* language);

  // --- the "#" variable reference of the evaluator ------------------------------
  bool GetModelVariable(const char* name, CCString& text) override;

 private:
  CZAMDeviceInst(CZAMDevice& device, const char* modelRoot);

  // Evaluates text with the evaluator under the nesting guard.
  ZAMResult EvaluateText(const char* text, CZAMValueList& values);

  CZAMDevice* device_;
  std::unique_ptr<CZAMEvaluator> evaluator_;
  CZAMModelFileSet files_;
  int depth_ = 0;
};

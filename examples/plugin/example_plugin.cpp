// An example plug-in: a shared library that adds two access functions to the
// expression language of model files, built against the installed public
// headers only.
//
// Installed as <plug-in root>/<listed directory>/example/example.so, it is the
// plug-in "example"; model files then call
//   example:greet(name)   -> the string "Hello, <name>"
//   example:length(text)  -> the integer number of characters of the text
// (in any letter case).
#include <string>

#include <zam/access.h>
#include <zam/value.h>
#include <zam/value_list.h>

namespace {

// The text of the first value of argument 0; "" without one.
std::string FirstText(CZAMValueList** args) {
  CZAMValue value;
  CCString text;
  if (args[0] != nullptr && args[0]->GetFirstValue(value) == ZAM_OK) value.GetString(text);
  return text.str();
}

ZAMResult Greet(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  const std::string greeting = "Hello, " + FirstText(args);
  return results.AddValue(CZAMValue(greeting.c_str(), ZAM_TYPE_STRING));
}

ZAMResult Length(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  results.RemoveAll();
  return results.AddValue(CZAMValue(static_cast<long>(FirstText(args).size())));
}

unsigned long Shutdown() { return 0; }

}  // namespace

// The start-up function: "<plug-in name>StartupPlugin", with C linkage and
// exported. Returning 0 accepts the start.
extern "C" __attribute__((visibility("default"))) unsigned long exampleStartupPlugin(
    CZAMLibRegEntry* record, unsigned long size) {
  if (record == nullptr || size != record->Size()) return 1;
  record->SetPluginVersion(1, 2, 3);
  record->SetShutdownFn(Shutdown);
  record->AddAccessFunction("Greet", Greet);
  record->AddAccessFunction("Length", Length);
  return 0;
}

// Test plug-in "slow": slow:wait(ms) stays inside the plug-in's code for the
// given time (at most one second) and then answers "done", so that a thread
// is likely inside the library while another stops the plug-in.
#include <chrono>
#include <thread>

#include <zam/access.h>
#include <zam/value.h>
#include <zam/value_list.h>

namespace {
ZAMResult Wait(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList** args) {
  CZAMValue v;
  long ms = 0;
  if (args[0] != nullptr && args[0]->GetFirstValue(v) == ZAM_OK) ms = v.GetInteger();
  if (ms > 1000) ms = 1000;
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  results.RemoveAll();
  return results.AddValue(CZAMValue("done", ZAM_TYPE_STRING));
}
}  // namespace

extern "C" __attribute__((visibility("default"))) unsigned long slowStartupPlugin(
    CZAMLibRegEntry* record, unsigned long) {
  record->SetPluginVersion(0, 1, 0);
  record->AddAccessFunction("Wait", Wait);
  return 0;
}

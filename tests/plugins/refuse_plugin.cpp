// Test plug-in "refuse": registers a function, then refuses its start. The
// manager must unload it and register nothing.
#include <zam/access.h>
#include <zam/value_list.h>

namespace {
ZAMResult Hidden(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList**) {
  results.RemoveAll();
  return ZAM_OK;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) unsigned long refuseStartupPlugin(
    CZAMLibRegEntry* record, unsigned long) {
  record->AddAccessFunction("Hidden", Hidden);
  return 1;
}

// Placeholders for start-up and shut-down steps of subsystems that are not
// built yet. Each is weak: the subsystem's own definition replaces it. When a
// subsystem defines a hook, its placeholder is deleted from this file.
#include "frame/hooks.h"

#include <filesystem>

#define ZAM_WEAK __attribute__((weak))

namespace zam::hooks {

ZAM_WEAK int PTS_startup() { return 0; }
ZAM_WEAK void PTS_cleanup() {}
ZAM_WEAK int PTS_LockArp() { return 0; }
ZAM_WEAK int PTS_UnlockArp() { return 0; }
ZAM_WEAK int SNMP_startup() { return 0; }
ZAM_WEAK void SNMP_cleanup() {}

ZAM_WEAK void ScanObjectCacheInfo() {}

ZAM_WEAK void PurgeModelFileCaches() {}

ZAM_WEAK ZAMResult LoadDatabase() { return ZAM_OK; }
ZAM_WEAK ZAMResult SaveDatabase() { return ZAM_OK; }

}  // namespace zam::hooks

// Placeholders for start-up and shut-down steps of subsystems that are not
// built yet. Each is weak: the subsystem's own definition replaces it. When a
// subsystem defines a hook, its placeholder is deleted from this file.
#include "frame/hooks.h"

#define ZAM_WEAK __attribute__((weak))

namespace zam::hooks {


ZAM_WEAK ZAMResult LoadDatabase() { return ZAM_OK; }
ZAM_WEAK ZAMResult SaveDatabase() { return ZAM_OK; }

}  // namespace zam::hooks

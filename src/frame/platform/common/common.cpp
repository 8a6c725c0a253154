// Start-up and clean-up of the platform layer. The layer needs no setting up:
// its locks and caches are made on first use and are safe to use before
// start-up and after clean-up. Files kept in memory (_IniDiskAccess) stay
// kept across a clean-up, because the model-file path cache that asked for
// them outlives the library handle; they are dropped only through
// _IniDiskAccess(path, 1).
#include "frame/hooks.h"

namespace zam::hooks {

int Qxcommon_startup() { return 1; }

void Qxcommon_cleanup() {}

}  // namespace zam::hooks

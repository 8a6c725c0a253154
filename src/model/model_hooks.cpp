// The model subsystem's steps of library start-up and the purge.
#include "frame/hooks.h"
#include "model/localize.h"
#include "model/model_files.h"

namespace zam::model {
CCString LibraryModelRoot() { return CCString(); }
}  // namespace zam::model

namespace zam::hooks {

void PurgeModelFileCaches() {
  zam::model::PurgeModelPathCache();
  zam::model::PurgeLocalePathCache();
}

}  // namespace zam::hooks

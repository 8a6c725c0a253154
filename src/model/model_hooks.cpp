// The model subsystem's steps of library start-up and the purge.
#include "frame/globals.h"
#include "frame/hooks.h"
#include "frame/platform/os/dfile.h"
#include "model/localize.h"
#include "model/model_files.h"

namespace zam::model {
CCString LibraryModelRoot() { return zam::frame::ModelRoot(); }
}  // namespace zam::model

namespace zam::hooks {

// A file below the model root, resolved through the model path cache.
bool ModelFileExists(const char* relativePath) {
  if (relativePath == nullptr || *relativePath == '\0') return false;
  CCString path;
  zam::model::ResolveModelPath(path, zam::frame::ModelRoot().c_str(), relativePath);
  return DFile::Exist(path.c_str());
}

void PurgeModelFileCaches() {
  zam::model::PurgeModelPathCache();
  zam::model::PurgeLocalePathCache();
}

}  // namespace zam::hooks

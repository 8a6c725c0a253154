// Placeholders for start-up and shut-down steps of subsystems that are not
// built yet. Each is weak: the subsystem's own definition replaces it. When a
// subsystem defines a hook, its placeholder is deleted from this file.
#include "frame/hooks.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "frame/globals.h"

#define ZAM_WEAK __attribute__((weak))

namespace zam::hooks {

ZAM_WEAK void ScanObjectCacheInfo() {}

// The file below the model root, its "\\" turned into "/".
ZAM_WEAK bool ModelFileExists(const char* relativePath) {
  if (relativePath == nullptr || *relativePath == '\0') return false;
  std::string path = std::string(zam::frame::ModelRoot().c_str()) + relativePath;
  for (char& ch : path) {
    if (ch == '\\') ch = '/';
  }
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

ZAM_WEAK ZAMResult LoadDatabase() { return ZAM_OK; }
ZAM_WEAK ZAMResult SaveDatabase() { return ZAM_OK; }

}  // namespace zam::hooks

/*
 * Turns source-relative paths into absolute ones and makes a fresh scratch directory under the
 * build tree for each call.
 */
#include "support/paths.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace zamtest {
std::string SourcePath(const std::string& relative) {
  return std::string(ZAM_SOURCE_DIR) + "/" + relative;
}

std::string ScratchDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  std::filesystem::path p = std::filesystem::path(ZAM_BINARY_DIR) / "scratch" /
                            (tag + "-" + std::to_string(getpid()) + "-" +
                             std::to_string(counter++));
  // Emptied first in case a stale directory of that name exists.
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}
}  // namespace zamtest

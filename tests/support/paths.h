// Paths shared by the tests: the source tree (sample models, fixtures) and a
// fresh scratch directory per test.
#pragma once
#include <string>

namespace zamtest {
// Absolute path of a file or directory in the source tree, e.g. "models".
std::string SourcePath(const std::string& relative);
// A new, empty directory under the build tree, unique per call.
std::string ScratchDir(const std::string& tag);
}  // namespace zamtest

// The object-cache-information scan: every model family's "object cache
// info" sections register their objects with the policies they name.
//
// Below the model root R, every entry P (file or directory) is a family
// candidate; its name without extension, N, names the family file
// P\N.zam, and the add-on files P\*.zap and P\*.zac carry further sections.
// Entries whose N is empty or starts with "." are skipped. The first
// registration of a name fixes its table timeout, so names met before (or
// earlier in the scan) keep theirs.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frame/platform/profile.h"
#include "frame/platform/stringlist.h"
#include "object/object_table.h"
#include "zam/object.h"

namespace zam::object {
namespace {

constexpr const char* kSection = "object cache info";

// Entry names of a directory, sorted so that the scan order (and so which
// of two conflicting policies wins) does not depend on the file system.
std::vector<std::string> ListDirectory(const std::string& directory, bool filesOnly) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(std::string(xPlatformPath(directory.c_str()).c_str()),
                                         ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (filesOnly && !it->is_regular_file(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasExtension(const std::string& name, const char* extension) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && CCString(name.substr(dot).c_str()).ICompare(extension) == 0;
}

// The last name component without its extension.
std::string FamilyName(const std::string& entry) {
  const size_t dot = entry.rfind('.');
  return dot == std::string::npos ? entry : entry.substr(0, dot);
}

void ReadSection(const std::string& file) {
  CCStringList keys;
  xGetPrivateProfileStringList(kSection, nullptr, "", keys, file.c_str());
  for (int i = 0; i < keys.Length(); ++i) {
    const CCString* key = keys.Get(i);
    if (key == nullptr || key->IsEmpty()) continue;
    CCString policy;
    xGetPrivateProfileCCString(kSection, key->c_str(), "", policy, file.c_str());
    // Registers the name with this policy unless it is known already.
    CZAMObject registered(key->c_str(), PolicyTimeout(policy.c_str()));
  }
}

}  // namespace

void ScanObjectCacheInfoIn(const CCString& root) {
  std::string base = root.c_str();
  if (base.empty()) return;
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  for (const std::string& entry : ListDirectory(base, false)) {
    const std::string family = FamilyName(entry);
    if (family.empty() || family[0] == '.') continue;
    const std::string directory = base + entry + "\\";
    const std::string familyFile = directory + family + ".zam";
    _IniDiskAccess(familyFile.c_str(), 0);
    ReadSection(familyFile);
    const std::vector<std::string> files = ListDirectory(directory, true);
    for (const char* extension : {".zap", ".zac"}) {
      for (const std::string& name : files) {
        if (HasExtension(name, extension)) ReadSection(directory + name);
      }
    }
  }
}

}  // namespace zam::object

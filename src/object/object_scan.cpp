// The object-cache-information scan: every model family's "object cache
// info" sections register their objects with the policies they name.
//
// Below the model root R, every entry P (file or directory) is a family
// candidate; its name without extension, N, names the family file
// P\N.zam, and the add-on files P\*.zap and P\*.zac carry further sections.
// Entries whose N is empty or starts with "." are skipped. The first
// registration of a name fixes its table timeout, so names met before (or
// earlier in the scan) keep theirs.
#include <mutex>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/hooks.h"
#include "frame/platform/os/findfile.h"
#include "frame/platform/common/profile.h"
#include "frame/platform/common/stringlist.h"
#include "frame/platform/common/util.h"
#include "object/object_table.h"
#include "zam/object.h"

namespace zam::object {
namespace {

constexpr const char* kSection = "object cache info";

// The family files a scan asked the profile reader to keep in memory. The
// next scan (after a purge of the cached model files, or in a later life of
// the library) drops those copies first, so that it reads every family file
// as it is on disk now: their paths are not the ones the model path cache
// keeps, so the path cache's purge does not reach them.
struct KeptFamilyFiles {
  std::mutex lock;
  std::vector<std::string> paths;
};

KeptFamilyFiles& Kept() {
  static KeptFamilyFiles* kept = new KeptFamilyFiles;  // never destroyed: usable during exit
  return *kept;
}

void DropKeptFamilyFiles() {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> hold(Kept().lock);
    paths.swap(Kept().paths);
  }
  for (const std::string& path : paths) _IniDiskAccess(path.c_str(), 1);
}

void KeepFamilyFile(const std::string& path) {
  if (_IniDiskAccess(path.c_str(), 0) == 0) return;  // nothing kept
  std::lock_guard<std::mutex> hold(Kept().lock);
  Kept().paths.push_back(path);
}

// Calls visit with the name of every entry matching pattern, in the byte
// order of the names (so which of two conflicting policies wins does not
// depend on the file system).
template <typename Visit>
void ForEachMatch(const std::string& pattern, Visit visit) {
  XFINDHANDLE search = xFindFirstFile(pattern.c_str());
  if (search == nullptr) return;
  do {
    visit(std::string(xFindGetFileStr(search)));
  } while (xFindNextFile(search));
  xFindClose(search);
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
  DropKeptFamilyFiles();
  ForEachMatch(base + "*", [&](const std::string& entry) {
    CCString family;
    xSplitPath((base + entry).c_str(), nullptr, nullptr, &family, nullptr);
    if (family.IsEmpty() || family.GetAt(0) == '.') return;
    const std::string directory = base + entry + "\\";
    const std::string familyFile = directory + family.c_str() + ".zam";
    KeepFamilyFile(familyFile);
    ReadSection(familyFile);
    for (const char* addOns : {"*.zap", "*.zac"}) {
      ForEachMatch(directory + addOns, [&](const std::string& name) {
        ReadSection(directory + name);
      });
    }
  });
}

}  // namespace zam::object

namespace zam::hooks {

// Run by Create (or its loader thread) under the object-id table's lock, and
// again after every purge of the cached model files.
void ScanObjectCacheInfo() { zam::object::ScanObjectCacheInfoIn(zam::frame::ModelRoot()); }

}  // namespace zam::hooks

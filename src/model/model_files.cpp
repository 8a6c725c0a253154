// The model-file path cache and the look-ups of CZAMModelFileSet.
#include "model/model_files.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "frame/globals.h"
#include "frame/platform/os/dfile.h"
#include "frame/platform/common/profile.h"

using zam::platform::Profile;

namespace {

// --- the path cache -----------------------------------------------------------
//
// Key -> full path (as the library writes it, with "\\") and, once a look-up
// needed it, the file parsed. The parsed copy lives as long as the entry:
// that is what makes an edited file invisible until the next purge.

struct CacheEntry {
  std::string path;
  std::shared_ptr<const Profile> parsed;  // null until first needed
};

struct PathCache {
  std::mutex mutex;
  std::unordered_map<std::string, CacheEntry> entries;
  std::atomic<uint64_t> generation{1};
};

PathCache& TheCache() {
  static PathCache* cache = new PathCache;  // never destroyed: usable during exit
  return *cache;
}

void CutPath(std::string& path) {
  if (path.size() > static_cast<size_t>(zam::model::kMaxPathLength)) {
    path.resize(zam::model::kMaxPathLength);
  }
}

// Looks key up; on a miss stores path and lets the profile reader keep the
// file in memory. Returns the cached path.
std::string Resolve(const std::string& key, std::string path) {
  CutPath(path);
  PathCache& cache = TheCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) return it->second.path;
    cache.entries.emplace(key, CacheEntry{path, nullptr});
  }
  _IniDiskAccess(path.c_str(), 0);
  return path;
}

std::shared_ptr<const Profile> ParseFile(const std::string& path) {
  std::string platformPath = xPlatformPath(path.c_str()).str();
  std::ifstream in(platformPath, std::ios::binary);
  if (!in) return zam::platform::ParseProfile("");
  std::ostringstream text;
  text << in.rdbuf();
  return zam::platform::ParseProfile(text.str());
}

// The parsed file behind a cache key (resolving it first when needed). A
// missing file parses as a file without entries.
std::shared_ptr<const Profile> ResolveParsed(const std::string& key, const std::string& path) {
  std::string full = Resolve(key, path);
  PathCache& cache = TheCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end() && it->second.parsed) return it->second.parsed;
  }
  // Parse outside the lock; the first copy stored wins.
  std::shared_ptr<const Profile> parsed = ParseFile(full);
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto it = cache.entries.find(key);
  if (it == cache.entries.end()) return parsed;  // purged meanwhile: use it once
  if (!it->second.parsed) it->second.parsed = parsed;
  return it->second.parsed;
}

std::string PathKey(const char* root, const char* relativeName) {
  std::string key(root ? root : "");
  key += '\\';
  key += relativeName ? relativeName : "";
  return key;
}

void AppendLower(std::string& out, const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    char c = *p;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

// Bound on remembered answers per set: look-ups of arbitrary names (objects a
// caller asks for) must not grow a set without limit.
constexpr size_t kMaxMemo = 4096;

}  // namespace

namespace zam::model {

ZAMResult ResolveModelPath(CCString& path, const char* root, const char* relativeName) {
  std::string full(root ? root : "");
  full += relativeName ? relativeName : "";
  path = Resolve(PathKey(root, relativeName), std::move(full));
  return ZAM_OK;
}

// The key is the same as ResolveModelPath's for the same file, so both
// resolvers share one entry; it includes the root and the extension, so that
// a second library start on another root, or another extension, never gets
// a path cached for the first.
ZAMResult ResolveModelFile(CCString& path, const char* root, const char* name,
                           const char* extension) {
  std::string relative(name ? name : "");
  relative += '\\';
  relative += name ? name : "";
  relative += extension ? extension : "";
  return ResolveModelPath(path, root, relative.c_str());
}

bool ModelFileExistsBelow(const char* root, const char* name) {
  if (name == nullptr || *name == '\0') return false;
  CCString path;
  ResolveModelFile(path, root, name, ".zam");
  return DFile::Exist(path.c_str());
}

bool ModelFileExists(const char* name) {
  return ModelFileExistsBelow(LibraryModelRoot().c_str(), name);
}

void PurgeModelPathCache() {
  PathCache& cache = TheCache();
  std::unordered_map<std::string, CacheEntry> dropped;  // freed after the lock
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto& entry : cache.entries) _IniDiskAccess(entry.second.path.c_str(), 1);
    dropped.swap(cache.entries);
    cache.generation.fetch_add(1, std::memory_order_acq_rel);
  }
}

uint64_t PurgeGeneration() { return TheCache().generation.load(std::memory_order_acquire); }

size_t ModelPathCacheSize() {
  PathCache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.entries.size();
}

}  // namespace zam::model


// --- CZAMModelFileSet -------------------------------------------------------------

CZAMModelFileSet::CZAMModelFileSet() : root_(zam::model::LibraryModelRoot()) {}

CZAMModelFileSet::CZAMModelFileSet(const char* root) : root_(root) {}

CZAMModelFileSet::~CZAMModelFileSet() = default;

void CZAMModelFileSet::ListChanged() {
  resolvedValid_ = false;
  memo_.clear();
  sections_.clear();
}

void CZAMModelFileSet::ClearFileList() {
  files_.RemoveAll();
  ListChanged();
}

void CZAMModelFileSet::AddFile(const char* relativeName) {
  files_.AddTail(relativeName);
  ListChanged();
}

void CZAMModelFileSet::SetFileList(const CCStringList& files) {
  files_ = files;
  ListChanged();
}

void CZAMModelFileSet::Refresh() {
  uint64_t generation = zam::model::PurgeGeneration();
  if (resolvedValid_ && generation == resolvedGeneration_) return;
  memo_.clear();
  sections_.clear();
  resolved_.clear();
  int n = files_.Length();
  resolved_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const CCString* name = files_.Get(i);
    std::string full(root_.str());
    full += name ? name->str() : std::string();
    resolved_.push_back(ResolveParsed(PathKey(root_.c_str(), name ? name->c_str() : ""), full));
  }
  resolvedGeneration_ = generation;
  resolvedValid_ = true;
}

const Profile* CZAMModelFileSet::FileAt(int index) {
  Refresh();
  if (index < 0 || static_cast<size_t>(index) >= resolved_.size()) return nullptr;
  return resolved_[static_cast<size_t>(index)].get();
}

ZAMResult CZAMModelFileSet::ReadParsed(std::string& text, const Profile& file,
                                       const char* section, const char* key) {
  text.clear();
  if (section == nullptr || key == nullptr) return ZAM_ERR_NO_ENTRY;
  const std::string* value = file.Find(section, key);
  if (value == nullptr || value->empty()) return ZAM_ERR_NO_ENTRY;
  constexpr size_t kFull = zam::model::kEntryBufferSize - 1;
  if (value->size() >= kFull) {
    text.assign(*value, 0, kFull);
    return ZAM_ERR_VALUE_TOO_LONG;
  }
  text = *value;
  return ZAM_OK;
}

const std::vector<const zam::platform::ProfileSection*>& CZAMModelFileSet::SectionsOf(
    const char* section) {
  std::string name;
  AppendLower(name, section);
  auto it = sections_.find(name);
  if (it != sections_.end()) return it->second;
  if (sections_.size() >= kMaxMemo) sections_.clear();
  std::vector<const zam::platform::ProfileSection*> found;
  found.reserve(resolved_.size());
  for (const auto& file : resolved_) {
    found.push_back(section != nullptr ? file->FindSection(section) : nullptr);
  }
  return sections_.emplace(std::move(name), std::move(found)).first->second;
}

const std::string* CZAMModelFileSet::FindIn(const zam::platform::ProfileSection* section,
                                            const char* key) {
  if (section == nullptr || key == nullptr) return nullptr;
  auto it = section->index.find(std::string_view(key));
  return it == section->index.end() ? nullptr : &section->entries[it->second].second;
}

ZAMResult CZAMModelFileSet::ReadEntry(CCString& text, const char* section, const char* key,
                                      const char* defaultText, const char* file) const {
  char buffer[zam::model::kEntryBufferSize];
  int n = xGetPrivateProfileString(section, key, defaultText ? defaultText : "", buffer,
                                   sizeof(buffer), file);
  text = CCString(buffer, n);
  if (n == 0) return ZAM_ERR_NO_ENTRY;
  if (n == zam::model::kEntryBufferSize - 1) return ZAM_ERR_VALUE_TOO_LONG;
  return ZAM_OK;
}

ZAMResult CZAMModelFileSet::FindEntry(CCString& text, const char* section, const char* key,
                                      const char* defaultText) {
  Refresh();
  // Remembered answer for this list and generation.
  std::string memoKey;
  memoKey.reserve(64);
  AppendLower(memoKey, section);
  memoKey += '\x01';
  AppendLower(memoKey, key);
  auto hit = memo_.find(memoKey);
  if (hit != memo_.end()) {
    position_ = hit->second.position;
    if (hit->second.result == ZAM_OK) {
      text = CCString(std::string_view(hit->second.text));
    } else {
      text = defaultText ? defaultText : "";
    }
    return hit->second.result;
  }

  ZAMResult result = ZAM_OK;
  const std::vector<const zam::platform::ProfileSection*>& sections = SectionsOf(section);
  for (size_t i = 0; i < sections.size(); ++i) {
    position_ = static_cast<int32_t>(i);
    result = ZAM_ERR_NO_ENTRY;
    const std::string* value = FindIn(sections[i], key);
    if (value == nullptr || value->empty()) continue;
    // The first non-empty text wins, a cut one included: it is the answer
    // (cut as the buffer cuts it), not a failure.
    constexpr size_t kFull = zam::model::kEntryBufferSize - 1;
    std::string_view found(*value);
    if (found.size() >= kFull) found = found.substr(0, kFull);
    result = ZAM_OK;
    text = CCString(found);
    if (!remember_) return result;
    if (memo_.size() >= kMaxMemo) memo_.clear();
    memo_.emplace(std::move(memoKey), MemoEntry{position_, result, std::string(found)});
    return result;
  }
  position_ = 0;
  text = defaultText ? defaultText : "";
  if (!remember_) return result;
  if (memo_.size() >= kMaxMemo) memo_.clear();
  memo_.emplace(std::move(memoKey), MemoEntry{0, result, std::string()});
  return result;
}

ZAMResult CZAMModelFileSet::FindEntrySource(CCString& fileName, const char* section,
                                            const char* key) {
  CCString text;
  ZAMResult result = FindEntry(text, section, key, nullptr);
  if (result == ZAM_OK) {
    const CCString* name = files_.Get(position_);
    fileName = name ? *name : CCString();
    return ZAM_OK;
  }
  fileName.Empty();
  return result;
}

ZAMResult CZAMModelFileSet::CollectEntries(CCStringList& texts, const char* section,
                                           const char* key) {
  texts.RemoveAll();
  Refresh();
  std::string value;
  for (const auto& file : resolved_) {
    ReadParsed(value, *file, section, key);
    if (!value.empty()) texts.AddTail(value.c_str());
  }
  return ZAM_OK;
}

ZAMResult CZAMModelFileSet::ReadEntryFromFile(CCString& text, const char* section,
                                              const char* key, const char* relativeName) {
  std::string full(root_.str());
  full += relativeName ? relativeName : "";
  std::shared_ptr<const Profile> file =
      ResolveParsed(PathKey(root_.c_str(), relativeName), full);
  std::string value;
  ZAMResult result = ReadParsed(value, *file, section, key);
  text = CCString(std::string_view(value));
  return value.empty() ? result : ZAM_OK;
}

ZAMResult CZAMModelFileSet::ListSectionKeys(CCStringList& keys, const char* section) {
  Refresh();
  if (section != nullptr) {
    for (const auto& file : resolved_) {
      const zam::platform::ProfileSection* s = file->FindSection(section);
      if (s == nullptr) continue;
      for (const auto& entry : s->entries) keys.AddTail(entry.first.c_str());
    }
  }
  if (keys.Length() == 0) {
    position_ = 0;
    return ZAM_ERR_NOT_FOUND;
  }
  return ZAM_OK;
}

/*
 * Parses INI-style text into a Profile of ordered sections and keys, and serves the x...Profile...
 * functions that read one value as an int, a buffer, a CCString or a list, or list the names of
 * sections or keys when section or key is null. A process-wide cache keyed by platform path holds
 * parsed files that _IniDiskAccess(path, 0) asked to keep, and _IniDiskAccess(path, 1) drops them.
 * Lookup returns the kept copy when there is one, else parses the disk file again on each call and
 * keeps nothing. Paths with backslashes are turned into forward-slash form before the cache is
 * searched or the file opened. Kept profiles are immutable and shared through shared_ptr, so
 * readers hold the mutex only to copy the pointer.
 */
#include "frame/platform/common/profile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <sstream>

#include "frame/platform/common/stringlist.h"

namespace zam::platform {
namespace {

inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed; line breaks are already removed by the parser.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The kept files, keyed by platform path. Readers copy the shared_ptr under
// a shared lock and then read the immutable snapshot without any lock.
struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct Cache {
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const Profile>, PathHash, std::equal_to<>> files;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: usable during exit
  return *cache;
}

// Reads a whole file; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& out) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;  // opens, but reads nothing
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return false;
  out = std::move(buf).str();
  return true;
}

std::shared_ptr<const Profile> LoadFromDisk(const std::string& path) {
  std::string text;
  if (!ReadFile(path, text)) return nullptr;
  return ParseProfile(text);
}

const std::shared_ptr<const Profile>& EmptyProfile() {
  // One shared empty profile, never destroyed, stands for a missing or unreadable file.
  static const auto* empty = new std::shared_ptr<const Profile>(std::make_shared<Profile>());
  return *empty;
}

// The profile of file: the kept copy, or a fresh parse of the disk file (an
// empty profile when it cannot be read).
std::shared_ptr<const Profile> Lookup(const char* file) {
  if (!file) return EmptyProfile();
  // Paths in the platform form are looked up as they are, without a copy.
  std::string converted;
  std::string_view path(file);
  // Only a path that contains a backslash is converted, into `converted`, which must outlive
  // `path`.
  if (path.find('\\') != std::string_view::npos) {
    converted = xPlatformPath(file).str();
    path = converted;
  }
  {
    Cache& c = TheCache();
    std::shared_lock lock(c.mutex);
    auto it = c.files.find(path);
    // A copy of the shared_ptr is returned, so the profile stays alive even if another thread
    // drops it from the cache.
    if (it != c.files.end()) return it->second;
  }
  // A file that is not kept is read and parsed again on every call, and the result is not cached.
  auto p = LoadFromDisk(std::string(path));
  return p ? p : EmptyProfile();
}

// Key names of a section, or section names of the file.
std::vector<std::string_view> Names(const Profile& p, const char* section) {
  // The views point into p, so the caller must keep the profile alive while using the names.
  std::vector<std::string_view> names;
  if (!section) {
    for (const auto& s : p.sections) names.emplace_back(s.name);
  } else if (const ProfileSection* s = p.FindSection(section)) {
    for (const auto& e : s->entries) names.emplace_back(e.first);
  }
  return names;
}

}  // namespace

// Case is folded before hashing, so strings that NoCaseEqual treats as equal always hash the same.
size_t NoCaseHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the lower-cased bytes.
  size_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= Lower(c);
    h *= 1099511628211ull;
  }
  return h;
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

const ProfileSection* Profile::FindSection(std::string_view name) const {
  auto it = index.find(name);
  // index maps a name to its position in sections, so the returned pointer stays valid while the
  // profile exists.
  return it == index.end() ? nullptr : &sections[it->second];
}

const std::string* Profile::Find(std::string_view section, std::string_view key) const {
  const ProfileSection* s = FindSection(section);
  if (!s) return nullptr;
  auto it = s->index.find(key);
  return it == s->index.end() ? nullptr : &s->entries[it->second].second;
}

std::shared_ptr<const Profile> ParseProfile(std::string_view text) {
  auto p = std::make_shared<Profile>();
  // A leading UTF-8 byte order mark is skipped so it does not become part of the first line.
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
  ProfileSection* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end;
    // A line may end in \r\n, \r or \n; for example "a\r\nb" yields the lines "a" and "b".
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    // Only a line whose first non-blank character is ';' is a comment; a ';' later in a line stays
    // part of the value.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      line.remove_prefix(1);
      size_t close = line.find(']');
      // Without a closing bracket the rest of the line is the name; for example "[ Main ]x" names
      // the section "Main".
      std::string_view name = TrimBlanks(close == std::string_view::npos ? line : line.substr(0, close));
      auto it = p->index.find(name);
      if (it != p->index.end()) {
        current = &p->sections[it->second];  // a repeated section continues the first
      } else {
        p->index.emplace(std::string(name), p->sections.size());
        // current is set again right after emplace_back, since the vector may move its elements
        // when it grows.
        p->sections.emplace_back();
        current = &p->sections.back();
        current->name = std::string(name);
      }
      continue;
    }
    size_t eq = line.find('=');
    // Lines without '=' and lines before the first section are ignored.
    if (eq == std::string_view::npos || !current) continue;
    std::string_view key = TrimBlanks(line.substr(0, eq));
    if (key.empty()) continue;
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    if (current->index.find(key) != current->index.end()) continue;  // the first one wins
    current->index.emplace(std::string(key), current->entries.size());
    current->entries.emplace_back(std::string(key), std::string(value));
  }
  return p;
}

size_t KeptProfileCount() {
  Cache& c = TheCache();
  std::shared_lock lock(c.mutex);
  return c.files.size();
}

}  // namespace zam::platform

using zam::platform::Lookup;
using zam::platform::Names;
using zam::platform::Profile;

CCString xPlatformPath(const char* path) {
  if (!path) return CCString();
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return CCString(std::move(s));
}

int xGetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                          const char* file) {
  if (!section || !key) return defaultValue;
  try {
    auto p = Lookup(file);
    const std::string* v = p->Find(section, key);
    if (!v) return defaultValue;
    // The value is read as decimal, so "  42abc" gives 42; a value with no digits gives 0, not
    // defaultValue.
    return static_cast<int>(CCString(std::string_view(*v)).ToLong(10));
  } catch (const std::bad_alloc&) {
    return defaultValue;
  }
}

int xGetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, int size, const char* file) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  try {
    auto p = Lookup(file);
    if (!section || !key) {
      // NUL-separated list ending in a second NUL; a list that does not
      // fit is cut to size-2 characters and still ends in two NULs.
      std::string list;
      for (std::string_view name : Names(*p, section)) {
        list += name;
        list += '\0';
      }
      // Trace with size 5 and names "ab" and "cd": list is "ab\0cd\0", 6 bytes, too long, so 3
      // bytes are copied, two zeros end the buffer and 3 is returned.
      if (size < 2) return 0;
      if (list.size() + 1 <= static_cast<size_t>(size)) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        // An empty list still ends in two zeros, which needs size >= 2.
        if (list.empty()) buffer[1] = '\0';
        return static_cast<int>(list.size());
      }
      std::memcpy(buffer, list.data(), size - 2);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    const std::string* v = p->Find(section, key);
    std::string_view text = v ? std::string_view(*v) : std::string_view(defaultText ? defaultText : "");
    // The value is cut to size-1 characters; the return is the number copied, not the full length.
    int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
  } catch (const std::bad_alloc&) {
    buffer[0] = '\0';
    return 0;
  }
}

int xGetPrivateProfileCCString(const char* section, const char* key, const char* defaultText,
                               CCString& out, const char* file) {
  try {
    auto p = Lookup(file);
    if (!section || !key) {
      std::string joined;
      for (std::string_view name : Names(*p, section)) {
        // Names are joined with '='; for example sections "A" and "B" give "A=B" and return 3.
        if (!joined.empty()) joined += '=';
        joined += name;
      }
      out = CCString(std::move(joined));
      return out.GetLength();
    }
    const std::string* v = p->Find(section, key);
    out = v ? CCString(std::string_view(*v)) : CCString(defaultText ? defaultText : "");
    return out.GetLength();
  } catch (const std::bad_alloc&) {
    out.Empty();
    return 0;
  }
}

int xGetPrivateProfileStringList(const char* section, const char* key, const char* defaultText,
                                 CCStringList& list, const char* file) {
  list.RemoveAll();
  try {
    auto p = Lookup(file);
    if (!section || !key) {
      // The name is copied into a string because the view is not zero-terminated.
      for (std::string_view name : Names(*p, section)) list.AddTail(std::string(name).c_str());
    } else if (const std::string* v = p->Find(section, key)) {
      list.AddTail(v->c_str());
    } else if (defaultText && *defaultText) {
      list.AddTail(defaultText);
    }
  } catch (const std::bad_alloc&) {
    list.RemoveAll();
  }
  return list.Length();
}

int _IniDiskAccess(const char* path, int mode) {
  if (!path) return 0;
  try {
    std::string key = xPlatformPath(path).str();
    auto& cache = zam::platform::TheCache();
    // Mode 0 keeps the file in memory, mode 1 drops it, and any other mode returns 0.
    if (mode == 0) {
      {
        std::shared_lock lock(cache.mutex);
        // A file already kept is not read again, so changes on disk are not seen until it is
        // dropped.
        if (cache.files.count(key)) return 1;
      }
      auto p = zam::platform::LoadFromDisk(key);  // parse outside the lock
      if (!p) return 0;
      std::unique_lock lock(cache.mutex);
      cache.files.try_emplace(std::move(key), std::move(p));  // a racing keeper wins
      return 1;
    }
    if (mode == 1) {
      std::shared_ptr<const Profile> dropped;  // freed after the lock is released
      std::unique_lock lock(cache.mutex);
      auto it = cache.files.find(key);
      if (it != cache.files.end()) {
        dropped = std::move(it->second);
        cache.files.erase(it);
      }
      // Dropping a path that was not kept still returns 1.
      return 1;
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

/*
 * Takes a snapshot of one directory when a search starts. Entries whose names match the mask,
 * ignoring ASCII case, are kept with a directory flag and sorted by bytes. They are held in a heap
 * XFindState, which is the handle. The other calls move or read its cursor current, and xFindClose
 * deletes it.
 */
#include "frame/platform/os/findfile.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frame/platform/common/profile.h"
#include "frame/platform/common/util.h"

struct XFindState {
  struct Entry {
    std::string name;
    bool directory;
  };
  std::vector<Entry> entries;
  size_t current = 0;
};

XFINDHANDLE xFindFirstFile(const char* pattern) {
  if (!pattern || !*pattern) return nullptr;
  try {
    std::string p = xPlatformPath(pattern).str();
    size_t sep = p.rfind('/');
    std::string dir = sep == std::string::npos ? "." : (sep == 0 ? "/" : p.substr(0, sep));
    std::string mask = sep == std::string::npos ? p : p.substr(sep + 1);
    if (mask.empty()) return nullptr;

    auto state = std::make_unique<XFindState>();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec) return nullptr;
    // increment(ec) instead of ++ stops the listing at a read error, keeping what was found,
    // rather than throwing.
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (name == "." || name == "..") continue;
      if (!wcmatchstrings(mask.c_str(), name.c_str(), WCM_NOCASE)) continue;
      std::error_code dec;
      bool isDir = it->is_directory(dec);
      state->entries.push_back({std::move(name), isDir && !dec});
    }
    // A non-null handle thus holds at least one entry, so current 0 is always valid.
    if (state->entries.empty()) return nullptr;
    std::sort(state->entries.begin(), state->entries.end(),
              [](const XFindState::Entry& a, const XFindState::Entry& b) { return a.name < b.name; });
    return state.release();  // owned by the caller until xFindClose
  } catch (const std::exception&) {
    return nullptr;
  }
}

int xFindNextFile(XFINDHANDLE handle) {
  // At the last entry current stays put, so its name stays readable.
  if (!handle || handle->current + 1 >= handle->entries.size()) return 0;
  ++handle->current;
  return 1;
}

const char* xFindGetFileStr(XFINDHANDLE handle) {
  if (!handle || handle->current >= handle->entries.size()) return "";
  return handle->entries[handle->current].name.c_str();
}

bool xFindIsDirectory(XFINDHANDLE handle) {
  return handle && handle->current < handle->entries.size() &&
         handle->entries[handle->current].directory;
}

void xFindClose(XFINDHANDLE handle) { std::unique_ptr<XFindState> owned(handle); }

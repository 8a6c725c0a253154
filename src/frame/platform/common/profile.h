// Profile (INI) files: the reader behind model files, localisation files and
// "demo.zam".
//
// Format, as read:
//   - an optional UTF-8 byte-order mark at the start; lines end in LF, CR LF
//     or a lone CR;
//   - blank lines and lines whose first non-blank character is ';' are
//     ignored;
//   - "[name]" starts a section (blanks around the name are dropped; a header
//     without ']' takes the rest of the line as the name);
//   - "key=value" adds an entry to the current section: the line is split at
//     the first '=', key and value lose their surrounding blanks (space, tab)
//     and are otherwise kept as written: quotes are NOT stripped, a ';' after
//     the value is part of it;
//   - other lines (no '=', an empty key, entries before the first section)
//     are ignored.
// Section and key names match without regard to ASCII case. The first of
// duplicate keys wins; a section that appears twice reads as one section
// (keys of the later copy are added when new). A missing or unreadable file
// reads as empty.
//
// Caching: _IniDiskAccess(path, 0) parses the file once and keeps it in
// memory; every later read of that path uses the kept copy and never touches
// the disk. _IniDiskAccess(path, 1) drops the copy (the next read goes to the
// disk again). Reads of files that are not kept parse the file on each call.
//
// Paths may be written with "\\" (model-root style); they are turned into the
// platform form with xPlatformPath before use and before keying the cache.
//
// Every function is safe to call from any thread at any time; the read path
// takes a shared lock only long enough to pick up the kept copy.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zam/ccstring.h"

class CCStringList;

// --- reading ---------------------------------------------------------------

// The entry's value as a decimal integer (optional blanks and sign, then the
// leading digits; out-of-range values saturate at the 32-bit limits). A
// missing entry gives defaultValue; a value without digits gives 0.
int xGetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                          const char* file);

// Copies the entry's value (or defaultText when the entry is missing; a null
// defaultText reads as "") into buffer with a terminating NUL and returns the
// number of characters copied. A value that does not fit is cut to size-1
// characters and size-1 is returned: a result of size-1 signals a cut value.
// With a null key the buffer receives the section's key names, with a null
// section the file's section names, each followed by NUL and the whole list
// by a second NUL; such a list that does not fit is cut and size-2 returned.
// A null buffer or size < 1 gives 0.
int xGetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, int size, const char* file);

// As above without a size limit: out receives the whole value (or the
// default). With a null key out receives the section's key names joined by
// '='; with a null section the section names joined by '='. Returns the
// length of out.
int xGetPrivateProfileCCString(const char* section, const char* key, const char* defaultText,
                               CCString& out, const char* file);

// Replaces the contents of list: with a null key, the section's key names in
// file order; with a null section, the file's section names; with a key, its
// value as the single entry (or defaultText when missing and non-empty).
// Returns the number of entries.
int xGetPrivateProfileStringList(const char* section, const char* key, const char* defaultText,
                                 CCStringList& list, const char* file);

// mode 0: parse the file now and keep it in memory (a file kept already stays
// as it is); returns 1, or 0 when the file cannot be read (nothing is kept).
// mode 1: drop the kept copy; returns 1. Other modes return 0.
int _IniDiskAccess(const char* path, int mode);

// --- paths and files -------------------------------------------------------

// The platform form of a path written with "\\" separators ("\\" -> "/").
CCString xPlatformPath(const char* path);

// --- the parser (also used by the fuzz target) ----------------------------

namespace zam::platform {

// Case-insensitive (ASCII) hashing and comparison of names, usable with
// string_view look-ups.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

struct ProfileSection {
  std::string name;                                        // as first written
  std::vector<std::pair<std::string, std::string>> entries;  // file order
  std::unordered_map<std::string, size_t, NoCaseHash, NoCaseEqual> index;  // key -> entry
};

// A parsed profile file; immutable once built, shared by readers.
struct Profile {
  std::vector<ProfileSection> sections;  // file order
  std::unordered_map<std::string, size_t, NoCaseHash, NoCaseEqual> index;  // name -> section

  const ProfileSection* FindSection(std::string_view name) const;
  // The value of section/key, or null when there is none.
  const std::string* Find(std::string_view section, std::string_view key) const;
};

// Parses profile text held in memory. Never fails; bad lines are skipped.
std::shared_ptr<const Profile> ParseProfile(std::string_view text);

// Number of files currently kept in memory (for tests).
size_t KeptProfileCount();

}  // namespace zam::platform

// Localisation files, their path cache, text look-ups with fallback and
// number formatting.
#include "model/localize.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "frame/platform/common/profile.h"
#include "frame/platform/common/stringlist.h"
#include "zam/value.h"

namespace zam::model {

namespace {

// ReadLocaleEntry treats a returned length of 1023 or more as a value that did not fit the buffer.
constexpr int kEntryBufferSize = 1024;  // an entry holds at most 1022 characters
// ResolveLocaleFile keeps only the first 259 characters of root plus relative name.
constexpr int kMaxPath = 259;           // longer paths are cut

// LocalePathCache: relative localisation name (platform separators) -> path.
struct LocalePathCache {
  std::mutex lock;
  // Keyed by the platform form of the uncut root plus relative name. The value is the path as
  // used, cut to kMaxPath.
  std::unordered_map<std::string, std::string> paths;
};

// A function-local static, so it is built on first use, and its construction is thread-safe under
// C++11 rules.
LocalePathCache& Cache() {
  static LocalePathCache cache;  // lives until the library is unloaded
  return cache;
}

// One read of one key from one file through the 1024-byte entry buffer.
ZAMResult ReadLocaleEntry(CCString& text, const char* section, const char* key,
                          const char* file) {
  char buffer[kEntryBufferSize];
  int length = xGetPrivateProfileString(section, key, "", buffer, kEntryBufferSize, file);
  // text is set before the checks, so a too-long entry still reaches the caller, cut, together
  // with ZAM_ERR_VALUE_TOO_LONG.
  text = CCString(buffer, length);
  if (length == 0) return ZAM_ERR_NO_ENTRY;
  if (length >= kEntryBufferSize - 1) return ZAM_ERR_VALUE_TOO_LONG;
  return ZAM_OK;
}

char SeparatorFrom(const CCString& value) {
  // The value is written in quotes, so the separator is its second
  // character. A one-character value written without quotes is taken as it
  // stands rather than reading past its end.
  if (value.GetLength() >= 2) return value.GetAt(1);
  // Callers only pass a non-empty value, so index 0 exists here.
  return value.GetAt(0);
}

}  // namespace

// Example: entry "generic\\generic.zam" with language "de" becomes "generic\\generic_de.loc". The
// cut is at the first ".", so a dot in a directory part cuts there. An entry starting with "."
// keeps its whole text.
CCString LocaleFileName(const char* entry, const char* language) {
  const char* lang = language ? language : "en";
  for (const char* p = lang; *p; ++p) {
    if (*p == '/' || *p == '\\') return CCString();
  }
  CCString name(entry ? entry : "");
  int dot = name.Find('.');
  if (dot > 0) name = name.Left(dot);
  name += "_";
  name += lang;
  name += ".loc";
  return name;
}

ZAMResult ResolveLocaleFile(CCString& path, const char* root, const char* entry,
                            const char* language) {
  CCString relative = LocaleFileName(entry, language);
  if (relative.IsEmpty()) {
    path.Empty();
    return ZAM_OK;
  }
  CCString rootText(root ? root : "");
  // The cache key carries the root as well, so that two model roots used one
  // after the other in one process never share an entry.
  std::string key = xPlatformPath(rootText + relative).str();
  LocalePathCache& cache = Cache();
  // The lock is held across the miss path as well, so two threads missing on one key insert it
  // once. The file is handed to _IniDiskAccess with 0 only once per key.
  std::lock_guard<std::mutex> hold(cache.lock);
  auto found = cache.paths.find(key);
  if (found != cache.paths.end()) {
    path = CCString(found->second);
    return ZAM_OK;
  }
  CCString full = rootText + relative;
  if (full.GetLength() > kMaxPath) full = full.Left(kMaxPath);
  cache.paths.emplace(key, full.str());
  // Each path registered here with 0 is later passed with 1 by PurgeLocalePathCache before the
  // entry is dropped.
  _IniDiskAccess(full.c_str(), 0);
  path = full;
  return ZAM_OK;
}

void PurgeLocalePathCache() {
  LocalePathCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  for (const auto& entry : cache.paths) _IniDiskAccess(entry.second.c_str(), 1);
  cache.paths.clear();
  // rehash(0) after clear lets the table give back its buckets, not just its entries.
  cache.paths.rehash(0);
}

size_t LocalePathCacheSize() {
  LocalePathCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  return cache.paths.size();
}

ZAMResult FindLocalizedEntryIn(const CCStringList& files, const char* root, int* answering,
                               CCString& text, const char* section, const char* key,
                               const char* language, const char* defaultText) {
  ZAMResult result = ZAM_OK;
  // The list is locked for the whole walk, so its length and entries stay fixed while files are
  // read.
  CMTLock hold(files);
  const int count = files.Length();
  for (int i = 0; i < count; ++i) {
    if (answering) *answering = i;
    CCString path;
    ResolveLocaleFile(path, root, files.Get(i)->c_str(), language);
    // An entry whose language holds a separator yields no path. It counts as a failed read, and
    // the walk goes on to the next entry.
    if (path.IsEmpty()) {
      result = ZAM_ERR_NO_ENTRY;
      continue;
    }
    result = ReadLocaleEntry(text, section, key, path.c_str());
    if (!text.IsEmpty()) return result;
  }
  // 0 is also what a first-entry answer reports, so callers distinguish "no answer" by the empty
  // text or the result.
  if (answering) *answering = 0;
  text = defaultText ? defaultText : "";
  return result;
}

// Example: language "fr", key "TITLE" tries every file for "fr", then every file for "en", then
// returns "TITLE". With "en", the second pass is skipped.
CCString LookupLocalizedText(const CCStringList& files, const char* root, const char* key,
                             const char* language) {
  const char* lang = language ? language : "en";
  CCString text;
  FindLocalizedEntryIn(files, root, nullptr, text, "language", key, lang, nullptr);
  if (!text.IsEmpty()) return text;
  if (std::string(lang) != "en") {
    FindLocalizedEntryIn(files, root, nullptr, text, "language", key, "en", nullptr);
    if (!text.IsEmpty()) return text;
  }
  return CCString(key ? key : "");
}

void LocalizedNumberSeparators(const CCStringList& files, const char* root,
                               const char* language, char* thousands, char* decimal) {
  CCString value;
  FindLocalizedEntryIn(files, root, nullptr, value, "language", "COMMA_FOR_NUMBERS", language,
                       nullptr);
  // A language file without these keys gives "." for both separators.
  char t = value.IsEmpty() ? '.' : SeparatorFrom(value);
  FindLocalizedEntryIn(files, root, nullptr, value, "language", "DECIMAL_FOR_NUMBERS", language,
                       nullptr);
  char d = value.IsEmpty() ? '.' : SeparatorFrom(value);
  if (thousands) *thousands = t;
  if (decimal) *decimal = d;
}

// Trace "-1234.5": integer "-1234", fraction "5", one "-" copied, four digits. At k=1, three
// digits remain, so a separator goes in: "-1,234". Then ",5" is added. "12." has an empty fraction
// and becomes "12". Text without "." is all integer part.
CCString FormatNumberText(const CCString& text, char thousands, char decimal) {
  const std::string& s = text.str();
  size_t dot = s.find('.');
  std::string integer = s.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  std::string out;
  size_t i = 0;
  while (i < integer.size() && integer[i] == '-') out += integer[i++];
  const size_t digits = integer.size() - i;
  for (size_t k = 0; k < digits; ++k) {
    size_t left = digits - k;  // this character and those after it
    if (k != 0 && left % 3 == 0) out += thousands;
    out += integer[i + k];
  }
  if (!fraction.empty()) {
    out += decimal;
    out += fraction;
  }
  return CCString(out);
}

ZAMResult FormatNumberValue(const CCStringList& files, const char* root, const CZAMValue& value,
                            const char* language, CCString& out) {
  CCString text;
  ZAMResult result = value.GetString(text);
  if (result != ZAM_OK) return result;
  // Initialised as well, so the separators keep "." even if LocalizedNumberSeparators leaves them
  // untouched.
  char thousands = '.', decimal = '.';
  LocalizedNumberSeparators(files, root, language, &thousands, &decimal);
  out = FormatNumberText(text, thousands, decimal);
  return ZAM_OK;
}

ZAMResult LocalizeValue(const CCStringList& files, const char* root, CZAMValue& value,
                        const char* language) {
  ZAMValueType type = value.GetValueType();
  // Numbers skip the text look-up entirely and are rewritten as formatted number strings.
  if (type == ZAM_TYPE_INTEGER || type == ZAM_TYPE_FLOAT) {
    return LocalizeNumberValue(files, root, value, language);
  }
  CCString text;
  ZAMResult result = value.GetString(text);
  if (result != ZAM_OK) return result;
  const char* key = text.c_str();
  // Only one leading "$" is dropped; "$$X" is looked up as "$X".
  if (*key == '$') ++key;
  CCString answer = LookupLocalizedText(files, root, key, language);
  return value.SetString(answer.c_str(), ZAM_TYPE_STRING);
}

ZAMResult LocalizeNumberValue(const CCStringList& files, const char* root, CZAMValue& value,
                              const char* language) {
  CCString out;
  // GetString's error leaves value untouched; otherwise it always becomes a string, whatever its
  // earlier type.
  ZAMResult result = FormatNumberValue(files, root, value, language, out);
  if (result != ZAM_OK) return result;
  return value.SetString(out.c_str(), ZAM_TYPE_STRING);
}

}  // namespace zam::model

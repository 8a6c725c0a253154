// Model files: the path cache below the model root, and CZAMModelFileSet, a
// device's ordered list of model files with the look-ups every other part of
// the library uses to find an entry's text.
//
// Tree below the model root (paths written with "\\", turned into the
// platform form when a file is opened):
//   <name>\<name>.zam     the model file of model directory <name>
//   <name>\*.zac          add-on files consulted before <name>.zam
//   <name>\*.zap          add-on files consulted after it
//   <dir>\<file>_<language>.loc   localisation files
// Files are profile (INI) files. An entry's value is read through a buffer of
// 1024 bytes: a value holds at most 1022 characters; one that fills the
// buffer (1023 or more) comes back cut to 1023 characters. ReadEntry reports
// the cut with ZAM_ERR_VALUE_TOO_LONG; the look-ups along the list (FindEntry,
// FindEntrySource, ReadEntryFromFile) take a cut text as found, with 0.
//
// The path cache (ModelPathCache) maps a look-up key to a full path and keeps
// each resolved file parsed in memory, so that the many look-ups of one
// evaluation never reread a file. It lives for the whole process and is
// emptied only by PurgeModelPathCache (CZAM::PurgeCachedZAMFiles): model
// files edited on disk are seen after a purge, not before.
//
// Threads: the path cache is shared and locked; a CZAMModelFileSet belongs to
// one device instance and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/platform/common/stringlist.h"
#include "zam/ccstring.h"
#include "zam/result.h"

#include "expr/variable_source.h"

class CZAMDeviceInst;
class CZAMEvaluator;

namespace zam::platform {
struct Profile;
struct ProfileSection;
}

namespace zam::model {

// Size of the buffer an entry is read through; a value of kEntryBufferSize-1
// characters or more is reported as cut.
constexpr int kEntryBufferSize = 1024;
// Longest path handed to the file functions; longer ones are cut.
constexpr int kMaxPathLength = 259;

// The full path of a model-file list entry: root + relativeName. Cache key
// root + "\\" + relativeName. Always 0.
ZAMResult ResolveModelPath(CCString& path, const char* root, const char* relativeName);
// The model file of a directory: root + name + "\\" + name + extension.
// Always 0.
ZAMResult ResolveModelFile(CCString& path, const char* root, const char* name,
                           const char* extension);
// Whether <name>\<name>.zam exists below root; false for an empty name.
bool ModelFileExistsBelow(const char* root, const char* name);
// The same below the library's model root.
bool ModelFileExists(const char* name);

// Empties the path cache and drops the in-memory copies of every cached file.
void PurgeModelPathCache();
// Number of purges so far; a set re-resolves its files when it changes.
uint64_t PurgeGeneration();
// Number of paths in the cache (for tests).
size_t ModelPathCacheSize();

// The library's model root ("" before the first Create).
CCString LibraryModelRoot();

}  // namespace zam::model

// The ordered model files of one device and the look-ups over them. It also
// answers an evaluator's model-file variables (the section "variables").
class CZAMModelFileSet : public CZAMVariableSource {
 public:
  // A set below the library's model root.
  CZAMModelFileSet();
  // A set below the given root (written like the model root: "\\" or "/"
  // separators, ending in a separator).
  explicit CZAMModelFileSet(const char* root);
  CZAMModelFileSet(const CZAMModelFileSet&) = delete;
  CZAMModelFileSet& operator=(const CZAMModelFileSet&) = delete;
  ~CZAMModelFileSet() override;

  // The text of the entry name of the section "variables" along the list;
  // false when no file has it (CZAMVariableSource).
  bool GetModelVariable(const char* name, CCString& text) override;

  // --- identity -------------------------------------------------------------
  const CCString& GetModelName() const { return modelName_; }
  void SetModelName(const char* name) { modelName_ = name; }
  const CCString& GetModelDirectory() const { return modelDirectory_; }
  void SetModelDirectory(const char* name) { modelDirectory_ = name; }
  const CCString& GetRoot() const { return root_; }

  // --- the file list (relative names in search order) -----------------------
  const CCStringList& GetFileList() const { return files_; }
  int GetFileCount() const { return files_.Length(); }
  void ClearFileList();
  void AddFile(const char* relativeName);
  void SetFileList(const CCStringList& files);

  // FindEntry remembers its answers for the current list until the list
  // changes or the model files are purged; off, every look-up walks the
  // files (for measurements).
  void SetRememberAnswers(bool on) { remember_ = on; memo_.clear(); }

  // Index of the file that answered the last look-up; 0 after a look-up that
  // found nothing.
  int32_t GetAnsweringPosition() const { return position_; }

  // --- look-ups -----------------------------------------------------------------
  // Reads one key of one file (a full path): the text read is handed back in
  // every case. 0; 42 when nothing was read; 10 when the value filled the
  // buffer (the cut text is handed back).
  ZAMResult ReadEntry(CCString& text, const char* section, const char* key,
                      const char* defaultText, const char* file) const;
  // The first non-empty value along the list, 0 (a cut one too). When
  // no file answers: position 0, text = defaultText ("" when null), 42 (0 for
  // an empty list).
  ZAMResult FindEntry(CCString& text, const char* section, const char* key,
                      const char* defaultText = nullptr);
  // The list entry (relative name) of the first file with a non-empty value;
  // an empty name and 42 when none has one.
  ZAMResult FindEntrySource(CCString& fileName, const char* section, const char* key);
  // Empties texts, then appends every file's non-empty value in list order. 0.
  ZAMResult CollectEntries(CCStringList& texts, const char* section, const char* key);
  // One key of one list entry: 0 for a non-empty text, else the read's result.
  ZAMResult ReadEntryFromFile(CCString& text, const char* section, const char* key,
                              const char* relativeName);
  // Appends the key names of the section, file by file in list order. 13 (and
  // position 0) when keys is still empty at the end.
  ZAMResult ListSectionKeys(CCStringList& keys, const char* section);

  // --- chain building (in this order) -------------------------------------------
  // From the model name already in the list: follows "Inherit" of section
  // "conditional" depth first, evaluating each text with evaluator. A model
  // already in the list is never visited again (cycles and shared parents
  // end there). The first resolver or evaluation error ends the walk; the
  // list built so far stays.
  ZAMResult BuildInheritanceChain(CZAMEvaluator& evaluator, const char* name);
  // Replaces the model names of the list by file names: for each name N with
  // directory D, every D\*.zac (sorted by name, byte order), D\N.zam, every
  // D\*.zap (sorted likewise). 0.
  ZAMResult ExpandAddOnFiles();
  // Drops every ".zac"/".zap" entry whose "Exclude" (section "conditional",
  // default "ZAM_FALSE") is true or cannot be evaluated; each text is
  // evaluated with a fresh evaluator bound to instance, reading model-file
  // variables from this set. 0.
  ZAMResult ApplyExclusions(CZAMDeviceInst* instance);

 private:
  struct Resolved;
  struct MemoEntry {
    int32_t position;
    ZAMResult result;
    std::string text;
  };

  // The parsed file of list entry index, resolved through the path cache;
  // null when the index is outside the list.
  const zam::platform::Profile* FileAt(int index);
  // Re-resolves every file when the list or the purge generation changed.
  void Refresh();
  // ReadEntry without default over a parsed file.
  static ZAMResult ReadParsed(std::string& text, const zam::platform::Profile& file,
                              const char* section, const char* key);
  void ListChanged();
  // The section of that name in each file of the list (null where a file
  // has none), remembered like the answers. REQUIRES: Refresh() done.
  const std::vector<const zam::platform::ProfileSection*>& SectionsOf(const char* section);
  static const std::string* FindIn(const zam::platform::ProfileSection* section,
                                   const char* key);

  CCString modelName_;
  CCString modelDirectory_;
  int32_t position_ = 0;
  CCStringList files_;
  CCString root_;

  // Resolved files of the list, valid for one purge generation.
  std::vector<std::shared_ptr<const zam::platform::Profile>> resolved_;
  uint64_t resolvedGeneration_ = 0;
  bool resolvedValid_ = false;
  // Answers of FindEntry for this list and generation, by section and key
  // (both without regard to case), bounded in size.
  std::unordered_map<std::string, MemoEntry> memo_;
  std::unordered_map<std::string, std::vector<const zam::platform::ProfileSection*>> sections_;
  bool remember_ = true;
};

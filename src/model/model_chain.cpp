// Building a device's model-file list: the inheritance chain, the add-on
// files of each model directory, and the add-on files switched off per device.
#include <cstring>
#include <string>
#include <vector>

#include "expr/evaluator.h"
#include "frame/platform/os/findfile.h"
#include "model/model_files.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension of a list entry (from its last '.'), lower-cased.
std::string Extension(const char* name) {
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  std::string ext;
  if (dot != nullptr) {
    for (const char* p = dot; *p; ++p) ext += Lower(*p);
  }
  return ext;
}

// Appends every file (not directory) matching root + directory + "\\*" +
// extension, each as directory + "\\" + name, in the byte order of names.
void AppendMatches(CCStringList& out, const CCString& root, const std::string& directory,
                   const char* extension) {
  std::string pattern(root.str());
  pattern += directory;
  pattern += "\\*";
  pattern += extension;
  XFINDHANDLE h = xFindFirstFile(pattern.c_str());
  if (h == nullptr) return;
  do {
    if (xFindIsDirectory(h)) continue;
    std::string entry(directory);
    entry += '\\';
    entry += xFindGetFileStr(h);
    out.AddTail(entry.c_str());
  } while (xFindNextFile(h));
  xFindClose(h);
}

}  // namespace

bool CZAMModelFileSet::GetModelVariable(const char* name, CCString& text) {
  return FindEntry(text, "variables", name, nullptr) == ZAM_OK;
}

// Each model is appended to the list only when the list does not hold it yet
// (compared without regard to case): an "Inherit" that leads back to a model
// of the chain, or two parents that share an ancestor, end there instead of
// looping or visiting the ancestor twice.
ZAMResult CZAMModelFileSet::BuildInheritanceChain(CZAMEvaluator& evaluator, const char* name) {
  CCString current(name);
  for (;;) {
    CCString path;
    ZAMResult result = zam::model::ResolveModelFile(path, root_.c_str(), current.c_str(), ".zam");
    if (result != ZAM_OK) return result;

    CCString text;
    ReadEntry(text, "conditional", "Inherit", nullptr, path.c_str());
    if (text.IsEmpty()) return ZAM_OK;

    CZAMValueList values;
    result = evaluator.Evaluate(text.c_str(), values);
    if (result != ZAM_OK) return result;

    std::vector<CCString> parents;
    CZAMValueListIterator it(values);
    CZAMValue value;
    while (it.nextValueElement(value)) {
      CCString parent;
      if (value.GetString(parent) != ZAM_OK) parent.Empty();
      parents.push_back(parent);
    }

    if (parents.size() > 1) {
      ZAMResult last = ZAM_OK;
      for (const CCString& parent : parents) {
        if (parent.IsEmpty() || files_.Find(parent.c_str(), true) >= 0) continue;
        AddFile(parent.c_str());
        last = BuildInheritanceChain(evaluator, parent.c_str());
      }
      return last;
    }
    if (parents.empty()) return ZAM_OK;
    const CCString& parent = parents.front();
    if (parent.IsEmpty() || files_.Find(parent.c_str(), true) >= 0) return ZAM_OK;
    AddFile(parent.c_str());
    current = parent;
  }
}

// The directory part D of a name N is N up to and including its first
// separator when that separator is not N's first character; otherwise N.
ZAMResult CZAMModelFileSet::ExpandAddOnFiles() {
  CCStringList expanded;
  for (int i = 0; i < files_.Length(); ++i) {
    const std::string& name = files_.Get(i)->str();
    std::string directory = name;
    for (size_t k = 0; k < name.size(); ++k) {
      if (IsSeparator(name[k])) {
        if (k > 0) directory = name.substr(0, k + 1);
        break;
      }
    }
    AppendMatches(expanded, root_, directory, ".zac");
    std::string model = directory + "\\" + name + ".zam";
    expanded.AddTail(model.c_str());
    AppendMatches(expanded, root_, directory, ".zap");
  }
  SetFileList(expanded);
  return ZAM_OK;
}

ZAMResult CZAMModelFileSet::ApplyExclusions(CZAMDeviceInst* instance) {
  // Each text is evaluated with a fresh evaluator bound to the instance; the
  // model-file variables it reads come from this set.
  CCStringList kept;
  for (int i = 0; i < files_.Length(); ++i) {
    const CCString& entry = *files_.Get(i);
    std::string ext = Extension(entry.c_str());
    if (ext != ".zap" && ext != ".zac") {
      kept.AddTail(entry.c_str());
      continue;
    }
    CCString path;
    if (zam::model::ResolveModelPath(path, root_.c_str(), entry.c_str()) != ZAM_OK) continue;
    CCString text;
    if (ReadEntry(text, "conditional", "Exclude", "ZAM_FALSE", path.c_str()) != ZAM_OK) continue;
    CZAMEvaluator evaluator(instance, this);
    CZAMValueList values;
    if (evaluator.Evaluate(text.c_str(), values) != ZAM_OK) continue;
    CZAMValue first;
    if (values.GetFirstValue(first) != ZAM_OK) continue;
    bool excluded = true;
    if (first.GetBoolean(excluded) != ZAM_OK || excluded) continue;
    kept.AddTail(entry.c_str());
  }
  SetFileList(kept);
  return ZAM_OK;
}

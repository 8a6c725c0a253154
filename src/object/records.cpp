// The record forms of objects and bindings in the database files (byte layout
// in docs/data-files.md):
//
//   object  := nstr:name                 (the 16-bit form: wstr:name)
//   binding := u32:error object value-list
//
// An object record holds the name alone: ids are private to a process, and a
// name read back is found in the object table again (or registered there).
// The 16-bit forms are only read.
#include "frame/platform/common/archive.h"
#include "frame/platform/common/wstring.h"
#include "zam/binding.h"
#include "zam/object.h"
#include "zam/value_list.h"

namespace {

// Makes object the one registered under name.
int AdoptName(CZAMObject& object, const char* name) {
  CZAMObject found(name);
  object.Clone(found);
  return object.isValidObject() ? 1 : 0;
}

}  // namespace

int CZAMObject::Serialize(DArchive& archive) {
  if (archive.IsLoading()) {
    CCStringSerialize name;
    if (!name.Serialize(archive)) return 0;
    return AdoptName(*this, name.c_str());
  }
  CCStringSerialize name(name_);
  return name.Serialize(archive);
}

int CZAMObject::SerializeUnicode(DArchive& archive) {
  if (!archive.IsLoading()) return 0;
  CWStringSerialize name;
  if (!name.Serialize(archive)) return 0;
  CCString narrow = name.ToUTF8();
  return AdoptName(*this, narrow.c_str());
}

// Loading starts from a released binding (no values, error 0); the binding
// becomes valid only when every part was read, so a placeholder that fails to
// load stays a placeholder.
int CZAMBinding::Serialize(DArchive& archive) {
  unsigned long error = error_;
  if (archive.IsLoading()) {
    Free();
    if (!archive.Serialize(error) || !object_.Serialize(archive)) return 0;
    error_ = static_cast<uint32_t>(error);
    if (values_.Serialize(archive) != 1) return 0;
    state_.SetState(ZAM_OK);
    return 1;
  }
  return archive.Serialize(error) && object_.Serialize(archive) && values_.Serialize(archive);
}

int CZAMBinding::SerializeUnicode(DArchive& archive) {
  if (!archive.IsLoading()) return 0;
  Free();
  unsigned long error = 0;
  if (!archive.Serialize(error) || !object_.SerializeUnicode(archive)) return 0;
  error_ = static_cast<uint32_t>(error);
  if (values_.SerializeUnicode(archive) != 1) return 0;
  state_.SetState(ZAM_OK);
  return 1;
}

// The record forms of values and value lists in the database files (byte
// layout in docs/data-files.md). One operation serves both directions: the
// archive says whether it loads or stores.
//
//   value      := u32:type payload
//   payload    := i32            (type 1, integer)
//               | int            (type 2, boolean: 1 true, anything else false)
//               | nstr           (types 3 and 4; the 16-bit form: wstr for type 3)
//               | int:n u8{n}    (type 9, byte array)
//               | f32            (type 10, float)
//               |                (type 0, none)
//   value list := i32:count value{count}
//
// The 16-bit form is only read: files of older versions hold it.
//
// Every count and length read from a record is checked against the bytes
// left in the archive before anything is allocated, so a corrupt count fails
// the record instead of asking for memory it does not describe.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "frame/platform/common/archive.h"
#include "frame/platform/common/wstring.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace {

// The smallest value record: its type field alone.
constexpr long long kMinValueRecord = 4;

// Whether count items of at least itemSize bytes each can still be in the
// archive. An archive that cannot tell lets the reads themselves fail.
bool Fits(const DArchive& archive, long long count, long long itemSize) {
  if (count < 0) return false;
  long long left = archive.Remaining();
  return left < 0 || count <= left / itemSize;
}

int LoadText(DArchive& archive, CZAMValue& value, ZAMValueType type, bool wide) {
  if (wide) {
    CWStringSerialize text;
    if (!text.Serialize(archive)) return 0;
    CCString narrow = text.ToUTF8();
    return value.SetString(narrow.c_str(), type) == ZAM_OK;
  }
  CCStringSerialize text;
  if (!text.Serialize(archive)) return 0;
  return value.SetString(text.c_str(), type) == ZAM_OK;
}

int LoadBinary(DArchive& archive, CZAMValue& value) {
  int count = 0;
  if (!archive.Serialize(count)) return 0;
  if (!Fits(archive, count, 1)) return 0;
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[count > 0 ? count : 1]);
  if (!bytes) return 0;
  // One u8 field per byte: the run is read in one go, byte for byte the same.
  if (count > 0 && !archive.Read(bytes.get(), static_cast<size_t>(count))) return 0;
  return value.SetBinary(bytes.get(), count) == ZAM_OK;
}

}  // namespace

int CZAMValue::Serialize(DArchive& archive, bool unicode) {
  if (archive.IsLoading()) {
    unsigned long type = 0;
    if (!archive.Serialize(type)) return 0;
    int ok = 0;
    switch (type) {
      case ZAM_TYPE_NONE:
        ok = SetNone() == ZAM_OK;
        break;
      case ZAM_TYPE_INTEGER: {
        long v = 0;
        ok = archive.Serialize(v) && SetInteger(v) == ZAM_OK;
        break;
      }
      case ZAM_TYPE_BOOLEAN: {
        int v = 0;
        ok = archive.Serialize(v) && SetBoolean(v == 1) == ZAM_OK;
        break;
      }
      case ZAM_TYPE_STRING:
        ok = LoadText(archive, *this, ZAM_TYPE_STRING, unicode);
        break;
      case ZAM_TYPE_TOKEN_STRING:  // an 8-bit text in both forms
        ok = LoadText(archive, *this, ZAM_TYPE_TOKEN_STRING, false);
        break;
      case ZAM_TYPE_BINARY:
        ok = LoadBinary(archive, *this);
        break;
      case ZAM_TYPE_FLOAT: {
        float v = 0;
        ok = archive.Serialize(v) && SetFloat(v) == ZAM_OK;
        break;
      }
      default:  // reserved or unknown
        SetNone();
        return 0;
    }
    return ok;
  }

  // Storing. The 16-bit form is never written.
  if (unicode) return 0;
  unsigned long type = static_cast<unsigned long>(type_);
  switch (type_) {
    case ZAM_TYPE_NONE:
      return archive.Serialize(type);
    case ZAM_TYPE_INTEGER: {
      long v = int_;
      return archive.Serialize(type) && archive.Serialize(v);
    }
    case ZAM_TYPE_BOOLEAN: {
      int v = bool_ != 0 ? 1 : 0;
      return archive.Serialize(type) && archive.Serialize(v);
    }
    case ZAM_TYPE_STRING:
    case ZAM_TYPE_TOKEN_STRING: {
      // A null text is written as the empty string.
      CCStringSerialize text(Text() != nullptr ? std::string(Text(), static_cast<size_t>(length_))
                                               : std::string());
      return archive.Serialize(type) && text.Serialize(archive);
    }
    case ZAM_TYPE_BINARY: {
      int count = length_;
      return archive.Serialize(type) && archive.Serialize(count) &&
             archive.Write(Bytes(), static_cast<size_t>(count));
    }
    case ZAM_TYPE_FLOAT: {
      float v = float_;
      return archive.Serialize(type) && archive.Serialize(v);
    }
    default:
      SetNone();
      return 0;
  }
}

// --- value lists ------------------------------------------------------------------

namespace {

// Reads count value records of one form into list, one scratch value at a
// time; the values appended before a failure stay.
int LoadValues(DArchive& archive, CZAMValueList& list, bool unicode, CZAMValue& scratch,
               int (*load)(CZAMValue&, DArchive&, bool)) {
  long count = 0;
  if (!archive.Serialize(count)) return 0;
  if (!Fits(archive, count, kMinValueRecord)) return 0;
  for (long i = 0; i < count; ++i) {
    if (!load(scratch, archive, unicode)) return 0;
    if (list.AddValue(scratch) != ZAM_OK) return 0;
  }
  return 1;
}

}  // namespace

int CZAMValueList::Serialize(DArchive& archive) {
  if (!isValidObject()) return 0;
  if (archive.IsLoading()) {
    CZAMValue scratch;
    return LoadValues(archive, *this, false, scratch,
                      [](CZAMValue& v, DArchive& a, bool u) { return v.Serialize(a, u); });
  }
  std::lock_guard<zam::ReentrantLock> hold(mutex_);
  long count = static_cast<long>(values_.size());
  if (!archive.Serialize(count)) return 0;
  for (CZAMValue& value : values_) {
    if (!value.Serialize(archive, false)) return 0;
  }
  return 1;
}

int CZAMValueList::SerializeUnicode(DArchive& archive) {
  if (!isValidObject() || !archive.IsLoading()) return 0;
  CZAMValue scratch;
  return LoadValues(archive, *this, true, scratch,
                    [](CZAMValue& v, DArchive& a, bool u) { return v.Serialize(a, u); });
}

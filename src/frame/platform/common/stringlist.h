// CCStringList, an ordered list of texts with its own re-entrant lock, and
// CCDelimitedStringList, which splits a text at a delimiter and joins it back.
//
// A list stores its own copies of the texts it is given. Every operation takes
// the list's lock, so one list may be shared between threads; a caller that
// needs several steps to be atomic (a walk with Get) holds LockMT/UnlockMT (or
// a CMTLock) around them. A pointer returned by Get stays valid until that
// entry is removed or the list is destroyed.
//
// Results follow the list convention of the platform layer: 0 is success and
// any other value is a failure (an index outside the list).
#pragma once

#include <memory>
#include <vector>

#include "frame/platform/os/sync.h"
#include "zam/ccstring.h"

class CCStringList : public CMultiThreaded {
 public:
  CCStringList() = default;
  CCStringList(const CCStringList& other);
  CCStringList& operator=(const CCStringList& other);
  virtual ~CCStringList() = default;

  // Inserts a copy of text before position index (0..Length()); a null text
  // is stored as "". 0 on success, 1 when index is outside 0..Length().
  int Add(int index, const char* text);
  int AddHead(const char* text) { return Add(0, text); }
  int AddTail(const char* text);
  // The entry at index, or null when index is outside the list.
  CCString* Get(int index);
  const CCString* Get(int index) const;
  // Removes the entry at index; 0 on success, 1 when there is none.
  int Remove(int index);
  int RemoveHead() { return Remove(0); }
  int RemoveTail();
  void RemoveAll();
  int Length() const;
  // Position of the first entry equal to text (exactly, or without regard to
  // ASCII case when noCase is set), or -1.
  int Find(const char* text, bool noCase = false) const;

 private:
  std::vector<std::unique_ptr<CCString>> items_;  // stable addresses for Get
};

// A list of fields separated by one delimiter character. Split keeps empty
// fields ("a,,b" gives three fields, "" gives none); Join puts the delimiter
// between fields and nowhere else.
class CCDelimitedStringList : public CCStringList {
 public:
  explicit CCDelimitedStringList(char delimiter = ',') : delimiter_(delimiter) {}
  CCDelimitedStringList(const char* text, char delimiter) : delimiter_(delimiter) { Split(text); }

  char GetDelimiter() const { return delimiter_; }
  void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  // Replaces the contents with the fields of text; returns the field count.
  int Split(const char* text);
  // The fields joined with the delimiter.
  CCString Join() const;

 private:
  char delimiter_;
};

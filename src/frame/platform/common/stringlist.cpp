/*
 * Implements the locked text list on a vector of unique_ptr<CCString>, so inserting or erasing
 * entries moves only the pointers and never the texts that Get hands out. Every member takes the
 * list's own CMTLock before touching items_. CCDelimitedStringList builds on the base members:
 * Split refills the list through RemoveAll and AddTail, and Join reads it back through Length and
 * Get. Both do this while already holding the lock, so they rely on that lock being re-entrant.
 */
#include "frame/platform/common/stringlist.h"

#include <cstring>

CCStringList::CCStringList(const CCStringList& other) : CMultiThreaded() {
  CMTLock lock(other);
  items_.reserve(other.items_.size());
  for (const auto& s : other.items_) items_.push_back(std::make_unique<CCString>(*s));
}

CCStringList& CCStringList::operator=(const CCStringList& other) {
  if (this == &other) return *this;
  // The copy is built before this list's lock is taken, so the two lists' locks are never held
  // together. The swap hands the old entries to copy, which frees them on return.
  CCStringList copy(other);  // copy under the other's lock only
  CMTLock lock(*this);
  items_.swap(copy.items_);
  return *this;
}

int CCStringList::Add(int index, const char* text) {
  CMTLock lock(*this);
  // Length() itself is a valid position and appends. On a list of two, Add(2, t) appends and
  // Add(3, t) returns 1.
  if (index < 0 || index > static_cast<int>(items_.size())) return 1;
  items_.insert(items_.begin() + index, std::make_unique<CCString>(text ? text : ""));
  return 0;
}

int CCStringList::AddTail(const char* text) {
  CMTLock lock(*this);
  items_.push_back(std::make_unique<CCString>(text ? text : ""));
  return 0;
}

CCString* CCStringList::Get(int index) {
  CMTLock lock(*this);
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[index].get();
}

const CCString* CCStringList::Get(int index) const {
  CMTLock lock(*this);
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[index].get();
}

int CCStringList::Remove(int index) {
  CMTLock lock(*this);
  if (index < 0 || index >= static_cast<int>(items_.size())) return 1;
  items_.erase(items_.begin() + index);
  return 0;
}

int CCStringList::RemoveTail() {
  CMTLock lock(*this);
  if (items_.empty()) return 1;
  items_.pop_back();
  return 0;
}

void CCStringList::RemoveAll() {
  CMTLock lock(*this);
  items_.clear();
}

int CCStringList::Length() const {
  CMTLock lock(*this);
  return static_cast<int>(items_.size());
}

int CCStringList::Find(const char* text, bool noCase) const {
  CMTLock lock(*this);
  for (size_t i = 0; i < items_.size(); ++i) {
    int c = noCase ? items_[i]->ICompare(text) : items_[i]->Compare(text);
    if (c == 0) return static_cast<int>(i);
  }
  return -1;
}

int CCDelimitedStringList::Split(const char* text) {
  CMTLock lock(*this);
  RemoveAll();
  if (!text || !*text) return 0;
  if (delimiter_ == '\0') {  // no delimiter can occur inside a C text
    AddTail(text);
    return 1;
  }
  // Each strchr hit ends one field, so empty fields survive. "a,,b" gives "a", then "" (the
  // delimiter at 2 is found at once), then "b" with no delimiter left. A trailing delimiter as in
  // "a," gives "a" and a final "".
  const char* start = text;
  for (;;) {
    const char* end = std::strchr(start, delimiter_);
    if (!end) {
      AddTail(start);
      break;
    }
    AddTail(std::string(start, end - start).c_str());
    start = end + 1;
  }
  return Length();
}

CCString CCDelimitedStringList::Join() const {
  CMTLock lock(*this);
  std::string out;
  // Holding the lock across the loop keeps n and every Get(i) consistent; the nested Length and
  // Get calls lock again re-entrantly.
  for (int i = 0, n = Length(); i < n; ++i) {
    if (i) out += delimiter_;
    out += Get(i)->str();
  }
  return CCString(std::move(out));
}

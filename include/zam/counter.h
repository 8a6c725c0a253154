// CZAMCounter, the base of every class whose instances callers and the
// database hold (values, lists, objects, bindings, devices, database handles
// and iterators). It keeps the library's count of live instances, which the
// last Destroy waits to fall to zero. Safe to construct and destroy from any
// thread.
#pragma once

#include "zam/export.h"

class ZAM_EXPORT CZAMCounter {
 public:
  CZAMCounter();
  CZAMCounter(const CZAMCounter&);
  // Assignment changes nothing: the count is per instance.
  CZAMCounter& operator=(const CZAMCounter&) { return *this; }
  virtual ~CZAMCounter();
};

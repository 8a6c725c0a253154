// The narrow interface through which the evaluator's "#" reference reads
// model-file variables. Device instances and model-file sets implement it;
// their headers include this one, not the evaluator's.
#pragma once

#include "zam/ccstring.h"

// What a device instance offers the "#" variable reference besides the
// evaluator's own variables: the entries of its model file's "variables"
// section.
class CZAMVariableSource {
 public:
  virtual ~CZAMVariableSource() = default;
  // Sets text to the expression of the model-file variable `name` and returns
  // true, or returns false when the model file has no such entry.
  virtual bool GetModelVariable(const char* name, CCString& text) = 0;
};

// The values of a value list as the texts CZAMValue::GetString gives, in
// order: how tests compare what a function or an object returned.
#pragma once

#include <string>
#include <vector>

#include "zam/value.h"
#include "zam/value_list.h"

namespace zamtest {

inline std::vector<std::string> Texts(const CZAMValueList& values) {
  std::vector<std::string> out;
  CZAMValue value;
  for (int i = 0; values.GetValueAt(i, value) == ZAM_OK; ++i) {
    CCString text;
    value.GetString(text);
    out.push_back(text.str());
  }
  return out;
}

}  // namespace zamtest

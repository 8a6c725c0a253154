// CState, the validity state carried by every value-model object, object,
// binding, device and database handle: 0 is valid, any other number is the
// ZAMResult that made the object invalid. Not locked.
#pragma once

#include <cstdint>

#include "zam/export.h"

class ZAM_EXPORT CState {
 public:
  CState() = default;
  explicit CState(int32_t state) : state_(state) {}
  int32_t GetState() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  bool isValidState() const { return state_ == 0; }

 private:
  int32_t state_ = 0;
};

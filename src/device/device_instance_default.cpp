// Placeholders while no run-time instance can be made: a device then reports
// that it has none (CreateDeviceInstance gives 12). The pipeline's own
// definitions replace these weak ones.
#include "device/device_instance.h"

namespace zam::device {

__attribute__((weak)) CZAMDeviceInst* NewDeviceInstance(CZAMDevice&) { return nullptr; }
__attribute__((weak)) void DeleteDeviceInstance(CZAMDeviceInst*) {}

}  // namespace zam::device

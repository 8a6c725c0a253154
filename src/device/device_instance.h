// How a CZAMDevice makes and destroys its run-time instance. The instance
// (CZAMDeviceInst: model files, evaluator, model selection) belongs to the
// get/set pipeline, which defines these two functions; the device only owns
// the pointer.
#pragma once

class CZAMDevice;
class CZAMDeviceInst;

namespace zam::device {

// Makes the run-time instance of device, model selection included. The new
// instance may already have made the device its owner
// (CZAMDevice::AdoptDeviceInstance); otherwise the caller adopts it. Null when
// it cannot be made.
CZAMDeviceInst* NewDeviceInstance(CZAMDevice& device);
// Destroys an instance made by NewDeviceInstance; null is ignored.
void DeleteDeviceInstance(CZAMDeviceInst* instance);
// Makes the next count calls of NewDeviceInstance fail as if memory had run
// out, so that tests can show what the callers do without an instance.
void FailNextDeviceInstances(int count);

}  // namespace zam::device

// Process-wide state of the library, shared by every subsystem. The flags are
// atomics so that constructors (values, bindings, devices) can read them on
// every construction without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "zam/ccstring.h"

namespace zam::frame {

// Set by the last Destroy while it waits for live objects; objects built
// meanwhile are invalid with ZAM_ERR_SHUTTING_DOWN.
extern std::atomic<bool> g_shuttingDown;
// Set when a Create finished with 0; cleared by the last Destroy.
extern std::atomic<bool> g_initialized;

inline bool ShuttingDown() { return g_shuttingDown.load(std::memory_order_relaxed); }
inline bool Initialized() { return g_initialized.load(std::memory_order_acquire); }

// Number of live CZAMCounter instances.
uint32_t InstanceCount();

}  // namespace zam::frame

/*
 * Thread start and join over a heap std::thread; a start or allocation failure becomes a null
 * handle, and the proc's return value is discarded.
 */
#include "frame/platform/os/sync.h"

#include <system_error>

JThreadHandle JThreadCreate(JThreadProc fn) {
  try {
    return std::make_unique<std::thread>([f = std::move(fn)] { (void)f(); });
  } catch (const std::system_error&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void JThreadJoin(JThreadHandle& handle) {
  if (handle && handle->joinable()) handle->join();
  handle.reset();
}

void xSleep(unsigned long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// PluginGate: the door through which every call of a plug-in's access
// functions passes, so that a plug-in can be stopped and its library unloaded
// while other threads evaluate expressions.
//
// A call enters the gate before it reads the function pointer and leaves it
// after the function returned. Stopping closes the gate (calls that come
// later are refused: the registry answers them with ZAM_ERR_NOT_FOUND, like
// an entry without a function) and then waits until no call is inside any
// more; only then is the plug-in's library unloaded. A plug-in started again
// under the same name reopens the same gate.
//
// Threads: Enter and Leave from any thread, without a lock. Close and Open
// from the thread that starts and stops plug-ins.
// REQUIRES for CloseAndDrain: the calling thread is not itself inside a call
// through this gate (it would wait for itself).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace zam::frame {

class PluginGate {
 public:
  // Whether the call may go in; every true needs one Leave.
  bool Enter() {
    inside_.fetch_add(1, std::memory_order_seq_cst);
    if (open_.load(std::memory_order_seq_cst)) return true;
    Leave();
    return false;
  }
  void Leave() { inside_.fetch_sub(1, std::memory_order_release); }

  // Lets calls in. Whatever was written before (the function pointers of the
  // registry's entries) is seen by every call that enters afterwards.
  void Open() { open_.store(true, std::memory_order_seq_cst); }
  // Refuses new calls and returns when no call is inside any more.
  void CloseAndDrain() {
    open_.store(false, std::memory_order_seq_cst);
    while (inside_.load(std::memory_order_acquire) != 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  bool IsOpen() const { return open_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> open_{false};
  std::atomic<long> inside_{0};
};

}  // namespace zam::frame

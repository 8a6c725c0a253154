// Start-up and shut-down of the socket layer and the SNMP client, and the
// process-wide ARP lock that hosts take around changes of the ARP table.
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "frame/hooks.h"
#include "frame/platform/snmp/snmp_client.h"

namespace {

// The ARP lock: re-entrant for the thread holding it, released by that thread
// only. Taken and released through two separate calls, so it is a small owner
// record rather than a scoped mutex.
struct ArpLock {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;
  int depth = 0;
};

ArpLock& Arp() {
  static ArpLock lock;
  return lock;
}

}  // namespace

namespace zam::hooks {

int PTS_startup() { return 0; }

void PTS_cleanup() {}

// Waits until the lock is free or already ours; 0 on success.
int PTS_LockArp() {
  ArpLock& a = Arp();
  std::unique_lock<std::mutex> lk(a.m);
  const auto me = std::this_thread::get_id();
  a.cv.wait(lk, [&] { return a.depth == 0 || a.owner == me; });
  a.owner = me;
  ++a.depth;
  return 0;
}

// 0 on success; 1 when the calling thread does not hold the lock.
int PTS_UnlockArp() {
  ArpLock& a = Arp();
  std::unique_lock<std::mutex> lk(a.m);
  if (a.depth == 0 || a.owner != std::this_thread::get_id()) return 1;
  if (--a.depth == 0) {
    a.owner = std::thread::id();
    lk.unlock();
    a.cv.notify_all();
  }
  return 0;
}

// Reads the agent port from ZAM_SNMP_PORT when it is set (a number 1..65535;
// anything else is ignored). Always 0.
int SNMP_startup() {
  if (const char* env = std::getenv("ZAM_SNMP_PORT")) {
    char* end = nullptr;
    long port = std::strtol(env, &end, 10);
    if (end != env && *end == '\0') SnmpSetAgentPort(static_cast<int>(port > 65535 ? 0 : port));
  }
  return 0;
}

void SNMP_cleanup() {}

}  // namespace zam::hooks

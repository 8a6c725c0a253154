// Child processes for the interoperability tests and the benchmark: starting
// real SNMP agents (snmpd, snmpsimd) or a forked simulator, and stopping them
// by process id. Not used by the library itself. One thread uses an instance
// at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zam::snmp {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path) with the arguments, the current environment plus
  // env ("NAME=VALUE" entries), and standard output and error sent to
  // outputFile (empty: discarded). False when it cannot start.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputFile);
  // Runs fn in a forked copy of this process; the child exits with fn's
  // result. For single-threaded callers (the benchmark).
  bool Fork(const std::function<int()>& fn);
  long Pid() const { return pid_; }
  // True while the child has not ended.
  bool Running();
  // SIGTERM, then SIGKILL after graceMs; reaps the child. Nothing when no
  // child runs.
  void Stop(int graceMs = 3000);
  // Waits up to timeoutMs for the child to end; its exit status, or -1 when
  // it is still running or ended by a signal.
  int Wait(int timeoutMs);

 private:
  long pid_ = -1;
  int status_ = -1;
};

bool ExecutableExists(const std::string& path);
bool RunningAsRoot();
// Makes a directory and its files usable by every user (agents that drop
// their privileges read and write there).
void OpenUpDirectory(const std::string& path);
// Pins the calling process to one CPU; false when that is not possible.
bool PinToCpu(int cpu);

}  // namespace zam::snmp

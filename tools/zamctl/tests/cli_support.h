// Helpers of zamctl's command-line tests: run the built zamctl (or any
// program) as a child process and collect its exit code and output, keep a
// long-running child (serve, Prometheus) and stop it by its process id, and
// serve a fleet of recorded printers on loopback addresses with the
// simulator.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zamctl_test {

struct RunResult {
  int code = -1;  // exit status; -1 when killed (time-out) or by a signal
  std::string out, err;
};

// Runs program with args; standard output and error are collected apart.
// With onTerminal, standard error is a pseudo-terminal (standard output stays
// a file). The child is killed after timeoutMs.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              int timeoutMs = 120000, bool onTerminal = false);
RunResult Zamctl(const std::vector<std::string>& args, int timeoutMs = 120000,
                 bool onTerminal = false);
std::string ZamctlPath();

// A child that runs until stopped; its standard output and error go to a
// file.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& outputFile);
  // Waits up to timeoutMs for text to appear in the output; returns the
  // output read so far (empty when text never came).
  std::string WaitFor(const std::string& text, int timeoutMs);
  // SIGTERM, SIGKILL after graceMs; the exit status (-1 when killed).
  int Stop(int graceMs = 5000);
  pid_t Pid() const { return pid_; }
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  std::string outputFile_;
};

// A free TCP port on 127.0.0.1 (bound and released).
int FreeTcpPort();

// Recorded printers served on consecutive loopback addresses from a first
// address, all on one UDP port.
class Fleet {
 public:
  Fleet();
  ~Fleet();
  // Adds a device from a recording text; devices that never answer drop
  // every request. Returns the device's address. Call before Start.
  std::string Add(const std::string& recording, bool answers = true);
  std::string AddFile(const std::string& path, bool answers = true);
  // The read and write community of the devices added after this call
  // (default "public"); requests with another one are dropped unanswered.
  void SetCommunity(const std::string& community);
  // The error status the devices added after this call answer every request
  // with (default 0: none).
  void SetErrorStatus(int status);
  bool Start();
  int Port() const;
  // Requests a device received (answered or not).
  unsigned long Requests(const std::string& address) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The text of a file of the source tree.
std::string ReadSource(const std::string& relative);
std::string ReadFile(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
// Splits a table row at runs of two or more blanks.
std::vector<std::string> TableCells(const std::string& row);
// Parses CSV text (RFC 4180 quoting) into rows of fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

}  // namespace zamctl_test

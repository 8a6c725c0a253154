/*
 * Test helpers that run a program as a child process and collect its exit code and output through
 * scratch files, or read standard error from a pseudo-terminal. They also keep a long-running
 * child, polled by re-reading its output file and stopped with SIGTERM and then SIGKILL. Fleet
 * serves simulated devices on consecutive loopback addresses from one simulator; devices are added
 * before Start, and each takes the community and error status set at that moment. The text helpers
 * split lines, blank-separated table cells and CSV.
 */
#include "cli_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/snmp_sim.h"
#include "support/paths.h"

namespace zamctl_test {
namespace {

// The pointers point into program and args, so both must outlive every use of the vector. The
// final null ends the list as execv requires.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The atomic counter keeps names unique within the process, even when calls run concurrently.
std::string TempFile(const std::string& tag) {
  static std::atomic<int> counter{0};
  return zamtest::ScratchDir("zamctl-" + tag) + "/" + std::to_string(counter++) + ".out";
}

// Polls every 5 ms and returns the exit status. It returns -1 for death by a signal, a waitpid
// failure, or a time-out; on a time-out the child is also killed and reaped first.
int WaitChild(pid_t pid, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::string ZamctlPath() { return ZAMCTL_PATH; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReadSource(const std::string& relative) {
  return ReadFile(zamtest::SourcePath(relative));
}

RunResult Run(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
              bool onTerminal) {
  RunResult result;
  // Standard error goes to the output file's name with ".err" appended.
  std::string outFile = TempFile("out"), errFile = outFile + ".err";
  std::vector<char*> argv = Argv(program, args);
  int master = -1;
  // argv is built before the fork, so the child only opens, duplicates and execs. A failed exec
  // exits with 127, which the parent reports as that exit code.
  pid_t pid = onTerminal ? ::forkpty(&master, nullptr, nullptr, nullptr) : ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    if (!onTerminal) {
      int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // Here standard input and error stay on the pseudo-terminal. The parent drains it before
  // waiting, and a read of zero or less means the child closed its side.
  if (onTerminal) {
    // Read the terminal side until the child closes it.
    char buffer[4096];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        result.err.append(buffer, static_cast<size_t>(n));
      }
      if (std::chrono::steady_clock::now() > end) break;
    }
    ::close(master);
  }
  // timeoutMs applies both to the read loop and to the wait, so a terminal run can take up to
  // twice as long.
  result.code = WaitChild(pid, timeoutMs);
  result.out = ReadFile(outFile);
  if (!onTerminal) result.err = ReadFile(errFile);
  return result;
}

RunResult Zamctl(const std::vector<std::string>& args, int timeoutMs, bool onTerminal) {
  return Run(ZamctlPath(), args, timeoutMs, onTerminal);
}

bool Child::Start(const std::string& program, const std::vector<std::string>& args,
                  const std::string& outputFile) {
  outputFile_ = outputFile;
  std::vector<char*> argv = Argv(program, args);
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return true;
}

std::string Child::Output() const { return ReadFile(outputFile_); }

// Returns empty at the deadline, or as soon as the child has exited without the text. In that case
// pid_ is cleared, so Stop neither signals a reaped process nor waits again.
std::string Child::WaitFor(const std::string& text, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    std::string out = Output();
    if (out.find(text) != std::string::npos) return out;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// Returns -1 when no child was started or it has already been reaped.
int Child::Stop(int graceMs) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int code = WaitChild(pid_, graceMs);
  pid_ = -1;
  return code;
}

// Binding to port 0 lets the kernel choose the port, which is read back with getsockname before
// the socket is closed.
int FreeTcpPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// ---------------------------------------------------------------- fleet

struct Fleet::Impl {
  zam::snmp::CSnmpSimulator sim;
  std::vector<std::pair<std::string, int>> devices;  // address, index
  // The next device address, in host byte order.
  uint32_t next = 0;
  // Stays 0 until the first device is added; later devices are added on the port the simulator
  // gave that first one.
  int port = 0;
  std::string community = "public";
  int errorStatus = 0;
};

// Example: pid 12345 gives 12345 % 200 + 20 = 165, so the first device is 127.165.1.1. The second
// octet stays within 20..219.
Fleet::Fleet() : impl_(std::make_unique<Impl>()) {
  // A block of loopback addresses unlikely to be used by another test:
  // 127.<pid-derived>.x.1 onwards.
  impl_->next = 0x7F000000u | ((static_cast<uint32_t>(::getpid()) % 200 + 20) << 16) | 0x0101u;
}

Fleet::~Fleet() { impl_->sim.Stop(); }

// Returns empty when the recording does not load or the simulator rejects the device. The address
// counter advances even when the simulator refuses.
std::string Fleet::Add(const std::string& recording, bool answers) {
  auto device = std::make_unique<zam::snmp::SimDevice>();
  std::string error;
  if (!device->LoadText(recording, &error)) return "";
  device->readCommunity = impl_->community;
  device->writeCommunity = impl_->community;
  if (!answers) device->faults.dropEvery = 1;
  device->faults.errorStatus = impl_->errorStatus;
  uint32_t ip = impl_->next++;
  int index = impl_->sim.AddDevice(std::move(device), ip, static_cast<uint16_t>(impl_->port));
  if (index < 0) return "";
  impl_->port = impl_->sim.Port(index);
  std::string address = std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
                        std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
  impl_->devices.emplace_back(address, index);
  return address;
}

std::string Fleet::AddFile(const std::string& path, bool answers) {
  return Add(ReadFile(path), answers);
}

void Fleet::SetCommunity(const std::string& community) { impl_->community = community; }
void Fleet::SetErrorStatus(int status) { impl_->errorStatus = status; }

bool Fleet::Start() { return impl_->sim.Start(); }
int Fleet::Port() const { return impl_->port; }

// Unknown addresses count 0 requests.
unsigned long Fleet::Requests(const std::string& address) const {
  for (const auto& [a, index] : impl_->devices)
    if (a == address) return static_cast<unsigned long>(impl_->sim.Requests(index));
  return 0;
}

// ---------------------------------------------------------------- text

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

// Example: "a b  c   d" gives "a b", "c" and "d", since a single blank stays inside a cell.
// Trailing blanks add no empty cell, but a row starting with two blanks yields an empty first
// cell.
std::vector<std::string> TableCells(const std::string& row) {
  std::vector<std::string> cells;
  size_t i = 0;
  while (i < row.size()) {
    size_t gap = row.find("  ", i);
    if (gap == std::string::npos) gap = row.size();
    cells.push_back(row.substr(i, gap - i));
    i = row.find_first_not_of(' ', gap);
    if (i == std::string::npos) break;
  }
  return cells;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  // any records whether the current line has characters, so a last line without a line feed still
  // becomes a row, while a final line feed adds no empty row.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    any = true;
    if (quoted) {
      // A doubled quote inside quotes yields one quote. Commas and line feeds inside quotes stay
      // in the field, and carriage returns are never stripped.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace zamctl_test

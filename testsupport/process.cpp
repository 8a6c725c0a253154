/*
 * Starts and ends child processes for tests: Start runs a program with its output sent to a file,
 * Fork runs a function in a copy of this process, and Running, Wait and Stop reap the child
 * through waitpid, keeping its id in pid_ and its exit status in status_. Small helpers check for
 * an executable and for root, open up a directory's permissions and pin to a CPU.
 */
#include "testsupport/process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace zam::snmp {

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& outputFile) {
  // Any child left from an earlier Start or Fork is ended and reaped first, so one instance tracks
  // one child.
  Stop();
  if (argv.empty()) return false;
  // Everything the child needs is prepared before fork: it only calls
  // async-signal-safe functions afterwards.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envCopy;
  for (char** e = environ; e && *e; ++e) envCopy.emplace_back(*e);
  envCopy.insert(envCopy.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* out = outputFile.empty() ? "/dev/null" : outputFile.c_str();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A test that dies must not leave its agent behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The descriptor is close-on-exec, but the copies dup2 makes on 1 and 2 are not, so only
    // standard output and error stay open across execve.
    int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  pid_ = pid;
  status_ = -1;
  return true;
}

bool ChildProcess::Fork(const std::function<int()>& fn) {
  Stop();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  // _exit keeps the child from running the parent's exit handlers or flushing its copied stdio
  // buffers.
  if (pid == 0) ::_exit(fn());
  pid_ = pid;
  status_ = -1;
  return true;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int st = 0;
  pid_t r = ::waitpid(static_cast<pid_t>(pid_), &st, WNOHANG);
  if (r == 0) return true;
  // An exit status is kept only for a normal exit; a signal or a waitpid failure leaves -1, and
  // either way the child counts as gone.
  status_ = (r > 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  pid_ = -1;
  return false;
}

int ChildProcess::Wait(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

void ChildProcess::Stop(int graceMs) {
  if (pid_ <= 0) return;
  ::kill(static_cast<pid_t>(pid_), SIGTERM);
  // Wait also gives -1 for a child ended by a signal, so pid_ tells the cases apart: it stays
  // positive only while the child still runs.
  if (Wait(graceMs) == -1 && pid_ > 0) {
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    int st = 0;
    ::waitpid(static_cast<pid_t>(pid_), &st, 0);
    pid_ = -1;
  }
}

bool ExecutableExists(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool RunningAsRoot() { return ::geteuid() == 0; }

void OpenUpDirectory(const std::string& path) {
  std::error_code ec;
  namespace fs = std::filesystem;
  // Errors collect in ec and are ignored; directories get every permission bit, files read and
  // write for all but no execute.
  fs::permissions(path, fs::perms::all, ec);
  for (const auto& e : fs::recursive_directory_iterator(path, ec)) {
    fs::permissions(e.path(),
                    e.is_directory() ? fs::perms::all
                                     : fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::group_write |
                                           fs::perms::others_read | fs::perms::others_write,
                    ec);
  }
}

bool PinToCpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace zam::snmp

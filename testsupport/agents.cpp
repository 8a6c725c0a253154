/*
 * Starts real SNMP agents as child processes on loopback ports for tests and polls one until it
 * answers. Each Start function prepares its working directory, then hands an argument list to
 * ChildProcess::Start. A caller picks a port with FreeLoopbackPort, starts an agent on it and
 * calls WaitForAgent before sending requests.
 */
#include "testsupport/agents.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "frame/platform/snmp/snmp_client.h"
#include "frame/platform/snmp/udp.h"

namespace zam::snmp {

int FreeLoopbackPort() {
  UdpSocket s;
  if (!s.Open() || !s.Bind(0x7F000001, 0)) return 0;
  return s.LocalPort();
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool WaitForAgent(int port, const std::string& community, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  CSnmpClient c("127.0.0.1", community.c_str(), community.c_str(), 200, 0, 1, port);
  while (std::chrono::steady_clock::now() < deadline) {
    CSnmpVarBindList l;
    l.Add(CSnmpVarBind(".1.3"));
    const SnmpResult r = c.GetNext(l);
    // SNMP_NO_SUCH counts as an answer, since an agent holding no objects still replies; the
    // deadline is checked only before each request, so the last one may finish after it.
    if (r == SNMP_OK || r == SNMP_NO_SUCH) return true;
  }
  return false;
}

bool StartSnmpd(ChildProcess& agent, const std::string& confTemplate, const std::string& dir,
                int port) {
  std::string conf = ReadTextFile(confTemplate);
  // An unreadable template reads as empty, so it fails here too.
  if (conf.find("@PORT@") == std::string::npos) return false;
  for (size_t at; (at = conf.find("@PORT@")) != std::string::npos;)
    conf.replace(at, 6, std::to_string(port));
  std::error_code ec;
  std::filesystem::create_directories(dir + "/persist", ec);
  if (ec || !(std::ofstream(dir + "/snmpd.conf") << conf)) return false;
  return agent.Start({kSnmpdPath, "-f", "-C", "-c", dir + "/snmpd.conf", "-m", "", "-Lf",
                      dir + "/snmpd.log", "-p", dir + "/snmpd.pid"},
                     {"SNMP_PERSISTENT_DIR=" + dir + "/persist"}, dir + "/out");
}

bool StartSnmpsimd(ChildProcess& agent, const std::string& dir, int port) {
  std::error_code ec;
  std::filesystem::create_directories(dir + "/cache", ec);
  if (ec) return false;
  OpenUpDirectory(dir);
  std::vector<std::string> args = {kSnmpsimdPath, "--data-dir=" + dir + "/data",
                                   "--cache-dir=" + dir + "/cache",
                                   "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port),
                                   "--logging-method=null"};
  if (RunningAsRoot()) {
    args.push_back("--process-user=nobody");
    args.push_back("--process-group=nogroup");
  }
  return agent.Start(args, {}, dir + "/out");
}

}  // namespace zam::snmp

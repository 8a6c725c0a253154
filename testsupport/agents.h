// Real SNMP agents on loopback ports for the interoperability tests and the
// benchmarks: net-snmp's snmpd from a configuration template, snmpsim's
// snmpsimd serving a folder of recordings, a free port for them, and a wait
// until one answers. Not used by the library itself.
#pragma once

#include <string>

#include "testsupport/process.h"

namespace zam::snmp {

inline constexpr const char* kSnmpdPath = "/usr/sbin/snmpd";
inline constexpr const char* kSnmpsimdPath = "/usr/bin/snmpsimd";

// A UDP port on 127.0.0.1 that was free a moment ago (0 when none was).
int FreeLoopbackPort();

// The whole file as text; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Polls 127.0.0.1:port with SNMPv2c get-next requests of .1.3 until the agent
// answers anything for community (a recording need hold no particular
// object), up to timeoutMs. False when it never answered.
bool WaitForAgent(int port, const std::string& community, int timeoutMs);

// Starts snmpd in the foreground (so that agent's process id is snmpd's) with
// the configuration template confTemplate, every "@PORT@" in it replaced by
// port. Its configuration, log (snmpd.log), pid file, persistent files and
// output (out) go to dir. False when the template is unreadable, has no
// @PORT@, or snmpd cannot start.
bool StartSnmpd(ChildProcess& agent, const std::string& confTemplate, const std::string& dir,
                int port);

// Starts snmpsimd serving the recordings of dir/data (cache in dir/cache,
// output in dir/out) on 127.0.0.1:port. Run as root, it drops to nobody, and
// dir is opened up so that it can still read there. False when it cannot
// start.
bool StartSnmpsimd(ChildProcess& agent, const std::string& dir, int port);

}  // namespace zam::snmp

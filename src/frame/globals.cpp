// Process-wide flags and settings that live as long as the process: the
// flags, the reference count of handles, the demonstration flags, the data
// directory and the SNMP settings. The tables and semaphores that live from
// Create to the last Destroy are kept by frame/zam.cpp.
#include "frame/globals.h"

#include <algorithm>
#include <cstdlib>

namespace zam::frame {

std::atomic<bool> g_shuttingDown{false};
std::atomic<bool> g_initialized{false};
std::atomic<int32_t> g_libraryRefCount{0};

namespace {
std::atomic<uint32_t> g_demoFlags{0};

std::atomic<int> g_snmpTimeout1{100};
std::atomic<int> g_snmpTimeout2{1000};
std::atomic<int> g_snmpRetries1{2};
std::atomic<int> g_snmpRetries2{2};
std::atomic<int> g_snmpBulk{0};
}  // namespace

uint32_t DemoFlags() { return g_demoFlags.load(std::memory_order_acquire); }
void SetDemoFlags(uint32_t flags) { g_demoFlags.store(flags, std::memory_order_release); }

// The data directory exists from the first use on, whatever the order of
// static construction; only Create writes it (see DataDirectoryForWrite).
CCString& DataDirectoryForWrite() {
  static CCString directory;
  return directory;
}
const CCString& DataDirectory() { return DataDirectoryForWrite(); }

CCString NormalizeDataDirectory(const char* argument) {
  CCString dir(argument);
  if (!dir.IsEmpty()) dir.Replace('/', '\\');
  if (dir.IsEmpty() || dir.GetAt(dir.GetLength() - 1) != '\\') dir += '\\';
  return dir;
}

SnmpSettings GetSnmpSettings() {
  return SnmpSettings{g_snmpTimeout1.load(std::memory_order_relaxed),
                      g_snmpTimeout2.load(std::memory_order_relaxed),
                      g_snmpRetries1.load(std::memory_order_relaxed),
                      g_snmpRetries2.load(std::memory_order_relaxed)};
}

void SetSnmpSettings(const SnmpSettings& s) {
  g_snmpTimeout1.store(s.timeout1, std::memory_order_relaxed);
  g_snmpTimeout2.store(s.timeout2, std::memory_order_relaxed);
  g_snmpRetries1.store(s.retries1, std::memory_order_relaxed);
  g_snmpRetries2.store(s.retries2, std::memory_order_relaxed);
}

int GetSnmpBulk() { return g_snmpBulk.load(std::memory_order_relaxed); }

void SetSnmpBulk(int maxRepetitions) {
  g_snmpBulk.store(maxRepetitions < 0 ? 0 : std::min(maxRepetitions, kMaxSnmpBulk),
                   std::memory_order_relaxed);
}

void ReadSnmpBulkFromEnvironment() {
  const char* env = std::getenv("ZAM_SNMP_BULK");
  if (env == nullptr || *env == '\0') return;
  char* end = nullptr;
  const long n = std::strtol(env, &end, 10);
  if (*end == '\0' && n >= 0 && n <= kMaxSnmpBulk) SetSnmpBulk(static_cast<int>(n));
}

}  // namespace zam::frame

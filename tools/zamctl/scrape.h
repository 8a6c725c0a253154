// The library as zamctl uses it: started once per process on a model root,
// devices named by their IPv4 address, and one "scrape" of a device (its
// connection, its model and a list of objects) turned into plain data that
// the output formats and the metrics endpoint print.
//
// Threads: Library is started and stopped by the main thread; Scrape may run
// on any number of threads at once (each makes its own device handle).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "security.h"

class CZAM;
class CZAMBinding;
class CZAMDevice;

namespace zamctl {

// One value of an answer, copied out of the library's typed value.
struct Value {
  enum Kind { kNone, kInteger, kBoolean, kText, kBytes, kFloat };
  Kind kind = kNone;
  long integer = 0;
  double number = 0;  // kFloat
  bool boolean = false;
  std::string text;  // kText; kBytes as hexadecimal digits

  // The value as a number when it is one (integers, floats, booleans, and
  // texts that hold nothing but a decimal number).
  bool AsNumber(double& out) const;
  // The value as text, as tables and CSV cells show it.
  std::string ToText() const;
};

struct ObjectResult {
  std::string name;
  int code = 0;  // ZAMResult of the object's get
  std::vector<Value> values;
  // Set when the values are in table form: rows, columns, then the cells.
  bool table = false;
  unsigned long rows = 0, columns = 0;
  // For objects answered with texts: the "$NAME" texts that the object's
  // definition can give (filled on request, see ScrapeOptions::states).
  std::vector<std::string> states;

  // The cells of a table, or the values of a list.
  std::vector<Value> Cells() const;
};

struct DeviceResult {
  std::string host;
  // The device answered (its connection object said so, or any object was
  // read from it).
  bool up = false;
  // 0 when every object was read; the code of the failure otherwise (see
  // Scrape).
  int code = 0;
  std::string model;
  std::vector<ObjectResult> objects;
  double seconds = 0;
};

struct LibraryOptions {
  std::string modelRoot;
  std::string dataDir;  // empty: no database files are read or written
  int timeoutMs = 1000;  // per SNMP attempt
  int retries = 1;
  int agentPort = 0;  // 0: the library's default (161, or ZAM_SNMP_PORT)
  // Community names given to every device opened (empty: the model files'
  // own); never shown: Scrape's results have them replaced by "***".
  Secrets secrets;
};

class Library {
 public:
  // Checks the model root and starts the library. Null with *error set when
  // the model root or data directory is unusable or the library fails.
  static std::unique_ptr<Library> Start(const LibraryOptions& options, std::string* error);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Makes the device at ip known to the database (its hardware address is
  // derived from the IPv4 address: 02:00 and the four octets) and gives a
  // handle on it. The handle's state tells whether that worked.
  void OpenDevice(uint32_t ip, CZAMDevice& out);
  const Secrets& GetSecrets() const { return secrets_; }

 private:
  Library() = default;
  Secrets secrets_;
  std::unique_ptr<CZAM> zam_;
  std::string scratchDir_;  // removed on destruction
};

struct ScrapeOptions {
  // Time-out of the gets: -2 each object's cache policy, 0 always ask the
  // device, N > 0 stored answers younger than N seconds.
  long maxAge = -2;
  // Language of "$" texts ("en"); empty leaves them as the model files give
  // them.
  std::string language;
  // Ask the device's connection object first and skip the objects when it
  // says the device does not answer.
  bool probe = true;
  // Fill ObjectResult::states for objects answered with texts.
  bool states = false;
};

// Reads one device. The device's code is 0 when every object answered,
// ZAM_ERR_TIMEOUT when the device did not answer, the code of the failed
// objects when they all failed alike, and ZAM_ERR_SOME_SETS_FAILED
// otherwise.
DeviceResult Scrape(Library& library, uint32_t ip, const std::vector<std::string>& objects,
                    const ScrapeOptions& options);

// Copies the values of an answered binding into result (table form
// detected: a list whose first two integers R and C are followed by exactly
// R x C cells).
void TakeValues(const CZAMBinding& binding, ObjectResult& result);

}  // namespace zamctl

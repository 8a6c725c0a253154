// Output formats of zamctl: an aligned table for people, JSON lines and CSV
// for programs. Writers print to the stream they are given; one thread uses a
// writer at a time.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scrape.h"

namespace zamctl {

enum class Format { kTable, kJson, kCsv, kText };

// "table", "json" (also "jsonl"), "csv", "text"; false for anything else.
bool ParseFormat(const std::string& text, Format& out);

class Writer {
 public:
  virtual ~Writer() = default;
  // Called once with the objects every device is asked for.
  virtual void Begin(const std::vector<std::string>& objects) = 0;
  // Called once per device, in the order of the host list.
  virtual void Device(const DeviceResult& device) = 0;
  virtual void End() = 0;
};

std::unique_ptr<Writer> MakeWriter(Format format, std::ostream& out);

// One JSON line for a device (also used by the tests' expectations).
std::string DeviceJson(const DeviceResult& device);
// A CSV field, quoted when it needs to be.
std::string CsvField(const std::string& text);
// The values of an object as one text: list values joined by ", ", table
// rows joined by "; ".
std::string JoinValues(const ObjectResult& object);

}  // namespace zamctl

// The device simulator: serves recorded devices to SNMPv1 and v2c get,
// get-next and set requests, and v2c get-bulk requests, over UDP, for tests,
// tools and the demo.
//
// Recordings are ".snmprec" files, one object per line:
//     OID|TAG|VALUE
// OID is dotted (no leading dot needed); TAG is the BER tag number of the
// value (2 INTEGER, 4 OCTET STRING, 5 NULL, 6 OBJECT IDENTIFIER, 64
// IpAddress, 65 Counter, 66 Gauge, 67 TimeTicks, 68 Opaque, 70 Counter64);
// a TAG ending in "x" means VALUE is hexadecimal bytes. "TAG:writecache" makes
// the object writable, its VALUE then written "value=TEXT". Empty lines and
// lines starting with "#" are skipped. Lines may come in any order.
//
// Every device has its own UDP socket (one loopback address each, or one port
// each), a read and a write community, and fault injection for tests. The
// simulator serves all its devices from one thread. Its methods may be called
// from any thread; devices are changed under the simulator's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/platform/snmp/ber.h"
#include "frame/platform/os/sync.h"

namespace zam::snmp {

// Faults a simulated device can inject.
struct SimFaults {
  int dropEvery = 0;            // drop every n-th request (0: none)
  int delayMs = 0;              // send each answer this late
  int errorStatus = 0;          // answer every request with this error status
  bool malformedFirst = false;  // send a cut-short copy of each answer first
  bool strayFirst = false;      // send each answer from another port first
  bool wrongIdFirst = false;    // send each answer with another request id first
  bool cutOnly = false;         // send each answer cut short, never whole
  bool duplicate = false;       // send each answer twice
  bool reorder = false;         // send the answer before this one again first
  bool strayOnly = false;       // send each answer from another port only
  int flipByte = -1;            // invert this byte of each answer (-1: none)
  // The next this many requests are answered as if there were no faults
  // (counted down as they come), so that faults can start in the middle of a
  // walk or a table.
  int cleanFirst = 0;
  // Tests only: changes each answer before it is encoded (to play agents
  // that walk backwards, answer with another id, add bindings, ...).
  std::function<void(const Message& request, Message& reply)> rewrite;
};

// One request as a device received it (kept when SimDevice::keepLog is set).
struct SimRequest {
  int32_t version = 0;
  std::string community;
  uint8_t pduType = 0;
  std::vector<Oid> oids;
  uint16_t fromPort = 0;  // the sender's UDP port: which socket it came from
};

struct SimObject {
  VarBindData value;  // value.oid is the object's name
  bool writable = false;
};

// One recorded device: its objects in get-next order.
class SimDevice {
 public:
  // Adds the lines of a recording. On a bad line, returns false and names the
  // line in *error; objects of earlier lines stay.
  bool LoadText(const std::string& text, std::string* error);
  bool LoadFile(const std::string& path, std::string* error);
  size_t Size() const { return objects_.size(); }
  const SimObject* Find(const Oid& oid) const;
  // The recording's lines for the current values (writes included).
  std::string ToText() const;

  // Answers one request. Returns false when no answer is due: unknown
  // community, unsupported version, a get-bulk in a v1 message, or a PDU that
  // is not a request (response, trap, inform, report).
  bool Answer(const Message& request, Message& reply);

  std::string readCommunity = "public";
  std::string writeCommunity = "private";
  SimFaults faults;
  // When set, every decoded request is appended to received (answered or
  // not), so that tests see what a client sent.
  bool keepLog = false;
  std::vector<SimRequest> received;
  // The largest message the device sends (at most kMaxMessage). A get-bulk
  // answer is cut to fit it; a larger answer to any other request becomes
  // tooBig.
  size_t maxMessage = kMaxMessage;
  // The longest octet string a set may write (a DisplayString's 255 unless a
  // test plays an agent with longer fields); longer ones are refused.
  size_t maxSetOctets = 255;

 private:
  using Objects = std::map<Oid, SimObject>;
  void AnswerBulk(const Message& request, Message& reply) const;

  Objects objects_;
};

// Parses one recording line into an object; false when it is malformed.
bool ParseSnmprecLine(const std::string& line, SimObject& object);

class CSnmpSimulator {
 public:
  CSnmpSimulator();
  ~CSnmpSimulator();
  CSnmpSimulator(const CSnmpSimulator&) = delete;
  CSnmpSimulator& operator=(const CSnmpSimulator&) = delete;

  // Adds a device served on ip:port (host order; port 0 picks a free port).
  // Returns its index, or -1 when the address cannot be bound.
  int AddDevice(std::unique_ptr<SimDevice> device, uint32_t ip, uint16_t port);
  uint16_t Port(int index) const;
  uint32_t Address(int index) const;

  // Runs the device's function under the simulator's lock (to change values,
  // faults or communities while serving).
  void WithDevice(int index, const std::function<void(SimDevice&)>& f);
  void SetFaults(int index, const SimFaults& faults) {
    WithDevice(index, [&](SimDevice& d) { d.faults = faults; });
  }
  // Requests received by a device (answered or not).
  uint64_t Requests(int index) const;

  // Serves on a thread of its own until Stop. Returns false when it cannot
  // start (no devices, or already running).
  bool Start();
  // Serves on the calling thread until Stop (from another thread or a signal
  // handler: Stop only sets a flag and writes one byte to a pipe).
  void Run();
  void Stop();

 private:
  struct Served;
  struct Pending;
  void HandleDatagram(Served& s, const uint8_t* data, size_t size, uint32_t ip, uint16_t port);
  void SendDue(bool all);

  mutable std::mutex m_;
  std::vector<std::unique_ptr<Served>> devices_;
  std::vector<Pending> pending_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
  JThreadHandle thread_;
};

// The process id, for tools that write pid files.
long SimProcessId();

}  // namespace zam::snmp

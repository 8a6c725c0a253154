/*
 * Simulates SNMP agents for tests. Devices are loaded from snmprec-style lines (OID|tag|value, the
 * tag with an optional x for hex and :writecache for writable objects) into an ordered map, answer
 * v1 and v2c get, get-next, set and get-bulk from it, and can be written back as text.
 * CSnmpSimulator binds a UDP socket and a spare per device, handles each datagram on one polling
 * thread, lets the device answer, applies the device's faults and queues the encoded answers with
 * a due time that SendDue sends in order. Devices must be added before Start.
 */
#include "testsupport/snmp_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "frame/platform/snmp/udp.h"

namespace zam::snmp {

// ---------------------------------------------------------------------------
// Recordings
// ---------------------------------------------------------------------------

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static bool ParseHex(const std::string& text, std::string& out) {
  // Odd-length text or any non-hex digit fails the whole value; "0aFF" gives the two bytes 0x0A
  // and 0xFF.
  if (text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

static bool ParseNumber(const std::string& text, bool allowSign, long double lo, long double hi,
                        uint64_t& out, bool& negative) {
  size_t i = 0;
  negative = false;
  if (allowSign && i < text.size() && (text[i] == '-' || text[i] == '+'))
    negative = text[i++] == '-';
  if (i == text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    uint64_t d = static_cast<uint64_t>(text[i] - '0');
    // Rejects a digit that would take the value past 64 bits, checked before the multiplication.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  // out keeps the magnitude and negative the sign, so "-5" gives 5 and true; the range test uses
  // the signed value.
  long double signedValue = negative ? -static_cast<long double>(v) : static_cast<long double>(v);
  if (signedValue < lo || signedValue > hi) return false;
  out = v;
  return true;
}

bool ParseSnmprecLine(const std::string& lineIn, SimObject& object) {
  std::string line = lineIn;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // The line splits at its first two bars: OID, tag, then the value, which may itself contain
  // bars.
  size_t bar1 = line.find('|');
  if (bar1 == std::string::npos) return false;
  size_t bar2 = line.find('|', bar1 + 1);
  if (bar2 == std::string::npos) return false;
  std::string oidText = line.substr(0, bar1);
  std::string tagText = line.substr(bar1 + 1, bar2 - bar1 - 1);
  std::string value = line.substr(bar2 + 1);

  object = SimObject();
  if (!ParseOid(oidText, object.value.oid)) return false;
  size_t colon = tagText.find(':');
  if (colon != std::string::npos) {
    std::string variation = tagText.substr(colon + 1);
    tagText.resize(colon);
    // Only the writecache variation is accepted; its value part is a comma-separated list in which
    // the last value= setting wins, so "op=set,value=7" gives 7.
    if (variation != "writecache") return false;
    object.writable = true;
    // "value=TEXT", possibly among other comma-separated settings.
    std::string found;
    bool have = false;
    std::stringstream ss(value);
    std::string part;
    while (std::getline(ss, part, ',')) {
      if (part.rfind("value=", 0) == 0) {
        found = part.substr(6);
        have = true;
      }
    }
    if (!have) return false;
    value = found;
  }
  // A trailing x marks a hex value; the tag is one to three decimal digits, so "4x" reads as tag 4
  // with hex bytes.
  bool hex = !tagText.empty() && tagText.back() == 'x';
  if (hex) tagText.pop_back();
  if (tagText.empty() || tagText.size() > 3) return false;
  int tag = 0;
  for (char c : tagText) {
    if (c < '0' || c > '9') return false;
    tag = tag * 10 + (c - '0');
  }
  VarBindData& vb = object.value;
  vb.type = static_cast<uint8_t>(tag);
  bool neg = false;
  uint64_t n = 0;
  switch (tag) {
    case kTagInteger:
      if (hex || !ParseNumber(value, true, -2147483648.0L, 2147483647.0L, n, neg)) return false;
      // A negative integer is stored as the two's complement of its magnitude, so -1 becomes all
      // ones; ToText casts it back to int64_t.
      vb.number = neg ? static_cast<uint64_t>(-static_cast<int64_t>(n)) : n;
      return true;
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks:
      if (hex || !ParseNumber(value, false, 0, 4294967295.0L, n, neg)) return false;
      vb.number = n;
      return true;
    case kTagCounter64:
      if (hex || !ParseNumber(value, false, 0, 18446744073709551615.0L, n, neg)) return false;
      vb.number = n;
      return true;
    case kTagNull:
      return true;
    case kTagOid:
      return !hex && ParseOid(value, vb.oidValue);
    case kTagIpAddress: {
      if (hex) return ParseHex(value, vb.bytes) && vb.bytes.size() == 4;
      unsigned a, b, c, d;
      char tail;
      if (std::sscanf(value.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4 ||
          a > 255 || b > 255 || c > 255 || d > 255)
        return false;
      vb.bytes = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                  static_cast<char>(d)};
      return true;
    }
    case kTagOctetString:
    case kTagOpaque:
    case kTagBitString:
      if (hex) return ParseHex(value, vb.bytes);
      // Without x the value's bytes are taken as written.
      vb.bytes = value;
      return true;
    default:
      return false;
  }
}

bool SimDevice::LoadText(const std::string& text, std::string* error) {
  std::stringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Carriage returns are cut so CRLF files load; blank lines and lines starting with # are
    // skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    SimObject obj;
    if (!ParseSnmprecLine(line, obj)) {
      // The error gives the line number, counted from 1, and at most the line's first 80
      // characters; loading stops there, keeping the objects read before it.
      if (error) *error = "line " + std::to_string(number) + ": " + line.substr(0, 80);
      return false;
    }
    Oid key = obj.value.oid;
    // A repeated OID replaces the earlier object.
    objects_[key] = std::move(obj);
  }
  return true;
}

bool SimDevice::LoadFile(const std::string& path, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return LoadText(ss.str(), error);
}

const SimObject* SimDevice::Find(const Oid& oid) const {
  auto it = objects_.find(oid);
  return it == objects_.end() ? nullptr : &it->second;
}

static bool Printable(const std::string& s) {
  // Control bytes, bytes above 0x7E and the bar that separates fields force hex output, so each
  // object stays one line that ParseSnmprecLine can split.
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E || c == '|') return false;
  return true;
}

std::string SimDevice::ToText() const {
  std::string out;
  static const char* kHex = "0123456789abcdef";
  for (const auto& [oid, obj] : objects_) {
    std::string name = OidToText(oid).substr(1);
    const VarBindData& v = obj.value;
    std::string value;
    bool hex = false;
    switch (v.type) {
      case kTagInteger:
        // The two's-complement storage is read back as signed, giving the value ParseSnmprecLine
        // took in.
        value = std::to_string(static_cast<int64_t>(v.number));
        break;
      case kTagCounter:
      case kTagGauge:
      case kTagTimeTicks:
      case kTagCounter64:
        value = std::to_string(v.number);
        break;
      case kTagOid:
        value = OidToText(v.oidValue).substr(1);
        break;
      case kTagNull:
        break;
      case kTagIpAddress:
        for (size_t i = 0; i < v.bytes.size(); ++i) {
          if (i) value += '.';
          value += std::to_string(static_cast<uint8_t>(v.bytes[i]));
        }
        break;
      default:
        // Other types are written as text when printable, otherwise as lowercase hex marked by an
        // x after the tag.
        if (Printable(v.bytes)) {
          value = v.bytes;
        } else {
          hex = true;
          for (unsigned char c : v.bytes) {
            value += kHex[c >> 4];
            value += kHex[c & 15];
          }
        }
        break;
    }
    // Writable objects come out in the writecache form with value=, which LoadText reads back as
    // writable.
    out += name + "|" + std::to_string(v.type) + (hex ? "x" : "");
    if (obj.writable) out += ":writecache";
    out += "|";
    out += obj.writable ? "value=" + value : value;
    out += "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

// An error answer echoes the request's bindings.
static void ErrorReply(const Message& req, Message& reply, int32_t status, size_t index) {
  reply.errorStatus = status;
  // The error index counts bindings from 1; faults.errorStatus passes index 0 and so names the
  // first binding.
  reply.errorIndex = static_cast<int32_t>(index + 1);
  reply.varbinds = req.varbinds;
}

static bool SameSyntax(uint8_t a, uint8_t b) { return a == b; }

// Only requests are answered: a response, trap, inform or report coming in is
// dropped (answering it could start an endless exchange between two agents),
// and so is a get-bulk in a v1 message, which v1 does not have.
static bool IsRequest(const Message& req) {
  switch (req.pduType) {
    case kPduGet:
    case kPduGetNext:
    case kPduSet:
      return true;
    case kPduGetBulk:
      return req.version != kVersion1;
    default:
      return false;
  }
}

bool SimDevice::Answer(const Message& req, Message& reply) {
  if (req.version != kVersion1 && req.version != kVersion2c) return false;
  if (!IsRequest(req)) return false;
  // The write community also allows reads; any other community gets no answer at all.
  const bool canWrite = req.community == writeCommunity;
  if (!canWrite && req.community != readCommunity) return false;
  const bool v1 = req.version == kVersion1;
  reply.version = req.version;
  reply.community = req.community;
  reply.pduType = kPduResponse;
  reply.requestId = req.requestId;
  reply.errorStatus = 0;
  reply.errorIndex = 0;
  reply.varbinds.clear();
  // A forced error status answers every request before any object is looked up.
  if (faults.errorStatus) {
    ErrorReply(req, reply, faults.errorStatus, 0);
    return true;
  }
  switch (req.pduType) {
    case kPduGet:
      for (size_t i = 0; i < req.varbinds.size(); ++i) {
        const Oid& name = req.varbinds[i].oid;
        auto it = objects_.find(name);
        if (it != objects_.end()) {
          reply.varbinds.push_back(it->second.value);
          continue;
        }
        // v1 has no exception values: the first missing name ends the answer with noSuchName at
        // its index.
        if (v1) {
          ErrorReply(req, reply, kErrNoSuchName, i);
          return true;
        }
        // noSuchInstance when the name lies inside a recorded object type.
        VarBindData vb;
        vb.oid = name;
        vb.type = kTagNoSuchObject;
        // For a missing 1.3.6.1.2.1.1.5.1 the parent is 1.3.6.1.2.1.1.5; if the first recorded
        // name after it in the map starts with it and is longer, the answer is noSuchInstance,
        // otherwise noSuchObject.
        if (name.size() > 1) {
          Oid parent(name.begin(), name.end() - 1);
          auto next = objects_.upper_bound(parent);
          if (next != objects_.end() && next->first.size() > parent.size() &&
              std::equal(parent.begin(), parent.end(), next->first.begin()))
            vb.type = kTagNoSuchInstance;
        }
        reply.varbinds.push_back(std::move(vb));
      }
      return true;
    case kPduGetNext:
      for (size_t i = 0; i < req.varbinds.size(); ++i) {
        // upper_bound gives the first recorded name after the requested one, whether or not that
        // name is itself recorded.
        auto it = objects_.upper_bound(req.varbinds[i].oid);
        if (it != objects_.end()) {
          reply.varbinds.push_back(it->second.value);
          continue;
        }
        if (v1) {
          ErrorReply(req, reply, kErrNoSuchName, i);
          return true;
        }
        VarBindData vb;
        vb.oid = req.varbinds[i].oid;
        vb.type = kTagEndOfMibView;
        reply.varbinds.push_back(std::move(vb));
      }
      return true;
    case kPduSet: {
      // Every binding is checked before any is written: a set is all or
      // nothing. v1 answers carry the v1 forms of the v2c errors (RFC 3584).
      for (size_t i = 0; i < req.varbinds.size(); ++i) {
        const VarBindData& vb = req.varbinds[i];
        auto it = objects_.find(vb.oid);
        int32_t status = kErrNoError;
        // The checks run in this order, so a read-only community gets noAccess even for a missing
        // object.
        if (!canWrite) {
          status = v1 ? kErrNoSuchName : kErrNoAccess;
        } else if (it == objects_.end()) {
          status = v1 ? kErrNoSuchName : kErrNoCreation;
        } else if (!it->second.writable) {
          status = v1 ? kErrNoSuchName : kErrNotWritable;
        } else if (!SameSyntax(it->second.value.type, vb.type)) {
          status = v1 ? kErrBadValue : kErrWrongType;
        } else if (vb.type == kTagOctetString && vb.bytes.size() > maxSetOctets) {
          status = v1 ? kErrBadValue : kErrWrongLength;
        }
        if (status != kErrNoError) {
          ErrorReply(req, reply, status, i);
          return true;
        }
      }
      // Each stored binding is replaced whole by the request's, whose type was checked to match.
      for (const VarBindData& vb : req.varbinds) objects_[vb.oid].value = vb;
      reply.varbinds = req.varbinds;
      return true;
    }
    case kPduGetBulk:
      AnswerBulk(req, reply);
      return true;
    default:
      return false;
  }
}

// Get-bulk: the first N bindings of the request (N = non-repeaters, at most
// the binding count) get one successor each; the other R get up to M
// successors each (M = max-repetitions), round by round, so that the answer
// holds N + M * R bindings in the order: the N, then round 1 of the R, round
// 2 of the R, and so on. Past the last object a binding is endOfMibView,
// named by the request's OID in the first round and after that by the last
// successor found for it. Rounds stop early once a whole round is
// endOfMibView, and the answer ends at the last binding that still fits
// maxMessage: a request that asks for too much gets what fits, never tooBig.
void SimDevice::AnswerBulk(const Message& req, Message& reply) const {
  const size_t count = req.varbinds.size();
  // Get-bulk carries non-repeaters in errorStatus and max-repetitions in errorIndex, negatives
  // counting as 0. With 3 bindings, non-repeaters 1 and max-repetitions 2, n is 1, r is 2, and at
  // most 1 + 2 * 2 = 5 bindings are answered.
  const size_t n = std::min(static_cast<size_t>(std::max(req.errorStatus, 0)), count);
  const size_t r = count - n;
  const int32_t m = r ? std::max(req.errorIndex, 0) : 0;
  size_t used = 0;  // bytes of the bindings taken so far
  // take measures the whole encoded answer with the new binding added and refuses it past the
  // smaller of maxMessage and kMaxMessage.
  const size_t limit = std::min(maxMessage, kMaxMessage);
  auto take = [&](const VarBindData& vb) {
    size_t size = EncodedVarBindSize(vb);
    if (EncodedMessageSize(reply, used + size) > limit) return false;
    used += size;
    reply.varbinds.push_back(vb);
    return true;
  };
  auto endOfView = [](const Oid& name) {
    VarBindData vb;
    vb.oid = name;
    vb.type = kTagEndOfMibView;
    return vb;
  };
  for (size_t i = 0; i < n; ++i) {
    auto it = objects_.upper_bound(req.varbinds[i].oid);
    if (!take(it != objects_.end() ? it->second.value : endOfView(req.varbinds[i].oid))) return;
  }
  // Each repeated binding walks its own position forward; a position at the
  // end stays there, remembering the name it had last.
  struct Column {
    Objects::const_iterator at;
    const Oid* last;
  };
  std::vector<Column> columns(r);
  for (size_t c = 0; c < r; ++c) {
    const Oid& name = req.varbinds[n + c].oid;
    // last starts at the request's own name, later points at a map key, whose node stays in place
    // while the answer is built.
    columns[c] = {objects_.upper_bound(name), &name};
  }
  for (int32_t round = 0; round < m; ++round) {
    bool allEnded = true;
    for (Column& col : columns) {
      // Round 0 uses the position upper_bound found; each later round steps one object on unless
      // the column has already ended.
      if (round > 0 && col.at != objects_.end()) ++col.at;
      if (col.at == objects_.end()) {
        if (!take(endOfView(*col.last))) return;
        continue;
      }
      allEnded = false;
      if (!take(col.at->second.value)) return;
      col.last = &col.at->first;
    }
    // A round that was endOfMibView in every column still stays in the answer; only the rounds
    // after it are cut.
    if (allEnded) return;
  }
}

// ---------------------------------------------------------------------------
// Serving
// ---------------------------------------------------------------------------

struct CSnmpSimulator::Served {
  std::unique_ptr<SimDevice> device;
  UdpSocket socket;
  UdpSocket spare;  // the other port that stray answers come from
  uint32_t ip = 0;
  uint16_t port = 0;
  // Counts every datagram received, decodable or not, and drives dropEvery.
  uint64_t requests = 0;
  std::vector<uint8_t> previous;  // the last answer, for SimFaults::reorder
};

struct CSnmpSimulator::Pending {
  // due is a MonotonicMs time; spare selects the spare socket for sending.
  int64_t due;
  Served* from;
  bool spare;
  uint32_t ip;
  uint16_t port;
  std::vector<uint8_t> bytes;
};

CSnmpSimulator::CSnmpSimulator() {
  // Stop writes to this pipe to wake poll; when it cannot be made, both ends are -1 and Run
  // notices stop_ only when its poll times out, within 500 ms.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

CSnmpSimulator::~CSnmpSimulator() {
  Stop();
  JThreadJoin(thread_);
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

int CSnmpSimulator::AddDevice(std::unique_ptr<SimDevice> device, uint32_t ip, uint16_t port) {
  if (!device) return -1;
  auto s = std::make_unique<Served>();
  // The spare socket takes any free port on the same address and is only sent from, never polled.
  if (!s->socket.Open() || !s->socket.Bind(ip, port) || !s->socket.SetNonBlocking()) return -1;
  if (!s->spare.Open() || !s->spare.Bind(ip, 0)) return -1;
  s->device = std::move(device);
  s->ip = ip;
  // With port 0 the system picks the port; LocalPort gives the one actually bound.
  s->port = s->socket.LocalPort();
  std::lock_guard<std::mutex> lk(m_);
  if (thread_) return -1;  // the serving loop's socket set is fixed once started
  devices_.push_back(std::move(s));
  return static_cast<int>(devices_.size()) - 1;
}

uint16_t CSnmpSimulator::Port(int index) const {
  std::lock_guard<std::mutex> lk(m_);
  return index >= 0 && index < static_cast<int>(devices_.size()) ? devices_[index]->port : 0;
}

uint32_t CSnmpSimulator::Address(int index) const {
  std::lock_guard<std::mutex> lk(m_);
  return index >= 0 && index < static_cast<int>(devices_.size()) ? devices_[index]->ip : 0;
}

void CSnmpSimulator::WithDevice(int index, const std::function<void(SimDevice&)>& f) {
  std::lock_guard<std::mutex> lk(m_);
  if (index >= 0 && index < static_cast<int>(devices_.size())) f(*devices_[index]->device);
}

uint64_t CSnmpSimulator::Requests(int index) const {
  std::lock_guard<std::mutex> lk(m_);
  return index >= 0 && index < static_cast<int>(devices_.size()) ? devices_[index]->requests : 0;
}

bool CSnmpSimulator::Start() {
  {
    std::lock_guard<std::mutex> lk(m_);
    if (thread_ || devices_.empty()) return false;
  }
  stop_.store(false);
  JThreadHandle t = JThreadCreate([this] {
    Run();
    return 0ul;
  });
  if (!t) return false;
  std::lock_guard<std::mutex> lk(m_);
  thread_ = std::move(t);
  return true;
}

void CSnmpSimulator::Stop() {
  stop_.store(true);
  if (wake_[1] >= 0) {
    char b = 1;
    // Only an atomic store and a write to a non-blocking pipe; when the pipe is full a wake byte
    // is already waiting, so a lost write does no harm.
    ssize_t ignored = ::write(wake_[1], &b, 1);
    (void)ignored;
  }
}

void CSnmpSimulator::HandleDatagram(Served& s, const uint8_t* data, size_t size, uint32_t ip,
                                    uint16_t port) {
  Message req, reply;
  // The count rises before decoding, so undecodable datagrams also count toward dropEvery.
  ++s.requests;
  if (!DecodeMessage(data, size, req)) return;
  if (s.device->keepLog) {
    SimRequest logged{req.version, req.community, req.pduType, {}, port};
    for (const VarBindData& vb : req.varbinds) logged.oids.push_back(vb.oid);
    s.device->received.push_back(std::move(logged));
  }
  SimFaults f;
  // The first cleanFirst requests are answered without faults, each using up one count; later
  // requests take a copy of the device's faults.
  if (s.device->faults.cleanFirst > 0)
    --s.device->faults.cleanFirst;
  else
    f = s.device->faults;
  // dropEvery 3 leaves datagrams 3, 6, 9 and so on unanswered.
  if (f.dropEvery > 0 && s.requests % static_cast<uint64_t>(f.dropEvery) == 0) return;
  if (!s.device->Answer(req, reply)) return;
  if (f.rewrite) f.rewrite(req, reply);
  std::vector<uint8_t> bytes;
  // An answer over maxMessage becomes tooBig with no bindings; if even that does not fit, nothing
  // is sent.
  if (!EncodeMessage(reply, bytes) || bytes.size() > s.device->maxMessage) {
    // Too big for the device's largest message: tooBig without bindings.
    reply.errorStatus = kErrTooBig;
    reply.errorIndex = 0;
    reply.varbinds.clear();
    if (!EncodeMessage(reply, bytes) || bytes.size() > s.device->maxMessage) return;
  }
  int64_t due = MonotonicMs() + f.delayMs;
  // cutOnly keeps the first half, rounded down: 40 of 81 bytes.
  if (f.cutOnly) bytes.resize(bytes.size() / 2);
  if (f.flipByte >= 0 && static_cast<size_t>(f.flipByte) < bytes.size())
    bytes[static_cast<size_t>(f.flipByte)] ^= 0xFF;
  // The saved answer is this one as cut and flipped, sent again ahead of the next answer.
  if (f.reorder) {
    // The answer to the request before arrives late, ahead of this one.
    if (!s.previous.empty()) pending_.push_back({due, &s, false, ip, port, s.previous});
    s.previous = bytes;
  }
  // The answer goes out only from the spare port, not the one the request was sent to.
  if (f.strayOnly) {
    pending_.push_back({due, &s, true, ip, port, std::move(bytes)});
    return;
  }
  // Every copy shares one due time and SendDue sends in queue order, so the duplicate, the answer
  // missing its last byte, the stray copy and the wrong-id copy all go out before the real answer.
  if (f.duplicate) pending_.push_back({due, &s, false, ip, port, bytes});
  if (f.malformedFirst && bytes.size() > 1)
    pending_.push_back({due, &s, false, ip, port,
                        std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)});
  if (f.strayFirst) pending_.push_back({due, &s, true, ip, port, bytes});
  if (f.wrongIdFirst) {
    Message other = reply;
    // Flipping bit 30 gives an id that differs from the request's.
    other.requestId ^= 0x40000000;
    std::vector<uint8_t> wrong;
    if (EncodeMessage(other, wrong)) pending_.push_back({due, &s, false, ip, port, wrong});
  }
  pending_.push_back({due, &s, false, ip, port, std::move(bytes)});
}

void CSnmpSimulator::SendDue(bool all) {
  if (pending_.empty()) return;
  int64_t now = MonotonicMs();
  size_t kept = 0;
  for (size_t i = 0; i < pending_.size(); ++i) {
    Pending& p = pending_[i];
    // all sends everything whatever its due time; entries kept are moved down in place, keeping
    // their order, and send errors are ignored.
    if (all || p.due <= now) {
      UdpSocket& sock = p.spare ? p.from->spare : p.from->socket;
      sock.SendTo(p.ip, p.port, p.bytes.data(), p.bytes.size());
    } else {
      if (kept != i) pending_[kept] = std::move(p);
      ++kept;
    }
  }
  pending_.resize(kept);
}

void CSnmpSimulator::Run() {
  // The socket set is copied once; fds and served share indexes, and the wake pipe, when present,
  // is the last entry.
  std::vector<pollfd> fds;
  std::vector<Served*> served;
  {
    std::lock_guard<std::mutex> lk(m_);
    for (auto& s : devices_) {
      fds.push_back({s->socket.fd(), POLLIN, 0});
      served.push_back(s.get());
    }
  }
  if (wake_[0] >= 0) fds.push_back({wake_[0], POLLIN, 0});
  std::vector<uint8_t> buf(65536);
  while (!stop_.load()) {
    int timeout = 500;  // also bounds how long a missed wake-up could last
    {
      std::lock_guard<std::mutex> lk(m_);
      int64_t now = MonotonicMs();
      // poll waits at most until the earliest pending answer is due, and never over 500 ms.
      for (const Pending& p : pending_) {
        int64_t left = p.due - now;
        if (left < timeout) timeout = left < 0 ? 0 : static_cast<int>(left);
      }
    }
    int ready = ::poll(fds.data(), fds.size(), timeout);
    // A poll failure other than an interrupted call ends Run.
    if (ready < 0 && errno != EINTR) break;
    // The lock is held while datagrams are handled, so WithDevice and the other accessors wait for
    // the whole batch.
    std::lock_guard<std::mutex> lk(m_);
    if (ready > 0) {
      for (size_t i = 0; i < served.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        // Each ready socket is drained until TryReceiveFrom returns nothing more.
        for (;;) {
          uint32_t ip = 0;
          uint16_t port = 0;
          long n = served[i]->socket.TryReceiveFrom(buf.data(), buf.size(), ip, port);
          if (n <= 0) break;
          HandleDatagram(*served[i], buf.data(), static_cast<size_t>(n), ip, port);
          // Answers due now go out before the next datagram is read.
          SendDue(false);
        }
      }
      if (wake_[0] >= 0 && (fds.back().revents & POLLIN)) {
        char drain[16];
        // The wake pipe is emptied so poll stops reporting it; the loop then checks stop_.
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
    }
    // Answers whose delay has passed go out after every poll, a timeout with nothing received
    // included.
    SendDue(false);
  }
}

long SimProcessId() { return static_cast<long>(::getpid()); }

}  // namespace zam::snmp

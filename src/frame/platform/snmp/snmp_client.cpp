/*
 * Implements the SNMP client: it turns text or numbers into variable bindings, encodes a request
 * from a binding list, sends it over UDP and waits for the matching answer with retries and
 * growing time-outs, then moves the answer's bindings into the caller's list. CSnmpVarBind keeps
 * the wire form in a VarBindData plus text copies that RefreshText rebuilds after each change.
 * CSnmpClient::Request builds the header and encodes through a Transport created on the first
 * request and reused afterwards. It hands each decoded reply that matches by address, request id,
 * PDU type and version to Accept, which checks it against the request. Every client in the process
 * shares the agent port and the request-id counter.
 */
#include "frame/platform/snmp/snmp_client.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

#include "frame/platform/snmp/udp.h"

using namespace zam::snmp;

// ---------------------------------------------------------------------------
// Process-wide settings
// ---------------------------------------------------------------------------

static std::atomic<int> g_agentPort{161};

// Out-of-range ports are rejected before the store; relaxed ordering is enough because no other
// data is ordered against the port.
int SnmpSetAgentPort(int port) {
  if (port < 1 || port > 65535) return -1;
  g_agentPort.store(port, std::memory_order_relaxed);
  return 0;
}

int SnmpGetAgentPort() { return g_agentPort.load(std::memory_order_relaxed); }

// Request ids: one process-wide sequence with a random start, so that ids are
// unique across the clients of a process and unlikely to repeat across runs.
static int32_t NextRequestId() {
  // The lambda runs once, on the first call, and seeds the counter from random_device; fetch_add
  // then gives each caller its own value.
  static std::atomic<uint32_t> next{[] {
    std::random_device rd;
    return static_cast<uint32_t>(rd());
  }()};
  // Masking to 31 bits keeps the id non-negative as int32_t; when the masked value is 0 (a counter
  // of 0x80000000, say), 1 is used instead, so no request carries id 0.
  uint32_t id = next.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu;
  return id == 0 ? 1 : static_cast<int32_t>(id);
}

// Dotted-quad text, optionally followed by ":port".
static bool ParseIPv4(const char* text, uint32_t& ip, int& port) {
  if (!text) return false;
  uint32_t v = 0;
  const char* p = text;
  // Each octet needs one to three digits and a value up to 255: "256" fails at its third digit and
  // "0010" at its fourth, while "010" is read as 10.
  for (int i = 0; i < 4; ++i) {
    if (*p < '0' || *p > '9') return false;
    unsigned octet = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      octet = octet * 10 + static_cast<unsigned>(*p++ - '0');
      if (++digits > 3 || octet > 255) return false;
    }
    v = (v << 8) | octet;
    if (i < 3 && *p++ != '.') return false;
  }
  // Without a ":port" suffix port stays 0; a suffix needs one to five digits and a value in
  // 1..65535, so ":" and ":0" fail.
  port = 0;
  if (*p == ':') {
    ++p;
    long n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + (*p++ - '0');
      if (++digits > 5) return false;
    }
    if (digits == 0 || n < 1 || n > 65535) return false;
    port = static_cast<int>(n);
  }
  // Any text left after the address or port rejects the whole input; ip is written only on
  // success.
  if (*p != '\0') return false;
  ip = v;
  return true;
}

// ---------------------------------------------------------------------------
// CSnmpVarBind
// ---------------------------------------------------------------------------

CSnmpVarBind::CSnmpVarBind() = default;

CSnmpVarBind::CSnmpVarBind(const char* oid) { SetOid(oid); }

// The type goes back to NULL, so a binding built for a read carries no value; a null or unparsable
// OID leaves oid empty and valid_ false.
void CSnmpVarBind::SetOid(const char* oid) {
  valid_ = oid && ParseOid(oid, data_.oid);
  if (!valid_) data_.oid.clear();
  data_.type = kTagNull;
  RefreshText();
}

// The 2^40 cap stops accumulation long before int64 overflow. The sign is applied before the range
// check, so "-0" gives 0 and "-1" fails when lo is 0.
static bool ParseDecimal(const char* text, bool allowSign, int64_t lo, int64_t hi,
                         int64_t& out) {
  if (!text || !*text) return false;
  const char* p = text;
  bool neg = false;
  if (allowSign && (*p == '-' || *p == '+')) neg = (*p++ == '-');
  if (!*p) return false;
  int64_t v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > (int64_t{1} << 40)) return false;
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// SetOid sets valid_ from the OID, each case sets ok for the value alone, and the two are combined
// at the end, so a failure in either invalidates the binding.
CSnmpVarBind::CSnmpVarBind(const char* oid, SnmpAsnType type, const char* value) {
  SetOid(oid);
  data_.type = type;
  bool ok = true;
  const char* text = value ? value : "";
  switch (type) {
    case ASN_INTEGER: {
      int64_t v = 0;
      // The signed value is stored as its 64-bit pattern: "-5" becomes 0xFFFFFFFFFFFFFFFB, which
      // RefreshText prints back as "-5".
      ok = ParseDecimal(text, true, INT32_MIN, INT32_MAX, v);
      data_.number = static_cast<uint64_t>(v);
      break;
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
      int64_t v = 0;
      ok = ParseDecimal(text, false, 0, 0xFFFFFFFFll, v);
      data_.number = static_cast<uint64_t>(v);
      break;
    }
    case ASN_COUNTER64: {
      uint64_t v = 0;
      // Counter64 has its own digit loop because ParseDecimal stops at 2^40. The check rejects a
      // digit that would overflow: with v = 1844674407370955161, a final 5 gives UINT64_MAX and a
      // final 6 fails.
      ok = *text != '\0';
      for (const char* p = text; ok && *p; ++p) {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        if (*p < '0' || *p > '9' || v > (UINT64_MAX - d) / 10) ok = false;
        else v = v * 10 + d;
      }
      data_.number = v;
      break;
    }
    case ASN_IPADDRESS: {
      uint32_t ip = 0;
      int port = 0;
      // A ":port" suffix makes the value invalid. The four bytes are stored first octet first even
      // when parsing failed; they are then zero and the binding is invalid.
      ok = ParseIPv4(text, ip, port) && port == 0;
      unsigned char b[4] = {static_cast<unsigned char>(ip >> 24),
                            static_cast<unsigned char>(ip >> 16),
                            static_cast<unsigned char>(ip >> 8), static_cast<unsigned char>(ip)};
      data_.bytes.assign(reinterpret_cast<const char*>(b), 4);
      break;
    }
    case ASN_OBJECT_ID:
      ok = ParseOid(text, data_.oidValue);
      break;
    case ASN_NULL:
      break;
    case ASN_NO_SUCH_OBJECT:
    case ASN_NO_SUCH_INSTANCE:
    case ASN_END_OF_MIB_VIEW:
      ok = false;  // answers only, never sent
      break;
    default:
      // Any other tag, OCTET STRING among them, takes the text's bytes up to its terminating NUL.
      data_.bytes = text;
      break;
  }
  valid_ = valid_ && ok;
  RefreshText();
}

CSnmpVarBind::CSnmpVarBind(const char* oid, SnmpAsnType type, uint32_t value) {
  SetOid(oid);
  data_.type = type;
  bool ok = true;
  switch (type) {
    case ASN_INTEGER:
      // Going through int32_t sign-extends: 0xFFFFFFFF is stored as 64 one bits and reads back as
      // -1.
      data_.number = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
      break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_COUNTER64:
      data_.number = value;
      break;
    case ASN_IPADDRESS: {
      unsigned char b[4] = {static_cast<unsigned char>(value >> 24),
                            static_cast<unsigned char>(value >> 16),
                            static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value)};
      data_.bytes.assign(reinterpret_cast<const char*>(b), 4);
      break;
    }
    case ASN_NULL:
      break;
    default:
      ok = false;  // a number does not make a string, OID or exception
      break;
  }
  valid_ = valid_ && ok;
  RefreshText();
}

CSnmpVarBind::CSnmpVarBind(const char* oid, SnmpAsnType type, const unsigned char* value,
                           int length) {
  SetOid(oid);
  data_.type = type;
  // A null pointer is accepted only with length 0, and a negative length invalidates the binding;
  // bytes are copied only when the whole check passes.
  bool ok = length >= 0 && (value || length == 0);
  switch (type) {
    case ASN_OCTET_STRING:
    case ASN_OPAQUE:
    case ASN_BIT_STRING:
      break;
    case ASN_IPADDRESS:
      ok = ok && length == 4;
      break;
    default:
      ok = false;
      break;
  }
  if (ok && length > 0) data_.bytes.assign(reinterpret_cast<const char*>(value), length);
  valid_ = valid_ && ok;
  RefreshText();
}

// The swap gives the old contents to the caller without allocating. The new data is checked only
// for having at least two arcs.
void CSnmpVarBind::SwapData(VarBindData& data) {
  std::swap(data_, data);
  valid_ = data_.oid.size() >= 2;
  RefreshText();
}

void CSnmpVarBind::SetData(VarBindData data) {
  data_ = std::move(data);
  valid_ = data_.oid.size() >= 2;
  RefreshText();
}

// GetOid and GetValue return pointers into these strings, so they are rebuilt after each change to
// data_. Numbers get decimal text, INTEGER printed as signed; byte types leave valueText_ empty
// because GetValue reads data_.bytes for them.
void CSnmpVarBind::RefreshText() {
  oidText_.clear();
  if (valid_ || !data_.oid.empty()) AppendOidText(data_.oid, oidText_);
  valueText_.clear();
  switch (data_.type) {
    case ASN_INTEGER:
      valueText_ = std::to_string(static_cast<int64_t>(data_.number));
      break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_COUNTER64:
      valueText_ = std::to_string(data_.number);
      break;
    case ASN_OBJECT_ID:
      AppendOidText(data_.oidValue, valueText_);
      break;
    default:
      break;
  }
}

// OBJECT IDENTIFIER is included because, like the numbers, its shown value lives in valueText_
// rather than in bytes.
static bool IsNumberType(uint8_t t) {
  return t == ASN_INTEGER || t == ASN_COUNTER || t == ASN_GAUGE || t == ASN_TIMETICKS ||
         t == ASN_COUNTER64 || t == ASN_OBJECT_ID;
}

const unsigned char* CSnmpVarBind::GetValue() const {
  const std::string& s = IsNumberType(data_.type) ? valueText_ : data_.bytes;
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

int CSnmpVarBind::GetLength() const {
  const std::string& s = IsNumberType(data_.type) ? valueText_ : data_.bytes;
  return static_cast<int>(s.size());
}

CCString CSnmpVarBind::GetString() const {
  const std::string& s = IsNumberType(data_.type) ? valueText_ : data_.bytes;
  return CCString(s);
}

// Both narrower getters truncate the 64-bit value: INTEGER's sign-extended form cut to 32 bits is
// the signed number again, and Counter64 keeps its low 32 bits.
int32_t CSnmpVarBind::GetInteger() const { return static_cast<int32_t>(GetUnsigned()); }

uint32_t CSnmpVarBind::GetUnsigned() const { return static_cast<uint32_t>(GetUnsigned64()); }

uint64_t CSnmpVarBind::GetUnsigned64() const {
  switch (data_.type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_COUNTER64:
      return data_.number;
    case ASN_IPADDRESS:
      if (data_.bytes.size() != 4) return 0;
      return (uint64_t{static_cast<uint8_t>(data_.bytes[0])} << 24) |
             (uint64_t{static_cast<uint8_t>(data_.bytes[1])} << 16) |
             (uint64_t{static_cast<uint8_t>(data_.bytes[2])} << 8) |
             uint64_t{static_cast<uint8_t>(data_.bytes[3])};
    default:
      return 0;
  }
}

bool CSnmpVarBind::IsException() const {
  return data_.type == ASN_NO_SUCH_OBJECT || data_.type == ASN_NO_SUCH_INSTANCE ||
         data_.type == ASN_END_OF_MIB_VIEW;
}

// ---------------------------------------------------------------------------
// CSnmpVarBindList
// ---------------------------------------------------------------------------

int CSnmpVarBindList::Add(const CSnmpVarBind& vb) {
  items_.push_back(vb);
  return Length();
}

CSnmpVarBind* CSnmpVarBindList::Get(int index) {
  if (index < 0 || index >= Length()) return nullptr;
  return &items_[static_cast<size_t>(index)];
}

const CSnmpVarBind* CSnmpVarBindList::Get(int index) const {
  if (index < 0 || index >= Length()) return nullptr;
  return &items_[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------
// CSnmpClient
// ---------------------------------------------------------------------------

struct CSnmpClient::Transport {
  // Kept across requests so the socket and buffers are reused. receive holds 65536 bytes, more
  // than any UDP payload. ptrs points into the caller's list only while one Request runs.
  UdpSocket socket;
  std::vector<uint8_t> send;
  std::vector<uint8_t> receive = std::vector<uint8_t>(65536);
  std::vector<const VarBindData*> ptrs;
  Message reply;
};

// Non-positive time-outs become 100 ms; anything above 60000 ms is cut to 60000.
static int ClampTimeout(int ms) {
  if (ms <= 0) return 100;
  return ms > 60000 ? 60000 : ms;
}

static int ClampRetries(int n) { return n < 0 ? 0 : n > 10 ? 10 : n; }

CSnmpClient::CSnmpClient(const char* address, const char* readCommunity,
                         const char* writeCommunity, int timeoutMs, int retries, int version,
                         int port)
    : readCommunity_(readCommunity ? readCommunity : ""),
      writeCommunity_(writeCommunity ? writeCommunity : "") {
  // Both time-outs and both retry counts start from a single argument. SetPort runs before the
  // address is parsed, so a ":port" in the address text replaces the port argument.
  SetTimeout(timeoutMs, timeoutMs);
  SetRetries(retries, retries);
  SetVersion(version);
  SetPort(port);
  uint32_t ip = 0;
  int textPort = 0;
  if (ParseIPv4(address, ip, textPort) && ip != 0) {
    ip_ = ip;
    addressState_ = SNMP_OK;
    if (textPort) portOverride_ = textPort;
  }
}

CSnmpClient::~CSnmpClient() = default;

SnmpResult CSnmpClient::SetAddress(const UADDR* address) {
  // The state is reset first, so a failed call also takes any previous address out of use; ip_
  // keeps its old value, but GetAddressIp then reports 0.
  addressState_ = SNMP_NO_TRANSPORT;
  if (!address || !(address->kinds & UADDR_KIND_IP)) return addressState_;
  uint32_t ip = (uint32_t{address->ip[0]} << 24) | (uint32_t{address->ip[1]} << 16) |
                (uint32_t{address->ip[2]} << 8) | uint32_t{address->ip[3]};
  if (ip == 0) return addressState_;  // 0.0.0.0 is no device
  ip_ = ip;
  addressState_ = SNMP_OK;
  return addressState_;
}

void CSnmpClient::SetTimeout(int first, int second) {
  timeoutFirst_ = ClampTimeout(first);
  // A second of zero or less means the same as first, and a second below first is raised to it:
  // (2000, 500) gives 2000 and 2000.
  timeoutSecond_ = second <= 0 ? timeoutFirst_ : ClampTimeout(second);
  if (timeoutSecond_ < timeoutFirst_) timeoutSecond_ = timeoutFirst_;
}

void CSnmpClient::SetRetries(int ip, int card) {
  retriesIp_ = ClampRetries(ip);
  retriesCard_ = ClampRetries(card);
}

void CSnmpClient::SetCommunityName(const char* read, const char* write) {
  readCommunity_ = read ? read : "";
  writeCommunity_ = write ? write : "";
}

// Only 1 selects v2c; every other value, 2 included, gives v1.
void CSnmpClient::SetVersion(int version) { version_ = version == 1 ? kVersion2c : kVersion1; }

void CSnmpClient::SetPort(int port) { portOverride_ = (port >= 1 && port <= 65535) ? port : 0; }

SnmpResult CSnmpClient::Get(CSnmpVarBindList& list) {
  return Request(kPduGet, list, readCommunity_, version_);
}

SnmpResult CSnmpClient::GetNext(CSnmpVarBindList& list) {
  return Request(kPduGetNext, list, readCommunity_, version_);
}

SnmpResult CSnmpClient::Set(CSnmpVarBindList& list, int flag) {
  return Request(kPduSet, list, flag ? writeCommunity_ : readCommunity_, version_);
}

SnmpResult CSnmpClient::GetBulk(CSnmpVarBindList& list, int nonRepeaters, int maxRepetitions) {
  if (nonRepeaters < 0) nonRepeaters = 0;
  if (maxRepetitions < 0) maxRepetitions = 0;
  // Negative counts are clamped to 0, and v2c is used whatever version_ holds.
  return Request(kPduGetBulk, list, readCommunity_, kVersion2c, nonRepeaters, maxRepetitions);
}

static SnmpResult MapErrorStatus(int32_t status) {
  switch (status) {
    case kErrTooBig:
      return SNMP_TOO_BIG;
    case kErrNoSuchName:
      return SNMP_NO_SUCH;
    case kErrBadValue:
    case kErrReadOnly:
    case kErrNoAccess:
    case kErrWrongType:
    case kErrWrongLength:
    case kErrWrongEncoding:
    case kErrWrongValue:
    case kErrNoCreation:
    case kErrInconsistentValue:
    case kErrAuthorizationError:
    case kErrNotWritable:
    case kErrInconsistentName:
      return SNMP_REFUSED;
    default:
      // genErr, resourceUnavailable, commitFailed, undoFailed and any unknown status end up here.
      return SNMP_GEN_ERR;
  }
}

// matches = false tells Request to drop this reply and keep waiting; otherwise the result returned
// here goes straight to the caller. An error status returns before any binding is touched, so the
// list stays unchanged.
SnmpResult CSnmpClient::Accept(uint8_t pduType, Message& reply, CSnmpVarBindList& list,
                               size_t mostBindings, bool& matches) {
  matches = true;
  if (reply.errorStatus != kErrNoError) {
    lastErrorStatus_ = reply.errorStatus;
    lastErrorIndex_ = reply.errorIndex;
    return MapErrorStatus(reply.errorStatus);
  }
  if (pduType == kPduGetBulk) {
    // Any number of bindings up to what the request allows, exceptions
    // included: the caller reads them in order.
    if (reply.varbinds.size() > mostBindings) {
      matches = false;
      return SNMP_BAD_RESPONSE;
    }
    // Resize keeps existing bindings' storage; each swap hands the reply's data to the list and
    // leaves the list's old data in reply, where the next decode can reuse it.
    list.Resize(static_cast<int>(reply.varbinds.size()));
    for (size_t i = 0; i < reply.varbinds.size(); ++i)
      list.Get(static_cast<int>(i))->SwapData(reply.varbinds[i]);
    return SNMP_OK;
  }
  // Get, get-next and set must be answered with exactly as many bindings as were sent.
  const int n = list.Length();
  if (static_cast<int>(reply.varbinds.size()) != n) {
    matches = false;
    return SNMP_BAD_RESPONSE;
  }
  bool missing = false;
  for (int i = 0; i < n; ++i) {
    const VarBindData& got = reply.varbinds[static_cast<size_t>(i)];
    // A get or set answers for exactly the names asked.
    if (pduType != kPduGetNext && got.oid != list.Get(i)->Data().oid) {
      matches = false;
      return SNMP_BAD_RESPONSE;
    }
    // Get-next answers carry successor names, so for them only the count and the exception types
    // are checked.
    if (got.type == kTagNoSuchObject || got.type == kTagNoSuchInstance ||
        got.type == kTagEndOfMibView)
      missing = true;
  }
  // Every binding is checked before any is swapped, so an exception in any position returns
  // SNMP_NO_SUCH with error index 0 and leaves the list unchanged.
  if (missing) {
    lastErrorStatus_ = kErrNoSuchName;
    lastErrorIndex_ = 0;
    return SNMP_NO_SUCH;
  }
  for (int i = 0; i < n; ++i)
    list.Get(i)->SwapData(reply.varbinds[static_cast<size_t>(i)]);
  return SNMP_OK;
}

SnmpResult CSnmpClient::Request(uint8_t pduType, CSnmpVarBindList& list,
                                const std::string& community, int32_t version,
                                int32_t nonRepeaters, int32_t maxRepetitions) {
  if (addressState_ != SNMP_OK) return addressState_;
  const int n = list.Length();
  if (n == 0) return SNMP_BAD_REQUEST;
  if (!transport_) {
    // The nothrow allocation turns an allocation failure into SNMP_SOCKET_ERROR instead of an
    // exception.
    transport_ = std::unique_ptr<Transport>(new (std::nothrow) Transport);
    if (!transport_) return SNMP_SOCKET_ERROR;
  }
  Transport& t = *transport_;
  t.ptrs.clear();
  for (int i = 0; i < n; ++i) {
    const CSnmpVarBind* vb = list.Get(i);
    // One invalid binding fails the whole request before anything is sent.
    if (!vb->IsValid()) return SNMP_BAD_REQUEST;
    t.ptrs.push_back(&vb->Data());
  }
  Message header;
  header.version = version;
  header.community = community;
  header.pduType = pduType;
  header.requestId = NextRequestId();
  // A get-bulk carries its counts where other requests carry the error
  // status and index; an answer holds at most N + M x R bindings.
  header.errorStatus = nonRepeaters;
  header.errorIndex = maxRepetitions;
  // For n = 3, nonRepeaters = 1 and maxRepetitions = 10, mostBindings is 1 + 2 x 10 = 21. With
  // nonRepeaters above n, every name is a non-repeater: n = 2, N = 5 gives 2. Accept uses this
  // only for get-bulk.
  const size_t repeaters = n > nonRepeaters ? static_cast<size_t>(n - nonRepeaters) : 0;
  const size_t mostBindings =
      static_cast<size_t>(n < nonRepeaters ? n : nonRepeaters) +
      repeaters * static_cast<size_t>(maxRepetitions);
  const uint8_t* packet = nullptr;
  size_t packetSize = 0;
  // Every request except set is encoded with NULL values, whatever values the bindings hold.
  if (!EncodeMessageInPlace(header, t.ptrs.data(), t.ptrs.size(), pduType != kPduSet, t.send,
                            packet, packetSize))
    return SNMP_BAD_REQUEST;
  if (!t.socket.IsOpen() && !t.socket.Open()) return SNMP_SOCKET_ERROR;

  // The port is chosen per request: the client's override if set, else the process-wide setting
  // read now.
  const uint16_t port = static_cast<uint16_t>(portOverride_ ? portOverride_ : SnmpGetAgentPort());
  bool sawBad = false;
  int timeout = timeoutFirst_;
  // retriesIp_ + 1 attempts in total, each sending the same packet and request id, so a late
  // answer to an earlier attempt still matches.
  for (int attempt = 0; attempt <= retriesIp_; ++attempt) {
    if (!t.socket.SendTo(ip_, port, packet, packetSize)) return SNMP_SOCKET_ERROR;
    const int64_t deadline = MonotonicMs() + timeout;
    bool firstWait = true;
    for (;;) {
      // The first wait of an attempt asks for the whole time-out, which keeps
      // the socket's receive time-out unchanged from request to request;
      // later waits (after a dropped datagram) ask for what is left.
      int64_t remaining = firstWait ? timeout : deadline - MonotonicMs();
      firstWait = false;
      if (remaining <= 0) break;
      uint32_t fromIp = 0;
      uint16_t fromPort = 0;
      long got = t.socket.ReceiveFrom(t.receive.data(), t.receive.size(),
                                      static_cast<int>(remaining), fromIp, fromPort);
      if (got < 0) return SNMP_SOCKET_ERROR;
      // A zero-length receive goes round the loop again, where the remaining time is recomputed
      // against the deadline.
      if (got == 0) continue;
      // Only the agent the request went to may answer it.
      if (fromIp != ip_ || fromPort != port) continue;
      // A malformed datagram from the agent sets sawBad, so a request that then runs out of
      // attempts reports SNMP_BAD_RESPONSE instead of SNMP_TIMEOUT.
      if (!DecodeMessage(t.receive.data(), static_cast<size_t>(got), t.reply)) {
        sawBad = true;
        continue;
      }
      // Answers to earlier requests, and anything that is not our answer, are
      // dropped; the wait goes on.
      if (t.reply.requestId != header.requestId || t.reply.pduType != kPduResponse ||
          t.reply.version != version)
        continue;
      bool matches = true;
      SnmpResult r = Accept(pduType, t.reply, list, mostBindings, matches);
      if (!matches) {
        sawBad = true;
        continue;
      }
      return r;
    }
    // The time-out doubles up to timeoutSecond_: with 1000 and 5000 the attempts wait 1000, 2000,
    // 4000, then 5000, since 4000 is above 2500.
    timeout = timeout > timeoutSecond_ / 2 ? timeoutSecond_ : timeout * 2;
  }
  return sawBad ? SNMP_BAD_RESPONSE : SNMP_TIMEOUT;
}

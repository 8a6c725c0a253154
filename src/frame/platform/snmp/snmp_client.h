// The SNMP client of the library: SNMPv1 (and v2c) get, get-next and set of
// variable-binding lists, sent over UDP/IPv4 to a device's agent, with
// time-outs and retries (docs/snmp.md). The access functions open one
// CSnmpClient per call and delete it before they return.
//
// Threads: a CSnmpClient, CSnmpVarBind or CSnmpVarBindList is used by one
// thread at a time; separate clients may run on separate threads at once.
// The agent port (SnmpSetAgentPort) is process-wide and may be read and set
// from any thread. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/platform/snmp/ber.h"
#include "zam/ccstring.h"
#include "zam/uaddr.h"

// ASN.1 tags of the values a variable binding can carry (RFC 1155, RFC 2578,
// and the v2c exceptions of RFC 3416).
enum SnmpAsnType : uint8_t {
  ASN_INTEGER = 0x02,
  ASN_BIT_STRING = 0x03,
  ASN_OCTET_STRING = 0x04,
  ASN_NULL = 0x05,
  ASN_OBJECT_ID = 0x06,
  ASN_IPADDRESS = 0x40,   // 64
  ASN_COUNTER = 0x41,     // 65
  ASN_GAUGE = 0x42,       // 66
  ASN_TIMETICKS = 0x43,   // 67
  ASN_OPAQUE = 0x44,      // 68
  ASN_COUNTER64 = 0x46,   // 70
  ASN_NO_SUCH_OBJECT = 0x80,
  ASN_NO_SUCH_INSTANCE = 0x81,
  ASN_END_OF_MIB_VIEW = 0x82,
};

// Results of the client's requests. 0 is success; the library tells apart
// SNMP_NO_SUCH (0x1002) and SNMP_REFUSED (0x2021) from the other failures.
enum SnmpResult : int32_t {
  SNMP_OK = 0,
  // The agent says an object does not exist: v1 noSuchName, or a v2c
  // noSuchObject / noSuchInstance / endOfMibView value in the answer.
  SNMP_NO_SUCH = 0x1002,
  // No usable transport for the address: IPX, or no IP address set.
  SNMP_NO_TRANSPORT = 0x2001,
  // The request cannot be built: empty list, invalid OID or value, too big.
  SNMP_BAD_REQUEST = 0x2002,
  // The socket could not be opened or the request not sent.
  SNMP_SOCKET_ERROR = 0x2003,
  // No answer within the time-outs and retries.
  SNMP_TIMEOUT = 0x2008,
  // Only malformed or mismatching answers came (from the right address and
  // with the right request id) within the time-outs and retries.
  SNMP_BAD_RESPONSE = 0x2009,
  // The agent answered tooBig.
  SNMP_TOO_BIG = 0x2011,
  // The agent answered genErr, resourceUnavailable, commitFailed, undoFailed
  // or an error status this client does not know.
  SNMP_GEN_ERR = 0x2012,
  // The agent refused a set: badValue, readOnly, noAccess, wrongType,
  // wrongLength, wrongEncoding, wrongValue, noCreation, inconsistentValue,
  // authorizationError, notWritable, inconsistentName.
  SNMP_REFUSED = 0x2021,
};

// The UDP port of device agents: 161 unless the process says otherwise. The
// environment variable ZAM_SNMP_PORT, read at SNMP start-up, and this setter
// change it; every request reads it as it is sent. Returns 0, or -1
// for a port outside 1..65535 (the setting is then unchanged).
int SnmpSetAgentPort(int port);
int SnmpGetAgentPort();

// One variable binding: an OID and, after a request or when built for a set,
// a typed value.
class CSnmpVarBind {
 public:
  CSnmpVarBind();
  // For reads: the value is NULL. The OID is dotted text (".1.3.6.1.2.1.1.1.0"
  // or without the leading dot); an OID that cannot be parsed leaves the
  // binding invalid and a request carrying it fails with SNMP_BAD_REQUEST.
  explicit CSnmpVarBind(const char* oid);
  // A value given as text: OCTET STRING (and Opaque, BIT STRING) take the
  // bytes of the text; IpAddress reads dotted-quad text; OBJECT IDENTIFIER
  // reads dotted text; INTEGER and the unsigned types read a decimal number;
  // NULL ignores the text. Text that does not fit the type leaves the binding
  // invalid.
  CSnmpVarBind(const char* oid, SnmpAsnType type, const char* value);
  // A number: INTEGER takes the 32 bits as a signed number; Counter, Gauge,
  // TimeTicks and Counter64 the value; IpAddress the address with the first
  // octet in the most significant byte.
  CSnmpVarBind(const char* oid, SnmpAsnType type, uint32_t value);
  // A byte run (OCTET STRING, Opaque, BIT STRING; 4 bytes for IpAddress).
  CSnmpVarBind(const char* oid, SnmpAsnType type, const unsigned char* value, int length);
  virtual ~CSnmpVarBind() = default;
  CSnmpVarBind(const CSnmpVarBind&) = default;
  CSnmpVarBind& operator=(const CSnmpVarBind&) = default;

  bool IsValid() const { return valid_; }
  // The OID as dotted text with a leading "." (empty when invalid).
  const char* GetOid() const { return oidText_.c_str(); }
  SnmpAsnType GetType() const { return static_cast<SnmpAsnType>(data_.type); }
  // The value's bytes: the content of byte-valued types, the dotted text of an
  // OBJECT IDENTIFIER value, the decimal text of a number. Never null.
  const unsigned char* GetValue() const;
  int GetLength() const;
  // The value as text (the same bytes as GetValue).
  CCString GetString() const;
  // Numbers: INTEGER as signed, the unsigned types by value (Counter64 cut to
  // its low 32 bits), IpAddress as its 32-bit number; other types give 0.
  int32_t GetInteger() const;
  uint32_t GetUnsigned() const;
  uint64_t GetUnsigned64() const;
  // True for the v2c exception values (noSuchObject, noSuchInstance,
  // endOfMibView).
  bool IsException() const;

  // Internal: the wire form, for the client and the simulator.
  const zam::snmp::VarBindData& Data() const { return data_; }
  void SetData(zam::snmp::VarBindData data);
  // Takes data's contents and gives back the old ones (no allocation).
  void SwapData(zam::snmp::VarBindData& data);

 private:
  void SetOid(const char* oid);
  void RefreshText();

  zam::snmp::VarBindData data_;
  std::string oidText_;
  std::string valueText_;  // what GetValue shows for OIDs and numbers
  bool valid_ = false;
};

// An ordered list of variable bindings; holds copies.
class CSnmpVarBindList {
 public:
  CSnmpVarBindList() = default;
  CSnmpVarBindList(const CSnmpVarBindList& other) = default;
  CSnmpVarBindList& operator=(const CSnmpVarBindList& other) = default;
  virtual ~CSnmpVarBindList() = default;

  // Stores a copy; returns the new length.
  int Add(const CSnmpVarBind& vb);
  // The binding at index, or null outside 0..Length()-1. The pointer stays
  // valid until the list is changed.
  CSnmpVarBind* Get(int index);
  const CSnmpVarBind* Get(int index) const;
  int Length() const { return static_cast<int>(items_.size()); }
  void RemoveAll() { items_.clear(); }
  // Makes the list n bindings long: new bindings are empty (invalid), kept
  // ones keep their storage, so that a list refilled again and again does
  // not allocate.
  void Resize(int n) { items_.resize(n < 0 ? 0 : static_cast<size_t>(n)); }

 private:
  std::vector<CSnmpVarBind> items_;
};

// An SNMP session towards one agent. Requests block the calling thread for at
// most the sum of the attempt time-outs (docs/snmp.md).
class CSnmpClient {
 public:
  // address: dotted IPv4 text, optionally with ":port". readCommunity and
  // writeCommunity: the community names of reads and of sets. timeoutMs: the
  // time-out of the first attempt (both time-outs start at it). retries: the
  // retry count (both start at it). version: 0 SNMPv1, 1 SNMPv2c. port: the
  // agent port, 0 for the process-wide setting.
  CSnmpClient(const char* address, const char* readCommunity, const char* writeCommunity,
              int timeoutMs, int retries, int version, int port);
  virtual ~CSnmpClient();
  CSnmpClient(const CSnmpClient&) = delete;
  CSnmpClient& operator=(const CSnmpClient&) = delete;

  // Aims the client at a device: its IPv4 address when the IP kind is set.
  // A record with only the IPX kind (or none) leaves the client without a
  // transport: requests then return SNMP_NO_TRANSPORT. Returns SNMP_OK or
  // SNMP_NO_TRANSPORT.
  SnmpResult SetAddress(const UADDR* address);
  // first: the time-out of the first attempt, in milliseconds; each retry
  // waits twice as long as the one before, at most second milliseconds.
  void SetTimeout(int first, int second);
  // ip: the retries of requests over IP; card: the retries of the
  // print-server card channel (kept for that channel; IPX has no transport).
  void SetRetries(int ip, int card);
  void SetCommunityName(const char* read, const char* write);
  // The write community in use.
  const char* querySetCommunity() const { return writeCommunity_.c_str(); }
  const char* queryGetCommunity() const { return readCommunity_.c_str(); }
  void SetVersion(int version);  // 0 SNMPv1, 1 SNMPv2c
  void SetPort(int port);        // 0: the process-wide agent port

  // On success every binding of the list is replaced by the answer, in
  // request order; for GetNext each OID becomes the next OID of the agent's
  // tree. On failure the list is unchanged.
  SnmpResult Get(CSnmpVarBindList& list);
  SnmpResult GetNext(CSnmpVarBindList& list);
  // flag non-zero: sent with the write community (the usual case); zero: with
  // the read community, for agents that use one name for both.
  SnmpResult Set(CSnmpVarBindList& list, int flag);
  // A get-bulk, always in an SNMPv2c message (SNMPv1 has none) with the read
  // community: the first nonRepeaters names of list get one successor each,
  // the others up to maxRepetitions successors each, round by round. On
  // success list holds the answer's bindings as they came: possibly fewer
  // than asked (an agent sends what fits its largest message), possibly none,
  // and v2c exception values (endOfMibView past the end) among them. An
  // answer with more bindings than the request allows is not taken. On
  // failure (SNMP_TOO_BIG among them) the list is unchanged.
  SnmpResult GetBulk(CSnmpVarBindList& list, int nonRepeaters, int maxRepetitions);

  // The error status and index of the last answer that carried an error.
  int GetLastErrorStatus() const { return lastErrorStatus_; }
  int GetLastErrorIndex() const { return lastErrorIndex_; }
  // The IPv4 address requests go to (host order), 0 without a transport.
  uint32_t GetAddressIp() const { return addressState_ == SNMP_OK ? ip_ : 0; }
  int GetTimeoutFirst() const { return timeoutFirst_; }
  int GetTimeoutSecond() const { return timeoutSecond_; }
  int GetRetries() const { return retriesIp_; }
  int GetCardRetries() const { return retriesCard_; }

 private:
  struct Transport;
  SnmpResult Request(uint8_t pduType, CSnmpVarBindList& list, const std::string& community,
                     int32_t version, int32_t nonRepeaters = 0, int32_t maxRepetitions = 0);
  SnmpResult Accept(uint8_t pduType, zam::snmp::Message& reply, CSnmpVarBindList& list,
                    size_t mostBindings, bool& matches);

  std::string readCommunity_;
  std::string writeCommunity_;
  int timeoutFirst_ = 1000;
  int timeoutSecond_ = 1000;
  int retriesIp_ = 1;
  int retriesCard_ = 1;
  int version_ = 0;
  int portOverride_ = 0;
  uint32_t ip_ = 0;  // host order
  SnmpResult addressState_ = SNMP_NO_TRANSPORT;
  int lastErrorStatus_ = 0;
  int lastErrorIndex_ = 0;
  std::unique_ptr<Transport> transport_;
};

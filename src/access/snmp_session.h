// OID texts and SNMP sessions as the SNMP-based access functions use them.
//
// OID texts in model files may start with an alias of a well-known subtree
// ("TREE_RES.3.2.1.5.1"), may end in a letter that says how the answer is to be
// read ("B" bytes, "F" float, "P" text after a two-byte prefix, "U" text taken
// as it is), and may hold a "?" where a table index goes. ExpandOid and
// FillOidIndex turn them into plain dotted OIDs.
//
// A session is a CSnmpClient aimed at one device for one access-function call:
// the device's address, the library-wide time-outs and retries
// (CZAM::SetSNMPInfo), and the community names that the device's own objects
// "ZAM_GETCOMMUNITYNAME" and "ZAM_SETCOMMUNITYNAME" may override (defaults
// "public" and "didevuvi"), with "." and the port appended at port level for
// ports above 1. Every session behaves as a freshly made client; the clients
// themselves (socket and buffers) are kept per thread and handed out again,
// so that a call does not pay for a socket and its set-up.
//
// Threads: a session belongs to the thread that opened it and must be closed
// there (the SnmpSession holder closes it when it goes out of scope). The
// alias table is constant.
#pragma once

#include <cstdint>
#include <memory>

#include "frame/platform/snmp/snmp_client.h"
#include "zam/ccstring.h"
#include "zam/result.h"

class CZAMDeviceInst;

namespace zam::access {

// How the value of an answer is read, chosen by the last letter of an OID text.
enum OidValueKind : int {
  KIND_DEFAULT = 0,     // by ASN type
  KIND_BINARY = 1,      // "B": octet strings as bytes
  KIND_FLOAT = 2,       // "F": octet strings hold a 4-byte big-endian IEEE float
  KIND_ZQL_STRING = 3,  // "P": octet strings carry a 2-byte prefix before the text
  KIND_RAW_STRING = 4,  // "U": octet-string text without code-page conversion
};

// One alias row; the table ends with a row whose alias is null.
struct OidAlias {
  const char* alias;
  const char* oid;
  int length;  // of alias
};
extern const OidAlias OidAliasTable[];

// The default community names of every session.
inline constexpr const char* kDefaultReadCommunity = "public";
inline constexpr const char* kDefaultWriteCommunity = "didevuvi";

// out = oid with a leading alias replaced (first match in table order, over
// the alias's length, case-sensitive, only when the text starts with "T") and
// a trailing kind letter removed; kind = that letter's kind, else
// KIND_DEFAULT. Nothing else is checked. Always ZAM_OK.
ZAMResult ExpandOid(CCString& out, const char* oid, OidValueKind& kind);
// Replaces the first "?" of oid by index in decimal; later ones stay. ZAM_OK.
ZAMResult FillOidIndex(CCString& oid, int32_t index);

// The SNMP client's result as a ZAMResult: 0 -> 0, 0x1002 -> ZAM_ERR_NO_SUCH,
// 0x2021 -> ZAM_ERR_SNMP_REFUSED, anything else -> ZAM_ERR_STATUS.
ZAMResult MapSnmpResult(SnmpResult result);

// An open session: owns its client until it is closed (by CloseSnmpSession
// or by going out of scope), which hands the client back to the thread.
class SnmpSession {
 public:
  SnmpSession() = default;
  ~SnmpSession();
  SnmpSession(const SnmpSession&) = delete;
  SnmpSession& operator=(const SnmpSession&) = delete;

  CSnmpClient* get() const { return client_.get(); }
  CSnmpClient* operator->() const { return client_.get(); }
  CSnmpClient& operator*() const { return *client_; }
  explicit operator bool() const { return client_ != nullptr; }
  // The text the session appended to both community names ("" or ".<port>").
  const CCString& CommunitySuffix() const { return suffix_; }

 private:
  friend ZAMResult OpenSession(CZAMDeviceInst*, SnmpSession&, bool, bool);
  friend void CloseSnmpSession(SnmpSession& session);
  std::unique_ptr<CSnmpClient> client_;
  CCString suffix_;
};

// Opens a session on the device at port level (cardLevel false) or at the
// level of the print-server card as a whole. An open session is closed first.
// ZAM_ERR_NO_MEMORY when no client can be made; ZAM_ERR_STATUS when the device
// has no usable address (an IP address of 0.0.0.0 or 192.0.0.192 does not
// count, and no IPX address is left); ZAM_ERR_INVALID_STATE without a device.
// On failure the session may hold a client; closing it is always right.
ZAMResult OpenSnmpSession(CZAMDeviceInst* device, SnmpSession& session, bool cardLevel);
// The same, except that an IP address of 0.0.0.0 or 192.0.0.192 keeps its IP
// kind (the IP configuration of a card that has none yet).
ZAMResult OpenSnmpSessionForIpConfig(CZAMDeviceInst* device, SnmpSession& session,
                                     bool cardLevel);
// Hands the session's client back; nothing when none is open.
void CloseSnmpSession(SnmpSession& session);

// Aims client at the device with the session rules (address, settings,
// community names with the port suffix at port level). suffix, when given,
// receives the text appended to the names.
ZAMResult ConfigureSnmpSession(CSnmpClient& client, CZAMDeviceInst* device, bool cardLevel,
                               CCString* suffix = nullptr);

// Sends a set with the write community. On success the write community
// (without the suffix the session appended) is recorded for the device.
// Returns the client's result.
SnmpResult SendSnmpSet(CZAMDeviceInst* device, SnmpSession& session, CSnmpVarBindList& list);
// Stores the session's write community, less the session's own suffix, as the
// string objects "ZAM_IPX_SETCOMMUNITYNAME" and "ZAM_IP_SETCOMMUNITYNAME" of
// the device's database entry. Failures are not reported.
void RecordSetCommunity(CZAMDeviceInst* device, const SnmpSession& session);

}  // namespace zam::access

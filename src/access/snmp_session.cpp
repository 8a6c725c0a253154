// OID aliases, index placeholders, SNMP sessions and the write-community
// record (snmp_session.h).
#include "access/snmp_session.h"

#include <cstring>
#include <new>
#include <vector>

#include "device/device_inst.h"
#include "device/snmp_client_hook.h"
#include "frame/globals.h"
#include "zam/binding.h"
#include "zam/device.h"
#include "zam/object.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::access {

const OidAlias OidAliasTable[] = {
    {"TREE_STD", ".1.3.6.1.2.1.43", 8},
    {"TREE_MIB2", ".1.3.6.1.2.1", 9},
    {"TREE_QX", ".1.3.6.1.4.1.11", 7},
    {"TREE_ZQL", ".1.3.6.1.4.1.11.2.3.9.4.2", 8},
    {"TREE_RES", ".1.3.6.1.2.1.25", 8},
    {"TREE_SCANNER", ".1.3.6.1.4.1.11.2.3.9.5", 12},
    {nullptr, nullptr, 0},
};

ZAMResult ExpandOid(CCString& out, const char* oid, OidValueKind& kind) {
  std::string text = oid ? oid : "";
  if (!text.empty() && text[0] == 'T') {
    for (const OidAlias* a = OidAliasTable; a->alias; ++a) {
      if (text.compare(0, static_cast<size_t>(a->length), a->alias) == 0) {
        text.replace(0, static_cast<size_t>(a->length), a->oid);
        break;
      }
    }
  }
  kind = KIND_DEFAULT;
  if (!text.empty()) {
    switch (text.back()) {
      case 'B': kind = KIND_BINARY; break;
      case 'F': kind = KIND_FLOAT; break;
      case 'P': kind = KIND_ZQL_STRING; break;
      case 'U': kind = KIND_RAW_STRING; break;
      default: break;
    }
    if (kind != KIND_DEFAULT) text.pop_back();
  }
  out = CCString(std::move(text));
  return ZAM_OK;
}

ZAMResult FillOidIndex(CCString& oid, int32_t index) {
  std::string& text = oid.str();
  size_t at = text.find('?');
  if (at != std::string::npos) text.replace(at, 1, std::to_string(index));
  return ZAM_OK;
}

ZAMResult MapSnmpResult(SnmpResult result) {
  switch (result) {
    case SNMP_OK: return ZAM_OK;
    case SNMP_NO_SUCH: return ZAM_ERR_NO_SUCH;
    case SNMP_REFUSED: return ZAM_ERR_SNMP_REFUSED;
    default: return ZAM_ERR_STATUS;
  }
}

// --- the clients kept per thread ----------------------------------------------------
//
// A session's client is taken from its thread's spare clients and given back
// when the session closes, so that its socket and buffers serve the thread's
// next session. Every session starts from the settings a new client has and is
// configured completely, so nothing of an earlier session shows.

namespace {

constexpr int kSparesPerThread = 4;

struct SpareClients {
  std::vector<std::unique_ptr<CSnmpClient>> clients;
};

SpareClients& ThreadSpares() {
  thread_local SpareClients spares;
  return spares;
}

// A client as a new one is made: "127.0.0.1", "public", "didevuvi", 1000, 1,
// SNMPv1, the process-wide agent port.
std::unique_ptr<CSnmpClient> TakeClient() {
  SpareClients& spares = ThreadSpares();
  if (!spares.clients.empty()) {
    std::unique_ptr<CSnmpClient> client = std::move(spares.clients.back());
    spares.clients.pop_back();
    UADDR loopback{};
    loopback.length = sizeof(UADDR);
    loopback.kinds = UADDR_KIND_IP;
    loopback.ip[0] = 127;
    loopback.ip[3] = 1;
    client->SetAddress(&loopback);
    client->SetCommunityName(kDefaultReadCommunity, kDefaultWriteCommunity);
    client->SetTimeout(1000, 1000);
    client->SetRetries(1, 1);
    client->SetVersion(0);
    client->SetPort(0);
    return client;
  }
  return std::unique_ptr<CSnmpClient>(new (std::nothrow) CSnmpClient(
      "127.0.0.1", kDefaultReadCommunity, kDefaultWriteCommunity, 1000, 1, 0, 0));
}

void GiveBack(std::unique_ptr<CSnmpClient> client) {
  SpareClients& spares = ThreadSpares();
  if (static_cast<int>(spares.clients.size()) < kSparesPerThread)
    spares.clients.push_back(std::move(client));
}

// The first value of the device object as text; false when the object cannot
// be read or has no value. A value that has no text reads as "public".
bool ReadCommunityObject(CZAMDeviceInst* device, const char* name, CCString& out) {
  CZAMValueList values;
  if (device->GetObjectValues(name, values, -2) != ZAM_OK) return false;
  CZAMValue first;
  if (values.GetFirstValue(first) != ZAM_OK) return false;
  CCString text;
  out = first.GetString(text) == ZAM_OK ? text : CCString(kDefaultReadCommunity);
  return true;
}

ZAMResult Configure(CSnmpClient& client, CZAMDeviceInst* device, bool cardLevel,
                    bool keepUnusableIp, CCString* suffixOut) {
  if (device == nullptr) return ZAM_ERR_INVALID_STATE;
  UADDR address{};
  int port = 0;
  device->GetAddress(address, port);
  CCString read(kDefaultReadCommunity);
  CCString write(kDefaultWriteCommunity);
  const bool unusableIp = (address.ip[0] == 0 && address.ip[1] == 0 && address.ip[2] == 0 &&
                           address.ip[3] == 0) ||
                          (address.ip[0] == 192 && address.ip[1] == 0 && address.ip[2] == 0 &&
                           address.ip[3] == 192);
  if (unusableIp && !keepUnusableIp) address.kinds &= ~uint32_t{UADDR_KIND_IP};
  if ((address.kinds & (UADDR_KIND_IP | UADDR_KIND_IPX)) == 0) return ZAM_ERR_STATUS;

  ReadCommunityObject(device, "ZAM_GETCOMMUNITYNAME", read);
  ReadCommunityObject(device, "ZAM_SETCOMMUNITYNAME", write);

  client.SetAddress(&address);
  const frame::SnmpSettings settings = frame::GetSnmpSettings();
  client.SetTimeout(settings.timeout1, settings.timeout2);
  client.SetRetries(settings.retries1, settings.retries2);
  CCString suffix;
  if (!cardLevel && port > 1) suffix.FormatNVARGS(".%d", port);
  read += suffix;
  write += suffix;
  client.SetCommunityName(read.c_str(), write.c_str());
  if (suffixOut) *suffixOut = suffix;
  return ZAM_OK;
}

}  // namespace

SnmpSession::~SnmpSession() { CloseSnmpSession(*this); }

ZAMResult OpenSession(CZAMDeviceInst* device, SnmpSession& session, bool cardLevel,
                      bool keepUnusableIp) {
  CloseSnmpSession(session);
  session.client_ = TakeClient();
  if (!session.client_) return ZAM_ERR_NO_MEMORY;
  return Configure(*session.client_, device, cardLevel, keepUnusableIp, &session.suffix_);
}

ZAMResult OpenSnmpSession(CZAMDeviceInst* device, SnmpSession& session, bool cardLevel) {
  return OpenSession(device, session, cardLevel, false);
}

ZAMResult OpenSnmpSessionForIpConfig(CZAMDeviceInst* device, SnmpSession& session,
                                     bool cardLevel) {
  return OpenSession(device, session, cardLevel, true);
}

void CloseSnmpSession(SnmpSession& session) {
  if (session.client_) GiveBack(std::move(session.client_));
  session.client_.reset();
  session.suffix_.Empty();
}

ZAMResult ConfigureSnmpSession(CSnmpClient& client, CZAMDeviceInst* device, bool cardLevel,
                               CCString* suffix) {
  return Configure(client, device, cardLevel, false, suffix);
}

SnmpResult SendSnmpSet(CZAMDeviceInst* device, SnmpSession& session, CSnmpVarBindList& list) {
  if (!session) return SNMP_BAD_REQUEST;
  SnmpResult result = session->Set(list, 1);
  if (result == SNMP_OK) RecordSetCommunity(device, session);
  return result;
}

void RecordSetCommunity(CZAMDeviceInst* device, const SnmpSession& session) {
  if (device == nullptr || !session || device->GetDevice() == nullptr) return;
  // Only the suffix this session appended is taken off: a community whose own
  // name ends in digits ("admin123") is stored as it is.
  std::string name = session->querySetCommunity();
  const std::string& suffix = session.CommunitySuffix().str();
  if (!suffix.empty() && name.size() >= suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.resize(name.size() - suffix.size());
  CZAMValue value(name.c_str(), ZAM_TYPE_STRING);
  for (const char* object : {"ZAM_IPX_SETCOMMUNITYNAME", "ZAM_IP_SETCOMMUNITYNAME"}) {
    CZAMBinding binding(CZAMObject(object), value);
    (void)device->GetDevice()->SetDb(binding);
  }
}

}  // namespace zam::access

// The device layer's way to configure a caller's client (CZAMDevice::GetSnmpClient).
namespace zam::device {
ZAMResult ConfigureSnmpClient(CSnmpClient& client, CZAMDeviceInst* device) {
  return zam::access::ConfigureSnmpSession(client, device, false);
}
}  // namespace zam::device

// The print-server card set (card_functions.h): protocol stacks, output
// accessory modes, the directory-service print-server name, the web-port
// probe and the IPX file-server connection table.
//
// Accessory record (octet string read at "...7.3.<index>.4.0", written at
// "...7.3.<index>.2.0"), at most 32 bytes used: byte 1 mailbox mode; byte 13
// stapler mode in bits 2 to 5, stacker offset in bits 6 and 7 (the stacker
// switch is bit 7 alone); byte 14 a six-bit check value over bytes 0 to 14.
//
// Directory-service print-server record: 516 bytes over two octet strings
// (bytes 0..259 and 260..515): a 32-bit little-endian byte count (the
// terminating zero included), then the name in UTF-16LE from byte 4.

#include "access/card_functions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "access/card_channel.h"
#include "access/card_table.h"
#include "access/object_args.h"
#include "access/snmp_session.h"
#include "access/snmp_varbind.h"
#include "device/device_inst.h"
#include "frame/platform/card/card_transport.h"
#include "frame/platform/common/wstring.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::access {

namespace {

// Percentage applied to every pause made by Wait; 100 keeps the pauses as written, and 0 turns
// them off.
std::atomic<int> g_waitScale{100};

// Scales ms by g_waitScale and sleeps only for a positive result. For example, 3000 ms at a scale
// of 50 sleeps 1500 ms, and any ms at a scale of 0 returns at once.
void Wait(int ms) {
  const long scaled = static_cast<long>(ms) * g_waitScale.load() / 100;
  if (scaled > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

struct NamedValue {
  const char* name;
  int value;
};

// Matches a name without regard to case; -1 when none matches.
int ValueOf(const NamedValue* table, size_t size, const CCString& name) {
  for (size_t i = 0; i < size; ++i) {
    if (name.ICompare(table[i].name) == 0) return table[i].value;
  }
  return -1;
}
// Returns the first name whose value equals value, or nullptr. kStackerOffsets and kStackerSwitch
// list each value only once.
const char* NameOf(const NamedValue* table, size_t size, int value) {
  for (size_t i = 0; i < size; ++i) {
    if (table[i].value == value) return table[i].name;
  }
  return nullptr;
}

// Protocol stack names keyed by the card's stack bits (2 IPX, 4 LLC, 8 TCP, 16 ATALK);
// combinations are the sums, and AUTO alone uses the odd value 1.
constexpr NamedValue kStacks[] = {
    {"AUTO", 1},
    {"IPX", 2},
    {"LLC", 4},
    {"IPX_LLC", 6},
    {"TCP", 8},
    {"IPX_TCP", 10},
    {"TCP_LLC", 12},
    {"IPX_TCP_LLC", 14},
    {"ATALK", 16},
    {"IPX_ATALK", 18},
    {"LLC_ATALK", 20},
    {"IPX_LLC_ATALK", 22},
    {"TCP_ATALK", 24},
    {"IPX_TCP_ATALK", 26},
    {"TCP_LLC_ATALK", 28},
    {"IPX_TCP_LLC_ATALK", 30},
};
// Mailbox modes as stored in byte 1 of the accessory record.
constexpr NamedValue kMailboxModes[] = {
    {"HCO_MODE_STACKER", 1},
    {"HCO_MODE_SEPARATOR", 2},
    {"HCO_MODE_COLLATOR", 3},
    {"HCO_MODE_MAILBOX", 4},
};
// Stapler modes as the four-bit value in bits 2 to 5 of byte 13.
constexpr NamedValue kStaplerModes[] = {
    {"STAPLER_ONE_STAPLE", 1},   {"STAPLER_TWO_STAPLES", 2},        {"STAPLER_THREE_STAPLES", 3},
    {"STAPLER_SIX_STAPLES", 6},  {"STAPLER_ONE_ANGLED_STAPLES", 8}, {"STAPLER_CUSTOM_STAPLING", 14},
    {"STAPLER_NO_STAPLING", 15},
};
// Stacker offset as decoded by FieldValue; a raw field of 3 reads as 2, the job separator.
constexpr NamedValue kStackerOffsets[] = {
    {"STACKER_OFFSET_OFF", 0},
    {"STACKER_OFFSET_ON", 1},
    {"STACKER_OFFSET_JOB_SEPARATOR", 2},
};
// Stacker switch: bit 7 of byte 13 alone.
constexpr NamedValue kStackerSwitch[] = {
    {"STACKER_OFFSET_OFF", 0},
    {"STACKER_OFFSET_ON", 1},
};
// Array overloads that let the table size be deduced from the table itself.
template <size_t N>
int ValueOf(const NamedValue (&table)[N], const CCString& name) {
  return ValueOf(table, N, name);
}
template <size_t N>
const char* NameOf(const NamedValue (&table)[N], int value) {
  return NameOf(table, N, value);
}

constexpr const char* kStackOid = "TREE_QX.2.4.3.7.9.0";
constexpr const char* kAccessoryReadOid = "TREE_ZQL.1.4.1.7.3.?.4.0";
constexpr const char* kAccessoryWriteOid = "TREE_ZQL.1.4.1.7.3.?.2.0";
constexpr const char* kNdsFirstOid = "TREE_QX.2.4.3.10.10.1.0B";
constexpr const char* kNdsSecondOid = "TREE_QX.2.4.3.10.10.2.0B";
constexpr const char* kIpxStatsFirstOid = ".1.3.6.1.4.1.11.2.4.3.10.12.1.0";
constexpr const char* kIpxStatsSecondOid = ".1.3.6.1.4.1.11.2.4.3.10.12.2.0";
// Most record bytes kept; bytes has one spare element beyond this.
constexpr int kAccessoryMost = 32;
// A record must have at least 14 bytes so that byte 13, which holds the stapler and stacker bits,
// is present.
constexpr int kAccessoryNeed = 14;
// Working buffer for the 516-byte directory-service record, with 4 spare bytes.
constexpr int kNdsRecord = 520;
constexpr int kNdsHalf = 260;
constexpr int kNdsMostUnits = 255;  // with the terminator, 4 + 512 bytes
// Largest UTF-8 result NdsName returns, in bytes.
constexpr int kNdsMostUtf8 = 256;
constexpr const char* kWebRequest = "GET / HTTP/1.0\n\n";

// Expands an OID alias into a full OID; the value kind that ExpandOid reports is not used.
CCString Expanded(const char* alias) {
  CCString oid;
  OidValueKind kind = KIND_DEFAULT;
  ExpandOid(oid, alias, kind);
  return oid;
}

// Expands an accessory alias and puts index into the result through FillOidIndex.
CCString AccessoryOid(const char* alias, int index) {
  CCString oid = Expanded(alias);
  FillOidIndex(oid, index);
  return oid;
}

// The accessory index: the first argument's first value as a decimal number.
bool AccessoryIndex(CZAMValueList** args, int& index) {
  if (!HasArg(args, 0)) return false;
  // Only the first argument's text is parsed, in base 10.
  index = static_cast<int>(ArgText(args, 0).ToLong(10));
  return true;
}

// Set functions receive the new value as the first value of results; this fails when there is no
// value or it has no text form.
bool NewValueText(const CZAMValueList& results, CCString& text) {
  CZAMValue value;
  return results.GetFirstValue(value) == ZAM_OK && value.GetString(text) == ZAM_OK;
}

// --- protocol stack -------------------------------------------------------------

ZAMResult ReadStackValue(SnmpSession& session, int32_t& value) {
  CSnmpVarBindList list;
  list.Add(CSnmpVarBind(Expanded(kStackOid).c_str()));
  // Only an INTEGER answer counts; any other type fails the read just like a failed request.
  if (session->Get(list) != SNMP_OK || list.Get(0)->GetType() != ASN_INTEGER) {
    return ZAM_ERR_STATUS;
  }
  value = list.Get(0)->GetInteger();
  return ZAM_OK;
}

ZAMResult WriteStackValue(CZAMDeviceInst* device, SnmpSession& session, int32_t value) {
  CSnmpVarBindList list;
  // The signed stack value is passed as its unsigned bit pattern.
  list.Add(CSnmpVarBind(Expanded(kStackOid).c_str(), ASN_INTEGER, static_cast<uint32_t>(value)));
  return MapSnmpResult(SendSnmpSet(device, session, list));
}

// --- accessory record -------------------------------------------------------------

struct AccessoryRecord {
  // Copy of the accessory record, zero-filled so that bytes past length read as 0.
  uint8_t bytes[kAccessoryMost + 1] = {};
  int length = 0;
};

// Reads the record; ZAM_ERR_STATUS (or the mapped failure when mapFailure) for
// a failed request. The record keeps at most 32 bytes.
ZAMResult ReadAccessory(SnmpSession& session, int index, bool asOctetString, bool mapFailure,
                        AccessoryRecord& record) {
  CSnmpVarBindList list;
  const CCString oid = AccessoryOid(kAccessoryReadOid, index);
  // With asOctetString the request carries an empty OCTET STRING varbind instead of an untyped
  // one.
  if (asOctetString) {
    list.Add(
        CSnmpVarBind(oid.c_str(), ASN_OCTET_STRING, static_cast<const unsigned char*>(nullptr), 0));
  } else {
    list.Add(CSnmpVarBind(oid.c_str()));
  }
  const SnmpResult answer = session->Get(list);
  // mapFailure passes the SNMP error on through MapSnmpResult; otherwise every request failure
  // becomes ZAM_ERR_STATUS.
  if (answer != SNMP_OK) return mapFailure ? MapSnmpResult(answer) : ZAM_ERR_STATUS;
  const CSnmpVarBind& vb = *list.Get(0);
  if (vb.GetType() != ASN_OCTET_STRING) return ZAM_ERR_STATUS;
  // A longer octet string is cut to 32 bytes, and length records how many bytes were kept.
  record.length = std::min(vb.GetLength(), kAccessoryMost);
  std::memcpy(record.bytes, vb.GetValue(), static_cast<size_t>(record.length));
  return ZAM_OK;
}

enum class Field { kStapler, kStackerOffset, kStackerSwitch };

// Decodes one setting from byte 13. For example, 0x08 gives stapler 2 (TWO_STAPLES), and 0xC0
// gives stacker offset 2 and switch 1.
int FieldValue(const AccessoryRecord& r, Field field) {
  const uint8_t b = r.bytes[13];
  switch (field) {
    case Field::kStapler:
      return (b >> 2) & 0x0F;
    case Field::kStackerOffset:
      // The two offset bits read 0, 1 or 2; the raw value 3 also reads as 2.
      return ((b >> 6) & 3) == 3 ? 2 : (b >> 6) & 3;
    case Field::kStackerSwitch:
      return (b >> 7) & 1;
  }
  return -1;
}

// Name of a decoded value; nullptr when the table has no entry for it, which ReadField turns into
// ZAM_ERR_STATUS.
const char* FieldName(Field field, int value) {
  switch (field) {
    case Field::kStapler:
      return NameOf(kStaplerModes, value);
    case Field::kStackerOffset:
      return NameOf(kStackerOffsets, value);
    case Field::kStackerSwitch:
      return NameOf(kStackerSwitch, value);
  }
  return nullptr;
}

// Value of a name, matched without regard to case; -1 when the field's table lacks it.
int FieldValueOf(Field field, const CCString& name) {
  switch (field) {
    case Field::kStapler:
      return ValueOf(kStaplerModes, name);
    case Field::kStackerOffset:
      return ValueOf(kStackerOffsets, name);
    case Field::kStackerSwitch:
      return ValueOf(kStackerSwitch, name);
  }
  return -1;
}

// Changes only the bits of byte 13 that belong to field and keeps the others.
void SetField(AccessoryRecord& r, Field field, int value) {
  uint8_t& b = r.bytes[13];
  switch (field) {
    case Field::kStapler:
      // Clears bits 2 to 5 (0x3C) and puts the four-bit mode there; for example, mode 15 on byte
      // 0x01 gives 0x3D.
      b = static_cast<uint8_t>((b & ~0x3C) | ((value & 0x0F) << 2));
      break;
    case Field::kStackerOffset:
      // Keeps bits 0 to 5 and writes the two offset bits; value 2 sets bit 7 only, which also
      // reads as switch ON.
      b = static_cast<uint8_t>((b & 0x3F) | ((value & 3) << 6));
      break;
    case Field::kStackerSwitch:
      // Any nonzero value sets bit 7; zero clears it.
      b = static_cast<uint8_t>(value ? (b | 0x80) : (b & 0x7F));
      break;
  }
}

// The read of a stapler or stacker setting into results (emptied first).
ZAMResult ReadField(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args,
                    Field field) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  SnmpSession session;
  // The session is opened before the arguments are checked, so an open failure comes first.
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return opened;
  int index = 0;
  if (!AccessoryIndex(args, index)) return ZAM_ERR_MISSING_ARGUMENT;
  AccessoryRecord record;
  // A failed read and a record shorter than 14 bytes both give ZAM_ERR_STATUS.
  if (ReadAccessory(session, index, false, false, record) != ZAM_OK ||
      record.length < kAccessoryNeed) {
    return ZAM_ERR_STATUS;
  }
  const char* name = FieldName(field, FieldValue(record, field));
  if (name == nullptr) return ZAM_ERR_STATUS;
  return results.AddValue(CZAMValue(name, ZAM_TYPE_STRING));
}

// The write of a stapler or stacker setting: read, change, check, write back
// with the length read; a failed write is judged by reading the setting back.
ZAMResult WriteField(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args,
                     Field field) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return opened;
  int index = 0;
  CCString asked;
  if (!AccessoryIndex(args, index) || !NewValueText(results, asked)) {
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  // An unknown name is reported as a missing argument, just like an absent one.
  const int value = FieldValueOf(field, asked);
  if (value < 0) return ZAM_ERR_MISSING_ARGUMENT;
  AccessoryRecord record;
  if (ReadAccessory(session, index, false, false, record) != ZAM_OK ||
      record.length < kAccessoryNeed) {
    return ZAM_ERR_STATUS;
  }
  // The record is changed in place, so every other byte is written back as read.
  SetField(record, field, value);
  // Recomputes the check value over bytes 0 to 14 after the change. The record is then written
  // with the length that was read.
  record.bytes[14] = AccessoryCheckValue(record.bytes);
  CSnmpVarBindList list;
  list.Add(CSnmpVarBind(AccessoryOid(kAccessoryWriteOid, index).c_str(), ASN_OCTET_STRING,
                        record.bytes, record.length));
  const SnmpResult answer = SendSnmpSet(device, session, list);
  if (answer == SNMP_OK) {
    // After an accepted write the card is given 3 s (scaled) before the call returns.
    Wait(3000);
    return ZAM_OK;
  }
  // No-such-name ends the call at once, except for the stacker offset, which goes on to the
  // read-back check.
  if (answer == SNMP_NO_SUCH && field != Field::kStackerOffset) return ZAM_ERR_NO_SUCH;
  // A rejected write may still have taken effect, so the card is given 5 s for the stapler and 3 s
  // otherwise before the setting is read back.
  Wait(field == Field::kStapler ? 5000 : 3000);
  // ReadField opens its own session, so this one is closed first.
  CloseSnmpSession(session);
  // Empties results and puts in the setting as read back now.
  const ZAMResult read = ReadField(device, results, args, field);
  CZAMValue got;
  CCString text;
  if (results.GetFirstValue(got) == ZAM_OK) got.GetString(text);
  // The write counts only if the name read back equals the requested text; otherwise results keep
  // the read value and the call reports ZAM_ERR_SET_FAILED.
  if (text.str() != asked.str()) return ZAM_ERR_SET_FAILED;
  return read;
}

// --- directory-service print server ---------------------------------------------

// The name from a record (bytes 0..515 of buf): the UTF-16LE text from byte
// 4, ending at the first zero unit, at the count of the length field, or at
// the end of the record; in UTF-8, cut to 256 bytes on a character boundary.
std::string NdsName(const uint8_t* buf) {
  // Length field: 32-bit little-endian byte count at bytes 0 to 3.
  const uint32_t count = static_cast<uint32_t>(buf[0]) | (static_cast<uint32_t>(buf[1]) << 8) |
                         (static_cast<uint32_t>(buf[2]) << 16) |
                         (static_cast<uint32_t>(buf[3]) << 24);
  // The unit count is half the byte count, capped at 258 units, the most that fit after the header
  // in the 520-byte buffer. For example, a count of 10 allows five units, the last being the
  // terminator.
  const uint32_t units = std::min<uint32_t>(count / 2, (kNdsRecord - 4) / 2);
  std::u16string text;
  for (uint32_t i = 0; i < units; ++i) {
    // Each unit is two bytes, low byte first.
    const char16_t unit = static_cast<char16_t>(buf[4 + 2 * i] | (buf[5 + 2 * i] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  // Converts the collected UTF-16 units to UTF-8 through CWString.
  std::string utf8 = CWString(std::move(text)).ToUTF8().str();
  if (utf8.size() > kNdsMostUtf8) {
    // If the byte at the cut is a UTF-8 continuation byte, the cut moves back to the character's
    // lead byte. For example, a three-byte character at bytes 255 to 257 makes the cut 255, so
    // that character is dropped whole.
    size_t cut = kNdsMostUtf8;
    while (cut > 0 && (static_cast<uint8_t>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  return utf8;
}

bool GetOctets(SnmpSession& session, const char* alias, std::string& bytes) {
  CSnmpVarBindList list;
  list.Add(CSnmpVarBind(Expanded(alias).c_str()));
  if (session->Get(list) != SNMP_OK) return false;
  const CSnmpVarBind& vb = *list.Get(0);
  if (vb.GetType() != ASN_OCTET_STRING) return false;
  // Copies the whole octet string, whatever its length; callers check the size.
  bytes.assign(reinterpret_cast<const char*>(vb.GetValue()), static_cast<size_t>(vb.GetLength()));
  return true;
}

// --- IPX server connection table ----------------------------------------------------

struct IpxEntry {
  // One connection row: mode code, file-server name, status code, NCP status byte and a 32-bit
  // directory-service status.
  int mode = 0;
  std::string name;
  int status = 0;
  int ncp = 0;
  uint32_t nds = 0;
};

constexpr int kSnmpEntry = 56;
constexpr int kSnmpEntriesUsed = 8;
// 896 bytes would hold sixteen 56-byte entries, but only the first eight are read.
constexpr int kSnmpTableMost = 896;

// Entries of one SNMP value: whole 56-byte entries only, of the first 896
// bytes the first eight.
void SnmpEntries(const CZAMValue& value, std::vector<IpxEntry>& out) {
  if (value.GetValueType() != ZAM_TYPE_BINARY) return;
  int size = 0;
  // The first GetBinary call only asks for the size.
  value.GetBinary(nullptr, 0, size);
  if (size <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  int got = 0;
  if (value.GetBinary(bytes.data(), size, got) != ZAM_OK) return;
  // A value longer than 896 bytes is read as its first 896 bytes.
  got = std::min(got, kSnmpTableMost);
  // Only whole entries are taken. For example, 120 bytes give two entries, and the 8 bytes left
  // over are ignored.
  for (int i = 0; i < kSnmpEntriesUsed && (i + 1) * kSnmpEntry <= got; ++i) {
    const uint8_t* e = bytes.data() + i * kSnmpEntry;
    IpxEntry entry;
    entry.mode = e[0];
    // Name in bytes 1 to 48, ending at the first zero or after 48 bytes; byte 51 is not read.
    entry.name.assign(reinterpret_cast<const char*>(e + 1),
                      strnlen(reinterpret_cast<const char*>(e + 1), 48));
    entry.status = e[49];
    entry.ncp = e[50];
    // Directory-service status in bytes 52 to 55, most significant byte first.
    entry.nds = (static_cast<uint32_t>(e[52]) << 24) | (static_cast<uint32_t>(e[53]) << 16) |
                (static_cast<uint32_t>(e[54]) << 8) | e[55];
    out.push_back(entry);
  }
}

// The entries of the channel's connection reply (command 1), raw.
ZAMResult ChannelEntries(CZAMDeviceInst* device, std::vector<IpxEntry>& out) {
  UADDR address{};
  int port = 0;
  device->GetAddress(address, port);
  CardChannel channel;
  ZAMResult r = channel.Open(address, port, "rcfg");
  if (r != ZAM_OK) return r;
  uint8_t reply[kConnectionReplyLength] = {};
  int length = 0;
  // Command 1 asks for the connection table; Exchange matches the reply by this first byte.
  const uint8_t request[] = {1};
  r = channel.Exchange(request, 1, reply, sizeof reply, length);
  // The channel is closed, draining any unread bytes, before the reply is examined.
  channel.Close();
  if (r != ZAM_OK) return r;
  // A short reply is rejected as a whole rather than read in part.
  if (length < kConnectionReplyLength) return ZAM_ERR_STATUS;
  for (int i = 0; i < 8; ++i) {
    // Entry 0 starts at byte 2; entries 1 to 7 are 50 bytes apart from byte 77, so entry 3 starts
    // at 177.
    const uint8_t* e = i == 0 ? reply + 2 : reply + 77 + (i - 1) * 50;
    // With mode 1, entry 0 is not a connection and is skipped; every other entry takes the shared
    // mode byte at reply[1].
    if (i == 0 && reply[1] == 1) continue;  // the header carries printer settings
    IpxEntry entry;
    entry.mode = reply[1];
    entry.status = e[0];
    entry.ncp = e[1];
    // A name field starting with 0xFF is left empty, and CardIpxServerConnectStats skips rows with
    // empty names.
    if (e[2] != 0xFF) {
      entry.name.assign(reinterpret_cast<const char*>(e + 2),
                        strnlen(reinterpret_cast<const char*>(e + 2), kNameField - 1));
    }
    entry.nds = 0;  // the channel does not report it
    out.push_back(entry);
  }
  return ZAM_OK;
}

// The first value of the model-file entry key of section, or "$UNAVAILABLE".
CZAMValue Translated(CZAMDeviceInst* device, const char* section, const char* key) {
  // Looks up key in section of the device's model file, as in IpxServConnStatNcpStatus with key
  // "0x1F".
  CZAMValueList values;
  CZAMValue first;
  if (device->EvaluateEntry(values, key, section) == ZAM_OK &&
      values.GetFirstValue(first) == ZAM_OK) {
    return first;
  }
  return CZAMValue("$UNAVAILABLE", ZAM_TYPE_STRING);
}

}  // namespace

// Negative percentages become 0, which stops all pauses.
void SetCardWaitScale(int percent) { g_waitScale.store(std::max(0, percent)); }

// Check value over bytes 0 to 14, taken as five three-byte groups of four six-bit pieces each. The
// pieces are XORed, except the last piece of the last group (byte 14's low six bits, where the
// value is stored). Adding 1 modulo 64 gives the result, so an all-zero record yields 1.
uint8_t AccessoryCheckValue(const unsigned char* r) {
  unsigned check = 0;
  for (int g = 0; g < 5; ++g) {
    const unsigned b0 = r[g * 3], b1 = r[g * 3 + 1], b2 = r[g * 3 + 2];
    check ^= b0 >> 2;
    // Second piece: the low two bits of b0 above the high four bits of b1.
    check ^= ((b0 * 16) & 48) + (b1 >> 4);
    // Third piece: the low four bits of b1 above the high two bits of b2.
    check ^= ((b1 * 4) & 60) + (b2 >> 6);
    if (g < 4) check ^= b2 & 63;
  }
  return static_cast<uint8_t>((check + 1) & 63);
}

// GetProtocolStack()
ZAMResult GetProtocolStack(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  SnmpSession session;
  // Open failures become ZAM_ERR_STATUS here, not the code that OpenSnmpSession returned.
  if (OpenSnmpSession(device, session, true) != ZAM_OK) return ZAM_ERR_STATUS;
  int32_t value = 0;
  if (ReadStackValue(session, value) != ZAM_OK) return ZAM_ERR_STATUS;
  // Only the low five bits name the stack, so 0x1000000A reads as IPX_TCP.
  const char* name = NameOf(kStacks, value & 31);
  // A value with no name, such as 3, is reported as ZAM_ERR_MISSING_ARGUMENT.
  if (name == nullptr) return ZAM_ERR_MISSING_ARGUMENT;
  return results.AddValue(CZAMValue(name, ZAM_TYPE_STRING));
}

// SetProtocolStack() with the stack name in results
ZAMResult SetProtocolStack(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  SnmpSession session;
  if (OpenSnmpSession(device, session, true) != ZAM_OK) return ZAM_ERR_STATUS;
  int32_t current = 0;
  // The current value is read first so that its upper 16 bits can be kept.
  if (ReadStackValue(session, current) != ZAM_OK) return ZAM_ERR_STATUS;
  CCString name;
  if (!NewValueText(results, name)) return ZAM_ERR_MISSING_ARGUMENT;
  const int wanted = ValueOf(kStacks, name);
  if (wanted < 0) return ZAM_ERR_MISSING_ARGUMENT;
  constexpr int32_t kIpxTcp = 2 | 8;
  // Keeps the upper 16 bits of the current value and replaces the lower 16 bits with the stack
  // bits. For example, 0x00010002 with TCP asked gives 0x00010008.
  const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(current) & 0xFFFF0000u) |
                                             static_cast<uint32_t>(wanted));
  // The intermediate step is skipped only when both the old and the new value have IPX and TCP on.
  if ((current & kIpxTcp) != kIpxTcp || (value & kIpxTcp) != kIpxTcp) {
    // Both stacks on first, so that the card stays reachable while it
    // switches.
    const ZAMResult intermediate = WriteStackValue(device, session, value | kIpxTcp);
    // The 2 s pause (scaled) comes before the result is checked, so a failed intermediate write
    // also waits.
    Wait(2000);
    if (intermediate != ZAM_OK) return intermediate;
    // The final write is aimed anew: over IP alone when the new stacks lack
    // IPX. A set without TCP would be aimed over IPX alone, which has no
    // transport on this platform; it is written over IP instead, which the
    // card keeps open (TCP is on since the intermediate write) until it takes
    // the new value.
    UADDR address{};
    int port = 0;
    device->GetAddress(address, port);
    // Without IPX in the new value, the device address is narrowed to IP before the final write.
    // In the example above, 0x00010008 lacks bit 2.
    if ((value & 2) == 0) address.kinds = UADDR_KIND_IP;
    session->SetAddress(&address);
  }
  // The final write reuses the same session, aimed at the address set above when the intermediate
  // step ran.
  return WriteStackValue(device, session, value);
}

// GetMBMMode(index)
ZAMResult GetMBMMode(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return opened;
  int index = 0;
  if (!AccessoryIndex(args, index)) return ZAM_ERR_MISSING_ARGUMENT;
  AccessoryRecord record;
  // Here the request is sent as an empty OCTET STRING, and SNMP failures keep their mapped code.
  const ZAMResult read = ReadAccessory(session, index, true, true, record);
  if (read != ZAM_OK) return read;
  // A short record leaves results as they were and still reports success.
  if (record.length < kAccessoryNeed) return ZAM_OK;  // too short to say: nothing
  // The mode is byte 1; a byte outside 1 to 4 gives ZAM_ERR_STATUS.
  const char* name = NameOf(kMailboxModes, record.bytes[1]);
  if (name == nullptr) return ZAM_ERR_STATUS;
  results.RemoveAll();
  return results.AddValue(CZAMValue(name, ZAM_TYPE_STRING));
}

// SetMBMMode(index) with the mode name in results
ZAMResult SetMBMMode(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return opened;
  int index = 0;
  CCString name;
  if (!AccessoryIndex(args, index) || !NewValueText(results, name)) {
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  const int mode = ValueOf(kMailboxModes, name);
  if (mode < 0) return ZAM_ERR_MISSING_ARGUMENT;
  // The mode is written as a two-byte record, a leading 1 and the mode, without reading the record
  // and without a check value.
  const uint8_t record[2] = {1, static_cast<uint8_t>(mode)};
  CSnmpVarBindList list;
  list.Add(
      CSnmpVarBind(AccessoryOid(kAccessoryWriteOid, index).c_str(), ASN_OCTET_STRING, record, 2));
  return MapSnmpResult(SendSnmpSet(device, session, list));
}

ZAMResult GetStaplerMode(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return ReadField(device, results, args, Field::kStapler);
}
ZAMResult SetStaplerMode(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return WriteField(device, results, args, Field::kStapler);
}
ZAMResult GetStackerOffset(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return ReadField(device, results, args, Field::kStackerOffset);
}
ZAMResult SetStackerOffset(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  return WriteField(device, results, args, Field::kStackerOffset);
}
ZAMResult GetStaplerStackerOffset(CZAMDeviceInst* device, CZAMValueList& results,
                                  CZAMValueList** args) {
  return ReadField(device, results, args, Field::kStackerSwitch);
}
ZAMResult SetStaplerStackerOffset(CZAMDeviceInst* device, CZAMValueList& results,
                                  CZAMValueList** args) {
  return WriteField(device, results, args, Field::kStackerSwitch);
}

// GetNDSPrintServer()
ZAMResult GetNDSPrintServer(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return opened;
  std::string first;
  if (!GetOctets(session, kNdsFirstOid, first)) return ZAM_ERR_STATUS;
  // A first half shorter than 6 bytes or longer than 260 is reported as the text "$UNCONFIGURED"
  // with ZAM_OK.
  if (first.size() < 6 || first.size() > kNdsHalf) {
    return results.AddValue(CZAMValue("$UNCONFIGURED", ZAM_TYPE_STRING));
  }
  uint8_t buf[kNdsRecord] = {};
  std::memcpy(buf, first.data(), first.size());
  const uint32_t count = static_cast<uint32_t>(buf[0]) | (static_cast<uint32_t>(buf[1]) << 8) |
                         (static_cast<uint32_t>(buf[2]) << 16) |
                         (static_cast<uint32_t>(buf[3]) << 24);
  // Bytes 4 to 259 of the first half hold 256 text bytes; only a larger count needs the second
  // half. For example, a count of 300 fetches it.
  if (count > 256) {
    std::string second;
    if (!GetOctets(session, kNdsSecondOid, second)) return ZAM_ERR_STATUS;
    // The second half fills bytes 260 to 519 at most; a shorter answer leaves zeros after it.
    std::memcpy(buf + kNdsHalf, second.data(), std::min<size_t>(second.size(), kNdsHalf));
  }
  return results.AddValue(CZAMValue(NdsName(buf).c_str(), ZAM_TYPE_STRING));
}

// SetNDSPrintServer() with the name in results
ZAMResult SetNDSPrintServer(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  SnmpSession session;
  const ZAMResult opened = OpenSnmpSession(device, session, false);
  if (opened != ZAM_OK) return opened;
  CCString name;
  if (!NewValueText(results, name)) return ZAM_ERR_MISSING_ARGUMENT;
  // The name is measured in UTF-16 units, so a character outside the basic plane takes two of the
  // 255 units.
  const CWString wide(name.c_str());
  // The name and its terminating zero must fit the 516 bytes written.
  if (wide.GetLength() > kNdsMostUnits) return ZAM_ERR_VALUE_TOO_LONG;
  uint8_t buf[kNdsRecord] = {};
  // The count includes the two-byte terminator. For example, "ab" is stored as count 6, then 61 00
  // 62 00, then a zero unit from the zeroed buffer.
  const uint32_t count = static_cast<uint32_t>(wide.GetLength()) * 2 + 2;
  // Stored little-endian, low byte first.
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<uint8_t>(count >> (8 * i));
  for (int i = 0; i < wide.GetLength(); ++i) {
    buf[4 + 2 * i] = static_cast<uint8_t>(wide.GetAt(i) & 0xFF);
    buf[5 + 2 * i] = static_cast<uint8_t>(wide.GetAt(i) >> 8);
  }
  CSnmpVarBindList list;
  // Bytes 0 to 259 go to the first object and bytes 260 to 515 (256 bytes) to the second, in one
  // set request.
  list.Add(CSnmpVarBind(Expanded(kNdsFirstOid).c_str(), ASN_OCTET_STRING, buf, kNdsHalf));
  list.Add(CSnmpVarBind(Expanded(kNdsSecondOid).c_str(), ASN_OCTET_STRING, buf + kNdsHalf,
                        kNdsRecord - kNdsHalf - 4));
  return MapSnmpResult(SendSnmpSet(device, session, list));
}

// DeviceHasHTTPSupport()
ZAMResult DeviceHasHTTPSupport(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList**) {
  // False is put in first, so the early returns below also leave an answer.
  results.RemoveAll();
  results.AddValue(CZAMValue(false));
  if (device == nullptr) return ZAM_OK;
  UADDR address{};
  int port = 0;
  device->GetAddress(address, port);
  const uint32_t ip = (static_cast<uint32_t>(address.ip[0]) << 24) |
                      (static_cast<uint32_t>(address.ip[1]) << 16) |
                      (static_cast<uint32_t>(address.ip[2]) << 8) | address.ip[3];
  if (ip == 0) return ZAM_ERR_NO_ADDRESS;
  // The card's web port; a value of 0 or less skips the probe, leaving false.
  const int webPort = zam::card::CardServicePort("http");
  // Bounded like every wait of the card: the channel's time-out, 1 s by
  // default.
  const int timeoutMs = CardChannel().TimeoutMs();
  bool answered = false;
  zam::card::CardStream stream;
  // The connect and the send are each bounded by the channel time-out.
  if (webPort > 0 && stream.Connect(ip, static_cast<uint16_t>(webPort), timeoutMs) ==
                         zam::card::CardStream::kConnected) {
    const size_t length = std::strlen(kWebRequest);
    // True only when the whole request went out; no reply is read.
    answered = stream.Send(kWebRequest, length, timeoutMs) == length;
  }
  results.RemoveAll();
  results.AddValue(CZAMValue(answered));
  return ZAM_OK;
}

// CardIpxServerConnectStats()
ZAMResult CardIpxServerConnectStats(CZAMDeviceInst* device, CZAMValueList& results,
                                    CZAMValueList**) {
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  results.RemoveAll();
  std::vector<IpxEntry> entries;
  // Stays ZAM_OK on the SNMP path; on the channel path it holds that path's result, which is
  // returned when no row was produced.
  ZAMResult last = ZAM_OK;
  {
    // The session lives only in this block, so it is closed before the rows are built.
    SnmpSession session;
    const ZAMResult opened = OpenSnmpSession(device, session, false);
    if (opened != ZAM_OK) return opened;
    CSnmpVarBindList list;
    list.Add(CSnmpVarBind(kIpxStatsFirstOid));
    list.Add(CSnmpVarBind(kIpxStatsSecondOid));
    // Both table halves are requested together; a value that fails to decode adds no entries and
    // is not an error.
    if (session->Get(list) == SNMP_OK) {
      for (int i = 0; i < 2; ++i) {
        CZAMValue value;
        if (DecodeVarBind(*list.Get(i), KIND_BINARY, value) == ZAM_OK) {
          SnmpEntries(value, entries);
        }
      }
    } else {
      // A failed SNMP request falls back to the card channel, with the session closed first.
      CloseSnmpSession(session);
      last = ChannelEntries(device, entries);
    }
  }
  int rows = 0;
  char key[16];
  for (const IpxEntry& e : entries) {
    // Entries without a name produce no row, and rows are numbered only over the entries that are
    // kept.
    if (e.name.empty()) continue;
    results.AddValue(CZAMValue(rows));
    // key holds at most 10 characters plus the terminator ("0x" and eight hex digits), within its
    // 16 bytes.
    std::snprintf(key, sizeof key, "%d", e.mode);
    results.AddValue(Translated(device, "IpxServConnStatOPMode", key));
    results.AddValue(CZAMValue(e.name.c_str(), ZAM_TYPE_STRING));
    char status[32];
    // The status is passed on as a "$RCFG_CONN_STAT_" key with three decimal digits, not
    // translated from the model file here.
    std::snprintf(status, sizeof status, "$RCFG_CONN_STAT_%03d", e.status);
    results.AddValue(CZAMValue(status, ZAM_TYPE_STRING));
    std::snprintf(key, sizeof key, "0x%02X", e.ncp);
    results.AddValue(Translated(device, "IpxServConnStatNcpStatus", key));
    // Channel entries carry 0 here, which is looked up as "0x00000000".
    std::snprintf(key, sizeof key, "0x%08X", e.nds);
    results.AddValue(Translated(device, "IpxServConnStatNDSStatus", key));
    ++rows;
  }
  if (rows > 0) {
    // Inserted at 0 in this order, the list starts with the row count and then 6, the values per
    // row. For example, two rows give 2, 6, then twelve row values.
    results.AddValueAt(0, CZAMValue(6));
    results.AddValueAt(0, CZAMValue(rows));
    return ZAM_OK;
  }
  // With no rows, results stay empty and the result is ZAM_OK, or the channel path's error.
  return last;
}

}  // namespace zam::access

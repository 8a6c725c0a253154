// GetRcfg and SetRcfg: card settings by key over the card's configuration
// channel (card_functions.h, docs/card-channel.md).
//
// Every key reads only bytes that the card actually sent: a reply shorter
// than the bytes a key reads is ZAM_ERR_STATUS, never a read past it.

#include <algorithm>
#include <cstring>
#include <string>

#include "access/card_channel.h"
#include "access/card_functions.h"
#include "access/card_table.h"
#include "access/object_args.h"
#include "device/device_inst.h"
#include "model/identify.h"
#include "zam/value.h"
#include "zam/value_list.h"

namespace zam::access {

namespace {

// Bytes read from the command-12 configuration reply; the settings sit in bytes 6 to 13, and
// ReadConfigKey asks only for as many as its key reaches.
constexpr int kConfigReply = 14;
// Room for the command-7 name reply: byte 0 and up to 29 name bytes. A full 30-byte reply may
// carry no terminator.
constexpr int kNameReply = 30;
// The command-14 reply, whose byte 2 holds the stack value.
constexpr int kStacksReply = 3;
// Byte 0 stays 0, and bytes 1 to 32 hold the name field.
constexpr int kNameRequest = 33;
constexpr int kCardNameMost = 31;

// Indexed by the stack byte, whose bits name the stacks: 1 IPX, 2 LLC, 4 TCP, 8 ATALK. So 6 is
// TCP_LLC and 15 is all four; WriteStacks maps a name back to its index.
const char* const kChannelStacks[16] = {
    "NONE",      "IPX",           "LLC",           "IPX_LLC",
    "TCP",       "IPX_TCP",       "TCP_LLC",       "IPX_TCP_LLC",
    "ATALK",     "IPX_ATALK",     "LLC_ATALK",     "IPX_LLC_ATALK",
    "TCP_ATALK", "IPX_TCP_ATALK", "TCP_LLC_ATALK", "IPX_TCP_LLC_ATALK",
};

// kUnknown stands for a name not in kKeys or not allowed in the asked direction.
enum class Key {
  kUnknown,
  kCardName,
  kFrameTypes,
  kSapInterval,
  kPollInterval,
  kPjl,
  kCardConfig,
  kEnabledStacks,
  kAvailableStacks,
  kMaxFs,
  kMaxQueues,
  kOperatingMode,
  kPrinterStatus,
  kPrintServer,
  kPrinterNumber,
  kQueueConfig,
  kFileServerInfo,
  kNumFileServerInfo,
  kDeviceModel,
  kRestartConnections,
  kRestartInit,
  kFactoryDefaults,
  kPrinterNumberSet,
};

// get and set say whether GetRcfg or SetRcfg accept the name. The printer number reads under one
// name and writes under another (kPrinterNumber, kPrinterNumberSet).
struct KeyName {
  const char* name;
  Key key;
  bool get;
  bool set;
};

constexpr KeyName kKeys[] = {
    {"CARD_NAME", Key::kCardName, true, true},
    {"ENABLED_FRAME_TYPES", Key::kFrameTypes, true, true},
    {"SAP_BROADCAST_INTERVAL", Key::kSapInterval, true, true},
    {"QS_POLL_INTERVAL", Key::kPollInterval, true, true},
    {"PJL_SETTINGS", Key::kPjl, true, true},
    {"CARD_CONFIG", Key::kCardConfig, true, true},
    {"CARD_ENABLED_PROTOCOL_STACKS", Key::kEnabledStacks, true, true},
    {"CARD_AVAILABLE_PROTOCOL_STACKS", Key::kAvailableStacks, true, false},
    {"MAX_FS", Key::kMaxFs, true, false},
    {"MAX_QUEUES", Key::kMaxQueues, true, false},
    {"OPERATING_MODE", Key::kOperatingMode, true, true},
    {"R_PRINTER_STATUS", Key::kPrinterStatus, true, false},
    {"R_PRINTER_PSERVER", Key::kPrintServer, true, true},
    {"R_PRINTER_PRINTER_NUMBER", Key::kPrinterNumber, true, false},
    {"R_PRINTER_PNUMBER", Key::kPrinterNumberSet, false, true},
    {"QSERVER_QUEUE_CONFIG", Key::kQueueConfig, true, false},
    {"FILE_SERVER_INFO", Key::kFileServerInfo, true, true},
    {"NUM_FILE_SERVER_INFO", Key::kNumFileServerInfo, true, false},
    {"DEVICE_MODEL", Key::kDeviceModel, true, false},
    {"CARD_RESTART_CONNECTIONS", Key::kRestartConnections, false, true},
    {"CARD_RESTART_INIT", Key::kRestartInit, false, true},
    {"CARD_RESTART_FACTORY_DEFAULTS", Key::kFactoryDefaults, false, true},
};

// Keys are matched exactly (case-sensitive).
Key FindKey(const CCString& text, bool set) {
  // Linear scan. A name that is found but barred for this direction also ends as kUnknown, which
  // both callers turn into ZAM_ERR_NOT_FOUND.
  for (const KeyName& k : kKeys) {
    if (text.str() == k.name && (set ? k.set : k.get)) return k.key;
  }
  return Key::kUnknown;
}

// One exchange of a one-byte request; ZAM_ERR_STATUS when fewer than need
// bytes came.
ZAMResult Ask(CardChannel& channel, uint8_t command, uint8_t* reply, int capacity, int need) {
  // The request is only the command byte, and length receives the count of bytes that came. For
  // example, need 8 with 7 received gives ZAM_ERR_STATUS; an exchange error is passed on as is.
  const uint8_t request[] = {command};
  int length = 0;
  const ZAMResult r = channel.Exchange(request, 1, reply, capacity, length);
  if (r != ZAM_OK) return r;
  return length >= need ? ZAM_OK : ZAM_ERR_STATUS;
}

// The count of bytes sent is dropped; only Send's result is returned.
ZAMResult SendBytes(CardChannel& channel, const uint8_t* request, int length) {
  int sent = 0;
  return channel.Send(request, length, sent);
}

// Inserting columns and then rows at position 0 puts the header ahead of the cells already added
// row by row. For example, two rows of four give 2, 4, then eight cells.
void AddTable(CZAMValueList& results, int rows, int columns) {
  results.AddValueAt(0, CZAMValue(columns));
  results.AddValueAt(0, CZAMValue(rows));
}

CZAMValue Text(const std::string& text) { return CZAMValue(text.c_str(), ZAM_TYPE_STRING); }

// The card-name reply: the zero-terminated text from byte 1. A reply cut
// short before the terminator is refused.
ZAMResult ReadCardName(CardChannel& channel, CZAMValueList& results) {
  // Command 7. Bytes past length stay zero, but the checks below go by length.
  uint8_t reply[kNameReply] = {};
  const uint8_t request[] = {7};
  int length = 0;
  const ZAMResult r = channel.Exchange(request, 1, reply, sizeof reply, length);
  if (r != ZAM_OK) return r;
  const char* text = reinterpret_cast<const char*>(reply + 1);
  // n counts the name bytes up to the first zero among the length-1 bytes received after byte 0.
  const size_t n = strnlen(text, static_cast<size_t>(std::max(0, length - 1)));
  // With no zero among them the reply is refused unless it filled all 30 bytes. For example,
  // length 10 with bytes 1 to 9 all nonzero gives ZAM_ERR_STATUS.
  if (static_cast<int>(n) == length - 1 && length < kNameReply) return ZAM_ERR_STATUS;
  // At most 28 characters are kept, so a full reply without a zero loses its last name byte.
  return results.AddValue(Text(std::string(text, std::min<size_t>(n, kNameReply - 2))));
}

ZAMResult ReadConfigKey(CardChannel& channel, Key key, CZAMValueList& results) {
  uint8_t b[kConfigReply] = {};
  // need is one past the highest byte a key reads: frame types byte 7, poll interval 8, SAP
  // interval 10 and 11, PJL 12, device model 1 to 4. CARD_CONFIG reads up to byte 13 and so needs
  // all 14.
  int need = kConfigReply;
  switch (key) {
    case Key::kFrameTypes:
      need = 8;
      break;
    case Key::kPollInterval:
      need = 9;
      break;
    case Key::kSapInterval:
      need = 12;
      break;
    case Key::kPjl:
      need = 13;
      break;
    case Key::kDeviceModel:
      need = 5;
      break;
    default:
      break;
  }
  const ZAMResult r = Ask(channel, 12, b, sizeof b, need);
  if (r != ZAM_OK) return r;
  switch (key) {
    case Key::kFrameTypes:
      return results.AddValue(CZAMValue(static_cast<int>(b[7])));
    case Key::kPollInterval:
      return results.AddValue(CZAMValue(static_cast<int>(b[8])));
    case Key::kSapInterval:
      // Big-endian: for example, bytes 0x01 0x2C give 300.
      return results.AddValue(CZAMValue((b[10] << 8) | b[11]));
    case Key::kPjl:
      return results.AddValue(CZAMValue(static_cast<int>(b[12])));
    case Key::kCardConfig: {
      // The interval is returned low byte first; ValueBytes reverses it again when SetRcfg
      // CARD_CONFIG writes it.
      const uint8_t interval[2] = {b[11], b[10]};
      // Six binary values in the order WriteCardConfig takes them: bytes 6, 7, 8, the interval, 12
      // and 13. Byte 9 is not returned.
      results.AddValue(CZAMValue(&b[6], 1));
      results.AddValue(CZAMValue(&b[7], 1));
      results.AddValue(CZAMValue(&b[8], 1));
      results.AddValue(CZAMValue(interval, 2));
      results.AddValue(CZAMValue(&b[12], 1));
      return results.AddValue(CZAMValue(&b[13], 1));
    }
    case Key::kDeviceModel: {
      // The code comes from bytes 2 and 3, big-endian. Code 1 with byte 1 equal to 2 becomes 6
      // when byte 4 is nonzero, else 4; for example, bytes 1 to 4 of 2, 0, 1, 0 look up code 4.
      unsigned long code = (static_cast<unsigned long>(b[2]) << 8) | b[3];
      if (code == 1 && b[1] == 2) code = b[4] != 0 ? 6 : 4;
      const char* name = zam::model::LookupLegacyModel(code);
      // A code the lookup does not know gives ZAM_ERR_NOT_FOUND and no value.
      if (name == nullptr) return ZAM_ERR_NOT_FOUND;
      return results.AddValue(CZAMValue(name, ZAM_TYPE_STRING));
    }
    default:
      return ZAM_ERR_NOT_FOUND;
  }
}

ZAMResult ReadTableKey(CardChannel& channel, Key key, CZAMValueList& results) {
  CardConnectionTable t;
  // Every table key reads the whole table again, with commands 1 and 19.
  const ZAMResult r = ReadConnectionTable(channel, t);
  if (r != ZAM_OK) {
    // On a failed read, NUM_FILE_SERVER_INFO still leaves a 0 in results beside the error; the
    // other keys leave results empty.
    if (key == Key::kNumFileServerInfo) results.AddValue(CZAMValue(0));
    return r;
  }
  // Outside remote-printer mode the next three keys add an empty value instead of failing.
  const bool remote = t.operatingMode != 0;
  switch (key) {
    case Key::kMaxFs:
      // 8 or 16, depending on whether the card answered the second read.
      return results.AddValue(CZAMValue(static_cast<int>(t.entryCount)));
    case Key::kMaxQueues:
      return results.AddValue(CZAMValue(static_cast<int>(t.maxQueues)));
    case Key::kOperatingMode:
      return results.AddValue(CZAMValue(static_cast<int>(t.operatingMode)));
    case Key::kPrinterStatus:
      return results.AddValue(remote ? CZAMValue(static_cast<int>(t.printerStatus)) : CZAMValue());
    case Key::kPrintServer:
      return results.AddValue(remote ? Text(t.PrintServer()) : CZAMValue());
    case Key::kPrinterNumber:
      return results.AddValue(remote ? CZAMValue(static_cast<int>(t.printerNumber)) : CZAMValue());
    case Key::kNumFileServerInfo:
      // Always 16, even when only eight entries were read.
      return results.AddValue(CZAMValue(kTableEntries));
    case Key::kQueueConfig: {
      int rows = 0;
      // Rows come only in queue-server mode; any other mode yields the header 0, 4 with no rows.
      // Entries without a name or with status 1 are skipped, and each row starts with its entry
      // index, so indexes can have gaps.
      for (int i = 0; t.operatingMode == 0 && i < kTableEntries; ++i) {
        const CardConnectionEntry& e = t.entries[i];
        if (!e.Named() || e.status == 1) continue;
        results.AddValue(CZAMValue(i));
        results.AddValue(CZAMValue(static_cast<int>(e.status)));
        results.AddValue(CZAMValue(static_cast<int>(e.status2)));
        results.AddValue(Text(e.Name()));
        ++rows;
      }
      AddTable(results, rows, 4);
      return ZAM_OK;
    }
    case Key::kFileServerInfo:
      // All 16 entries are listed in order, unnamed ones included (status 1, empty name), so row i
      // is entry i. SetRcfg FILE_SERVER_INFO takes names back in the same order.
      for (const CardConnectionEntry& e : t.entries) {
        results.AddValue(CZAMValue(static_cast<int>(e.status)));
        results.AddValue(CZAMValue(static_cast<int>(e.status2)));
        results.AddValue(Text(e.Name()));
      }
      AddTable(results, kTableEntries, 3);
      return ZAM_OK;
    default:
      return ZAM_ERR_NOT_FOUND;
  }
}

ZAMResult ReadStacks(CardChannel& channel, CZAMValueList& results) {
  uint8_t b[kStacksReply] = {};
  // Both stack keys use command 14: enabled and available stacks read the same byte 2.
  const ZAMResult r = Ask(channel, 14, b, sizeof b, kStacksReply);
  if (r != ZAM_OK) return r;
  const char* name = ChannelStackName(b[2]);
  // A byte above 15 has no name and gives ZAM_ERR_MISSING_ARGUMENT.
  if (name == nullptr) return ZAM_ERR_MISSING_ARGUMENT;
  return results.AddValue(CZAMValue(name, ZAM_TYPE_STRING));
}

ZAMResult OpenFor(CZAMDeviceInst* device, CardChannel& channel) {
  UADDR address{};
  int port = 0;
  device->GetAddress(address, port);
  // An open failure is returned unchanged by GetRcfg and SetRcfg.
  return channel.Open(address, port, "rcfg");
}

// --- writes -------------------------------------------------------------------

// count bytes, big-endian, from a binary value of 1 to count bytes given low
// byte first (as GetRcfg gives the two-byte interval), or from an integer.
bool ValueBytes(const CZAMValue& value, uint8_t* out, int count) {
  uint8_t bytes[8] = {};
  int length = 0;
  if (value.GetValueType() == ZAM_TYPE_BINARY) {
    // Binary input longer than count bytes is refused; callers ask for 1 or 2 bytes.
    if (value.GetBinary(bytes, sizeof bytes, length) != ZAM_OK || length < 1 || length > count) {
      return false;
    }
    // Binary values come in the order GetRcfg gives them: the two-byte
    // interval low byte first.
    std::memset(out, 0, static_cast<size_t>(count));
    // Writes the bytes reversed from the right-hand end. For count 2, binary 0x2C 0x01 gives 0x01
    // 0x2C, and the single byte 0x05 gives 0x00 0x05.
    for (int i = 0; i < length; ++i) out[count - 1 - i] = bytes[i];
    return true;
  }
  long n = 0;
  // Integers must fit in count bytes: for count 1 the range is 0 to 255, so 256 or a negative
  // value is refused.
  if (value.GetInteger(n) != ZAM_OK || n < 0 || n >= (1L << (8 * count))) return false;
  // Big-endian: for example, 300 with count 2 gives 0x01 0x2C.
  for (int i = count - 1; i >= 0; --i, n >>= 8) out[i] = static_cast<uint8_t>(n & 0xFF);
  return true;
}

ZAMResult WriteConfigField(CardChannel& channel, Key key, const CZAMValueList& results) {
  uint8_t b[kConfigReply] = {};
  // Read-modify-write: the whole configuration is fetched first so the fields not being set are
  // sent back unchanged. Any read failure is reported as ZAM_ERR_MISSING_ARGUMENT.
  if (Ask(channel, 12, b, sizeof b, kConfigReply) != ZAM_OK) return ZAM_ERR_MISSING_ARGUMENT;
  // Command 13 with reply bytes 6, 7, 8, 10, 11, 12 and 13; this is the layout WriteCardConfig
  // builds too, and reply byte 9 is not sent.
  uint8_t q[8] = {13, b[6], b[7], b[8], b[10], b[11], b[12], b[13]};
  CZAMValue value;
  long n = 0;
  // Only an integer is accepted here, unlike WriteCardConfig, which also takes binary values.
  if (results.GetFirstValue(value) != ZAM_OK || value.GetInteger(n) != ZAM_OK) {
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  switch (key) {
    case Key::kFrameTypes:
      // Only the low byte is kept: for example, 300 is sent as 44.
      q[2] = static_cast<uint8_t>(n);
      break;
    case Key::kPollInterval:
      q[3] = static_cast<uint8_t>(n);
      break;
    case Key::kPjl:
      q[6] = static_cast<uint8_t>(n);
      break;
    case Key::kSapInterval:
      // Big-endian: for example, 300 becomes 0x01 then 0x2C.
      q[4] = static_cast<uint8_t>((n >> 8) & 0xFF);
      q[5] = static_cast<uint8_t>(n & 0xFF);
      break;
    default:
      return ZAM_ERR_NOT_FOUND;
  }
  return SendBytes(channel, q, sizeof q);
}

ZAMResult WriteCardConfig(CardChannel& channel, const CZAMValueList& results) {
  // All six fields are sent without reading the card first, so every value must be present in
  // results.
  uint8_t q[8] = {13};
  // The widths of the six values as GetRcfg CARD_CONFIG returns them; together they fill bytes 1
  // to 7 of q.
  const int widths[6] = {1, 1, 1, 2, 1, 1};
  int at = 1;
  for (int i = 0; i < 6; ++i) {
    CZAMValue value;
    if (results.GetValueAt(i, value) != ZAM_OK || !ValueBytes(value, q + at, widths[i])) {
      return ZAM_ERR_MISSING_ARGUMENT;
    }
    at += widths[i];
  }
  return SendBytes(channel, q, sizeof q);
}

ZAMResult WriteCardName(CardChannel& channel, const CZAMValueList& results, bool factory) {
  uint8_t q[kNameRequest] = {};
  // Factory defaults send the request with every byte 0; an empty name gives the same bytes.
  if (!factory) {
    CZAMValue value;
    CCString text;
    if (results.GetFirstValue(value) != ZAM_OK || value.GetString(text) != ZAM_OK) {
      return ZAM_ERR_MISSING_ARGUMENT;
    }
    text.MakeUpper();
    // At most 31 characters, zero-padded: byte 32 always stays 0.
    std::memcpy(q + 1, text.c_str(), std::min(text.GetLength(), kCardNameMost));
  }
  return SendBytes(channel, q, sizeof q);
}

ZAMResult WriteStacks(CardChannel& channel, const CZAMValueList& results) {
  CZAMValue value;
  CCString text;
  ZAMResult r = results.GetFirstValue(value);
  if (r == ZAM_OK) r = value.GetString(text);
  if (r != ZAM_OK) return r;
  // A text matching none of the sixteen names sends 15, all stacks.
  uint8_t stacks = 15;
  for (int i = 0; i < 16; ++i) {
    // The match is case-insensitive, and the index found becomes the stack byte: for example,
    // "tcp_llc" gives 6.
    if (text.ICompare(kChannelStacks[i]) == 0) stacks = static_cast<uint8_t>(i);
  }
  const uint8_t q[2] = {15, stacks};
  return SendBytes(channel, q, sizeof q);
}

ZAMResult WriteTableKey(CardChannel& channel, Key key, const CZAMValueList& results) {
  CardConnectionTable t;
  // Read-modify-write of the whole table; a read error ends the call before anything is sent.
  ZAMResult r = ReadConnectionTable(channel, t);
  if (r != ZAM_OK) return r;
  CZAMValue value;
  CCString text;
  switch (key) {
    case Key::kOperatingMode: {
      long mode = 0;
      if (results.GetFirstValue(value) != ZAM_OK || value.GetInteger(mode) != ZAM_OK) {
        return ZAM_ERR_MISSING_ARGUMENT;
      }
      // Only the low byte is kept. WriteConnectionTable then sends the printer request for mode 1
      // and the names requests for any other value.
      t.operatingMode = static_cast<uint8_t>(mode);
      return WriteConnectionTable(channel, t);
    }
    case Key::kFileServerInfo: {
      // Value i of results names entry i, and a missing value clears that entry's name. Statuses
      // are left as they were read.
      for (int i = 0; i < kTableEntries; ++i) {
        text.Empty();
        if (results.GetValueAt(i, value) == ZAM_OK) value.GetString(text);
        t.entries[i].SetName(text.str());
      }
      return WriteConnectionTable(channel, t);
    }
    case Key::kPrintServer: {
      if (results.GetFirstValue(value) == ZAM_OK) value.GetString(text);
      t.SetPrintServer(text.str());
      // A name switches the card to remote-printer mode. An empty or missing name is refused only
      // when the card is already in that mode; otherwise it is written with the names.
      if (!text.IsEmpty()) {
        t.operatingMode = 1;
      } else if (t.operatingMode == 1) {
        return ZAM_ERR_FAILURE;
      }
      return WriteConnectionTable(channel, t);
    }
    case Key::kPrinterNumberSet: {
      // Needs a print-server name already on the card.
      if (t.PrintServer().empty()) return ZAM_ERR_FAILURE;
      if (results.GetFirstValue(value) == ZAM_OK) value.GetString(text);
      // The number arrives as text and is parsed in base 10; 0 writes nothing and returns ZAM_OK.
      const long number = text.ToLong(10);
      if (number == 0) return ZAM_OK;
      // Kept as one byte; writing it also puts the card into remote-printer mode.
      t.printerNumber = static_cast<uint8_t>(number);
      t.operatingMode = 1;
      return WriteConnectionTable(channel, t);
    }
    default:
      return ZAM_ERR_NOT_FOUND;
  }
}

ZAMResult Write(CardChannel& channel, Key key, const CZAMValueList& results) {
  switch (key) {
    case Key::kRestartConnections:
    case Key::kRestartInit: {
      // Command 11, with 1 for CARD_RESTART_INIT and 0 for CARD_RESTART_CONNECTIONS; no values are
      // read.
      const uint8_t q[2] = {11, static_cast<uint8_t>(key == Key::kRestartInit ? 1 : 0)};
      return SendBytes(channel, q, sizeof q);
    }
    case Key::kFactoryDefaults:
      return WriteCardName(channel, results, true);
    case Key::kCardName:
      return WriteCardName(channel, results, false);
    case Key::kFrameTypes:
    case Key::kPollInterval:
    case Key::kPjl:
    case Key::kSapInterval:
      return WriteConfigField(channel, key, results);
    case Key::kCardConfig:
      return WriteCardConfig(channel, results);
    case Key::kEnabledStacks:
      return WriteStacks(channel, results);
    // The remaining settable keys (operating mode, file-server info, print server, printer number)
    // go through the connection table.
    default:
      return WriteTableKey(channel, key, results);
  }
}

}  // namespace

const char* ChannelStackName(int value) {
  // Negative values also give null.
  return value >= 0 && value < 16 ? kChannelStacks[value] : nullptr;
}

// GetRcfg(key)
ZAMResult GetRcfg(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  // Checks run in this order: device, argument, key. results is cleared only once the argument is
  // found, and no channel opens for an unknown key.
  if (device == nullptr) return ZAM_ERR_NO_GET_INSTANCE;
  CZAMValue first;
  CCString text;
  if (!HasArg(args, 0) || args[0]->GetFirstValue(first) != ZAM_OK ||
      first.GetString(text) != ZAM_OK) {
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  results.RemoveAll();
  const Key key = FindKey(text, false);
  if (key == Key::kUnknown) return ZAM_ERR_NOT_FOUND;
  CardChannel channel;
  const ZAMResult opened = OpenFor(device, channel);
  if (opened != ZAM_OK) return opened;
  switch (key) {
    case Key::kCardName:
      return ReadCardName(channel, results);
    case Key::kFrameTypes:
    case Key::kSapInterval:
    case Key::kPollInterval:
    case Key::kPjl:
    case Key::kCardConfig:
    case Key::kDeviceModel:
      return ReadConfigKey(channel, key, results);
    case Key::kEnabledStacks:
    case Key::kAvailableStacks:
      return ReadStacks(channel, results);
    default:
      // Any other gettable key is a connection-table field.
      return ReadTableKey(channel, key, results);
  }
}

// SetRcfg(key) with the value(s) in results
ZAMResult SetRcfg(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args) {
  // results is not cleared here, because it carries the values to write.
  if (device == nullptr) return ZAM_ERR_NO_SET_INSTANCE;
  CZAMValue first;
  CCString text;
  if (!HasArg(args, 0) || args[0]->GetFirstValue(first) != ZAM_OK ||
      first.GetString(text) != ZAM_OK) {
    return ZAM_ERR_MISSING_ARGUMENT;
  }
  const Key key = FindKey(text, true);
  if (key == Key::kUnknown) return ZAM_ERR_NOT_FOUND;
  CardChannel channel;
  const ZAMResult opened = OpenFor(device, channel);
  if (opened != ZAM_OK) return opened;
  return Write(channel, key, results);
}

}  // namespace zam::access

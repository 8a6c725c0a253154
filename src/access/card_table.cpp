// The card's connection table (card_table.h).
//
// Connection reply (427 bytes):
//   0 command   1 operating mode
//   2..51  the reply's first entry (status, second status, 48-byte name);
//          in the first reply of a card in remote-printer mode instead:
//          2 printer status, 3 a header byte, 4..51 print-server name
//   52 printer number   55 a header byte   56..76 a 21-byte field
//   77..426 the reply's other seven entries, 50 bytes each
#include "access/card_table.h"

#include <algorithm>
#include <cstring>

namespace zam::access {

namespace {

// A reply's first entry, or in remote-printer mode its printer settings, begins at this byte.
constexpr int kHeaderEntry = 2;
// Entries 2 to 8 of a reply start here, 50 bytes apart, so the last one ends at byte 426.
constexpr int kOtherEntries = 77;
// Status, second status and the 48-byte name.
constexpr int kEntrySize = 50;
// In a request the first name fills bytes 2 to 49 and the others start at 51, 48 bytes apart. This
// leaves byte 50 for the printer number and byte 387 zero.
constexpr int kRequestFirstName = 2;
constexpr int kRequestOtherNames = 51;

std::string FieldText(const uint8_t* field, size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

// Copies a 48-byte name field, cut to 47 bytes and zero-terminated.
void CopyNameField(uint8_t* to, const uint8_t* from) {
  // Byte 47 of the source is never copied, so the result is always terminated.
  std::memcpy(to, from, kNameField - 1);
  to[kNameField - 1] = 0;
}

void TakeEntry(CardConnectionEntry& e, const uint8_t* at) {
  e.status = at[0];
  e.status2 = at[1];
  CopyNameField(e.name, at + 2);
  // The status is made to agree with the name: no name forces 1, and a name with status 1 becomes
  // 0.
  if (!e.Named()) {
    e.status = 1;
  } else if (e.status == 1) {
    e.status = 0;
  }
}

}  // namespace

std::string CardConnectionEntry::Name() const {
  // An absent name reads as empty, the same as an empty field.
  if (name[0] == 0xFF) return {};
  return FieldText(name, kNameField);
}

void CardConnectionEntry::SetName(const std::string& text) {
  // An empty text leaves an empty field, which Named treats as no name.
  std::memset(name, 0, sizeof name);
  std::memcpy(name, text.data(), std::min<size_t>(text.size(), kNameField - 1));
}

std::string CardConnectionTable::PrintServer() const {
  return FieldText(reinterpret_cast<const uint8_t*>(printServer), kNameField);
}

void CardConnectionTable::SetPrintServer(const std::string& text) {
  std::memset(printServer, 0, sizeof printServer);
  std::memcpy(printServer, text.data(), std::min<size_t>(text.size(), kNameField - 1));
}

bool ParseConnectionReply(const uint8_t* reply, int length, bool second,
                          CardConnectionTable& table) {
  const uint8_t command = second ? 19 : 1;
  // Checked before anything is written, so a refused reply leaves table as it was.
  if (reply == nullptr || length < kConnectionReplyLength || reply[0] != command) return false;
  const int first = second ? 8 : 0;
  // A first reply clears all entries and printer fields and resets the counts to 8 entries and 32
  // queues before filling them.
  if (!second) {
    table.operatingMode = reply[1];
    table.header3 = reply[3];
    table.header55 = reply[55];
    std::memcpy(table.field21, reply + 56, sizeof table.field21);
    table.maxQueues = 32;
    table.entryCount = 8;
    for (CardConnectionEntry& e : table.entries) e = CardConnectionEntry();
    table.printerStatus = 0;
    table.printerNumber = 0;
    std::memset(table.printServer, 0, sizeof table.printServer);
  }
  // In remote-printer mode bytes 2 to 51 hold printer settings, so entry 0 stays empty with status
  // 1.
  if (!second && table.operatingMode == 1) {
    table.printerStatus = reply[2];
    CopyNameField(reinterpret_cast<uint8_t*>(table.printServer), reply + 4);
    table.printerNumber = reply[52];
    table.entries[0] = CardConnectionEntry();
  } else {
    // Entry 0 or 8; a second reply always takes its first entry here, whatever the operating mode.
    TakeEntry(table.entries[first], reply + kHeaderEntry);
  }
  for (int i = 1; i < 8; ++i) {
    // Entry i comes from byte 77 + (i-1)*50: for example, i 7 starts at byte 377.
    TakeEntry(table.entries[first + i], reply + kOtherEntries + (i - 1) * kEntrySize);
  }
  // The counts rise only once a second reply has parsed.
  if (second) {
    table.maxQueues = 64;
    table.entryCount = 16;
  }
  return true;
}

void BuildNamesRequest(uint8_t command, const CardConnectionTable& table, int first, bool withNames,
                       uint8_t (&out)[kTableRequestLength]) {
  // Everything after the command and kind stays zero, so with withNames false all name slots go
  // out empty.
  std::memset(out, 0, sizeof out);
  out[0] = command;
  out[1] = 0;
  if (!withNames) return;
  // Stops at entry 15: for example, first 8 covers entries 8 to 15.
  for (int i = 0; i < 8 && first + i < kTableEntries; ++i) {
    uint8_t* slot =
        out + (i == 0 ? kRequestFirstName : kRequestOtherNames + (i - 1) * (kNameField));
    CopyNameField(slot, table.entries[first + i].name);
  }
}

void BuildPrinterRequest(const CardConnectionTable& table, uint8_t (&out)[kTableRequestLength]) {
  std::memset(out, 0, sizeof out);
  out[0] = 2;
  out[1] = 1;
  CopyNameField(out + kRequestFirstName, reinterpret_cast<const uint8_t*>(table.printServer));
  out[50] = table.printerNumber;
}

ZAMResult ReadConnectionTable(CardChannel& channel, CardConnectionTable& table) {
  uint8_t reply[kConnectionReplyLength];
  int length = 0;
  const uint8_t first[] = {1};
  ZAMResult r = channel.Exchange(first, 1, reply, sizeof reply, length);
  if (r != ZAM_OK) return r;
  if (!ParseConnectionReply(reply, length, false, table)) return ZAM_ERR_STATUS;
  const uint8_t next[] = {19};
  r = channel.Exchange(next, 1, reply, sizeof reply, length);
  // A failed or refused second reply is ignored: the table keeps its eight entries and the result
  // is still ZAM_OK.
  if (r == ZAM_OK) ParseConnectionReply(reply, length, true, table);
  return ZAM_OK;
}

ZAMResult WriteConnectionTable(CardChannel& channel, const CardConnectionTable& table) {
  uint8_t request[kTableRequestLength];
  int sent = 0;
  ZAMResult r = ZAM_OK;
  // In any mode but 1, entries 0 to 7 are sent first. Entries 8 to 15 follow only when the card
  // gave 16 entries and the first send worked.
  if (table.operatingMode != 1) {
    BuildNamesRequest(2, table, 0, true, request);
    r = channel.Send(request, sizeof request, sent);
    if (r == ZAM_OK && table.entryCount > 8) {
      BuildNamesRequest(20, table, 8, true, request);
      r = channel.Send(request, sizeof request, sent);
    }
    return r;
  }
  // Remote-printer mode first sends both names requests with empty names, 20 before 2. Their
  // results are overwritten, so only the printer request's result is returned.
  if (table.entryCount > 8) {
    BuildNamesRequest(20, table, 8, false, request);
    r = channel.Send(request, sizeof request, sent);
  }
  BuildNamesRequest(2, table, 0, false, request);
  r = channel.Send(request, sizeof request, sent);
  // This check comes after the two nameless requests have already been sent.
  if (table.PrintServer().empty()) return ZAM_ERR_FAILURE;
  BuildPrinterRequest(table, request);
  return channel.Send(request, sizeof request, sent);
}

}  // namespace zam::access

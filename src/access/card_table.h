// The card's connection table as the library keeps it: built from the
// card's two connection replies (commands 1 and 19, 427 bytes each) and
// written back with two 388-byte requests (commands 2 and 20). Byte layouts
// in docs/card-channel.md. Pure functions over byte buffers, so that the
// parser can be fed anything; the channel side is in card_rcfg.cpp.
//
// Every name is a 48-byte field holding at most 47 bytes and a terminating
// zero: longer names are cut to fit, on reading and on writing.
#pragma once

#include <cstdint>
#include <string>

#include "access/card_channel.h"
#include "zam/result.h"

namespace zam::access {

inline constexpr int kConnectionReplyLength = 427;
inline constexpr int kTableRequestLength = 388;
inline constexpr int kNameField = 48;
inline constexpr int kTableEntries = 16;

struct CardConnectionEntry {
  uint8_t status = 1;             // connection status; 1: no connection
  uint8_t status2 = 0;            // the second status byte (NCP status)
  uint8_t name[kNameField] = {};  // zero-terminated; 0xFF first: name absent

  // Named: a name or an absent one (0xFF); an empty field is not.
  bool Named() const { return name[0] != 0; }
  // The name as text; "" for an absent or empty one.
  std::string Name() const;
  // Sets the name, cut to 47 bytes and zero-terminated.
  void SetName(const std::string& text);
};

struct CardConnectionTable {
  uint8_t header3 = 0;
  uint8_t header55 = 0;
  uint8_t field21[21] = {};
  uint8_t operatingMode = 0;  // 0 queue server, 1 remote printer
  // Remote-printer settings (operating mode 1 only).
  uint8_t printerStatus = 0;
  char printServer[kNameField] = {};
  uint8_t printerNumber = 0;
  uint16_t maxQueues = 32;  // 64 once the second reply came
  uint16_t entryCount = 8;  // 16 once the second reply came
  CardConnectionEntry entries[kTableEntries];

  std::string PrintServer() const;
  void SetPrintServer(const std::string& text);  // cut to 47 bytes
};

// Takes the first reply (command 1: header fields and entries 0 to 7) or
// the second (command 19: entries 8 to 15, and the larger counts) into
// table. false, with table unchanged, when the reply is shorter than
// kConnectionReplyLength or does not start with its command. Entries are
// kept as the card has them except: no name gives status 1, a named entry
// with status 1 gets status 0.
bool ParseConnectionReply(const uint8_t* reply, int length, bool second,
                          CardConnectionTable& table);

// The 388-byte file-server request: command (2 or 20), kind 0, and the names
// of entries first..first+7 (none when withNames is false).
void BuildNamesRequest(uint8_t command, const CardConnectionTable& table, int first, bool withNames,
                       uint8_t (&out)[kTableRequestLength]);
// The 388-byte remote-printer request (command 2, kind 1): the print-server
// name and the printer number.
void BuildPrinterRequest(const CardConnectionTable& table, uint8_t (&out)[kTableRequestLength]);

// Over an open channel: reads the table (command 1, then 19; a card that does
// not answer 19 leaves eight entries). ZAM_ERR_STATUS for a short or missing
// first reply; the exchange's error otherwise.
ZAMResult ReadConnectionTable(CardChannel& channel, CardConnectionTable& table);
// Writes the table back: in operating mode 1 the remote-printer settings
// (ZAM_ERR_FAILURE without a print-server name), else the names. The result
// of the last send.
ZAMResult WriteConnectionTable(CardChannel& channel, const CardConnectionTable& table);

}  // namespace zam::access

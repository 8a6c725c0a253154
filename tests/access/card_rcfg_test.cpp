// GetRcfg and SetRcfg against the simulated card: every key read from a card
// state set up for it, every key written and checked in the card's state and
// in the requests it received, and replies cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/card_functions.h"
#include "access/card_support.h"

using namespace cardtest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;

// Sets an entry's name, status and status2 together; status2 defaults to 0.
void Named(CardState& s, int index, const char* name, uint8_t status, uint8_t status2 = 0) {
  s.SetEntryName(index, name);
  s.entries[index].status = status;
  s.entries[index].status2 = status2;
}

// The card of the read tests.
void ReadCard(CardState& s) {
  // A SAP interval of 0x0102 reads as "258", and in CARD_CONFIG, low byte first, as "0201".
  s.name = "ZC-LOBBY";
  s.sapInterval = 0x0102;
  s.modelCode = 3624;
  Named(s, 0, "FS-ALPHA", 0, 7);
  Named(s, 3, "FS-DELTA", 1);  // named with status 1: read as 0
  Named(s, 9, "FS-NINE", 2);
  s.entries[5].name[0] = 0xFF;  // a name the card marks absent
  s.entries[5].status = 3;
  s.entries[6].status = 4;  // no name: read as status 1
}

// key is the GetRcfg key, expected is its result, and texts are the value texts expected on
// success.
struct GetCase {
  const char* key;
  ZAMResult expected;
  Strings texts;
};

TEST(GetRcfg, EveryKeyInQueueServerMode) {
  SimulatedCard card;
  card.Change(ReadCard);
  // Keys are matched exactly: the lower-case "card_name", the write-only CARD_RESTART_INIT and the
  // empty key are all not found. In QSERVER_QUEUE_CONFIG, entry 3 (status 1 but named) appears
  // with status 0, and entry 5 appears with an empty name. Entry 6 and the unnamed status-1
  // entries are left out, which gives 4 rows of 4.
  const GetCase cases[] = {
      {"CARD_NAME", ZAM_OK, {"ZC-LOBBY"}},
      {"ENABLED_FRAME_TYPES", ZAM_OK, {"15"}},
      {"SAP_BROADCAST_INTERVAL", ZAM_OK, {"258"}},
      {"QS_POLL_INTERVAL", ZAM_OK, {"5"}},
      {"PJL_SETTINGS", ZAM_OK, {"1"}},
      // Bytes 6, 7, 8, the interval's bytes 11 and 10, 12, 13.
      {"CARD_CONFIG", ZAM_OK, {"21", "0F", "05", "0201", "01", "42"}},
      {"CARD_ENABLED_PROTOCOL_STACKS", ZAM_OK, {"IPX_TCP"}},
      {"CARD_AVAILABLE_PROTOCOL_STACKS", ZAM_OK, {"IPX_TCP"}},
      {"MAX_FS", ZAM_OK, {"16"}},
      {"MAX_QUEUES", ZAM_OK, {"64"}},
      {"OPERATING_MODE", ZAM_OK, {"0"}},
      {"R_PRINTER_STATUS", ZAM_OK, {""}},
      {"R_PRINTER_PSERVER", ZAM_OK, {""}},
      {"R_PRINTER_PRINTER_NUMBER", ZAM_OK, {""}},
      {"QSERVER_QUEUE_CONFIG",
       ZAM_OK,
       {"4", "4", "0", "0", "7", "FS-ALPHA", "3", "0", "0", "FS-DELTA", "5", "3", "0", "", "9",
        "2", "0", "FS-NINE"}},
      {"NUM_FILE_SERVER_INFO", ZAM_OK, {"16"}},
      {"DEVICE_MODEL", ZAM_OK, {"Veltra Photo 7468"}},
      {"card_name", ZAM_ERR_NOT_FOUND, {}},
      {"CARD_RESTART_INIT", ZAM_ERR_NOT_FOUND, {}},
      {"", ZAM_ERR_NOT_FOUND, {}},
  };
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.key);
    CZAMValueList results;
    // The results list starts with "old" so each check also shows that a successful get replaces
    // the list's contents rather than appending to them.
    results.AddValue(CZAMValue("old", ZAM_TYPE_STRING));
    EXPECT_EQ(c.expected, Call("GetRcfg", card.Instance(), results, {c.key}));
    if (c.expected == ZAM_OK) {
      EXPECT_EQ(c.texts, Texts(results));
    }
  }
  // The remote-printer values are none values in this mode.
  CZAMValueList results;
  ASSERT_EQ(ZAM_OK, Call("GetRcfg", card.Instance(), results, {"R_PRINTER_STATUS"}));
  // The single value is of type none, which Texts renders as "".
  EXPECT_EQ(std::vector<ZAMValueType>{ZAM_TYPE_NONE}, Types(results));
}

TEST(GetRcfg, TheFileServerTableHasSixteenRowsOfThree) {
  SimulatedCard card;
  card.Change([](CardState& s) {
    ReadCard(s);
    // 48 bytes and no terminator in the card's field: read as 47.
    s.SetEntryName(12, std::string(48, 'w'));
    s.entries[12].status = 0;
  });
  CZAMValueList results;
  ASSERT_EQ(ZAM_OK, Call("GetRcfg", card.Instance(), results, {"FILE_SERVER_INFO"}));
  const Strings texts = Texts(results);
  // 2 header values plus 16 rows of 3 cells, for 50 texts.
  ASSERT_EQ(2u + 16 * 3, texts.size());
  EXPECT_EQ("16", texts[0]);
  EXPECT_EQ("3", texts[1]);
  // Row r takes texts 2 + 3r through 4 + 3r: status, status2, name.
  const auto row = [&](int r) {
    return Strings(texts.begin() + 2 + r * 3, texts.begin() + 5 + r * 3);
  };
  EXPECT_EQ((Strings{"0", "7", "FS-ALPHA"}), row(0));
  // Unnamed entries read as status 1 with an empty name, as rows 1 and 6 show.
  EXPECT_EQ((Strings{"1", "0", ""}), row(1));
  EXPECT_EQ((Strings{"0", "0", "FS-DELTA"}), row(3));
  EXPECT_EQ((Strings{"3", "0", ""}), row(5));
  EXPECT_EQ((Strings{"1", "0", ""}), row(6));
  EXPECT_EQ((Strings{"2", "0", "FS-NINE"}), row(9));
  EXPECT_EQ((Strings{"0", "0", std::string(47, 'w')}), row(12));
}

TEST(GetRcfg, RemotePrinterMode) {
  SimulatedCard card;
  card.Change([](CardState& s) {
    ReadCard(s);
    s.operatingMode = 1;
    s.printerStatus = 6;
    s.printServer = "PS-ONE";
    s.printerNumber = 3;
  });
  // In remote-printer mode the queue-server table keeps its width of 4 but has no rows.
  const GetCase cases[] = {
      {"OPERATING_MODE", ZAM_OK, {"1"}},
      {"R_PRINTER_STATUS", ZAM_OK, {"6"}},
      {"R_PRINTER_PSERVER", ZAM_OK, {"PS-ONE"}},
      {"R_PRINTER_PRINTER_NUMBER", ZAM_OK, {"3"}},
      // No queue-server rows in this mode.
      {"QSERVER_QUEUE_CONFIG", ZAM_OK, {"0", "4"}},
  };
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.key);
    CZAMValueList results;
    EXPECT_EQ(c.expected, Call("GetRcfg", card.Instance(), results, {c.key}));
    EXPECT_EQ(c.texts, Texts(results));
  }
}

TEST(GetRcfg, DeviceModelCodes) {
  struct Case {
    uint16_t code;
    uint8_t byte1;
    uint8_t byte4;
    ZAMResult expected;
    const char* model;
  };
  const Case cases[] = {
      {3624, 0, 0, ZAM_OK, "Veltra Photo 7468"},
      {1, 0, 0, ZAM_OK, "Lumatek LP 107"},
      // Code 1 refined by byte 1 = 2 becomes 4 or 6, neither in the table.
      {1, 2, 0, ZAM_ERR_NOT_FOUND, ""},
      {1, 2, 1, ZAM_ERR_NOT_FOUND, ""},
      {0, 0, 0, ZAM_ERR_NOT_FOUND, ""},
      {65535, 0, 0, ZAM_ERR_NOT_FOUND, ""},
  };
  // One card serves every case; Change rewrites the three model fields before each read, so no
  // case inherits another's code.
  SimulatedCard card;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    card.Change([&](CardState& s) {
      s.modelCode = c.code;
      s.modelByte1 = c.byte1;
      s.modelByte4 = c.byte4;
    });
    CZAMValueList results;
    EXPECT_EQ(c.expected, Call("GetRcfg", card.Instance(), results, {"DEVICE_MODEL"}));
    if (c.expected == ZAM_OK) {
      EXPECT_EQ(Strings{c.model}, Texts(results));
    }
  }
}

TEST(GetRcfg, ArgumentsAndAddress) {
  SimulatedCard card;
  CZAMValueList results;
  // Both no argument at all and an empty argument list count as a missing argument.
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT, Call("GetRcfg", card.Instance(), results, {}));
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT,
            Call("GetRcfg", card.Instance(), results, {std::vector<CZAMValue>{}}));
  // A null instance is refused with a different code for get and for set, and the card is never
  // contacted.
  EXPECT_EQ(ZAM_ERR_NO_GET_INSTANCE, Call("GetRcfg", nullptr, results, {"CARD_NAME"}));
  EXPECT_EQ(ZAM_ERR_NO_SET_INSTANCE, Call("SetRcfg", nullptr, results, {"CARD_NAME"}));
  EXPECT_EQ(0, card.Accepted()) << "nothing reached the card";
  // A stack byte above 15 is refused.
  card.Change([](CardState& s) { s.stacks = 16; });
  // A stack byte of 16 is reported as a missing argument rather than as a value.
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT,
            Call("GetRcfg", card.Instance(), results, {"CARD_ENABLED_PROTOCOL_STACKS"}));
}

TEST(GetRcfg, ADeviceWithoutAnIpv4AddressIsRefusedAtOnce) {
  SimulatedCard card;
  // The address is reduced to IPX only with its IPv4 bytes cleared, and the handle is rebuilt on
  // it. The get then fails with ZAM_ERR_STATUS before any connection reaches the card.
  card.Device().address.kinds = UADDR_KIND_IPX;
  card.Device().address.ip[0] = card.Device().address.ip[3] = 0;
  card.Device().Rebuild(1);
  CZAMValueList results;
  EXPECT_EQ(ZAM_ERR_STATUS, Call("GetRcfg", card.Instance(), results, {"CARD_NAME"}));
  EXPECT_EQ(0, card.Accepted());
}

// Replies shorter than the bytes a key reads are errors; keys that read only
// the front of a reply still work.
TEST(GetRcfg, ShortReplies) {
  struct Case {
    const char* key;
    // The number of bytes the card drops from the end of each reply.
    int shortBy;
    ZAMResult expected;
    Strings texts;
  };
  // A failed NUM_FILE_SERVER_INFO still leaves "0" in the results, so the texts are checked on
  // errors too.
  const Case cases[] = {
      {"ENABLED_FRAME_TYPES", 6, ZAM_OK, {"15"}},          // 8 of 14 bytes: byte 7 is there
      {"ENABLED_FRAME_TYPES", 7, ZAM_ERR_STATUS, {}},      // 7 bytes
      {"QS_POLL_INTERVAL", 6, ZAM_ERR_STATUS, {}},
      {"SAP_BROADCAST_INTERVAL", 3, ZAM_ERR_STATUS, {}},
      {"PJL_SETTINGS", 1, ZAM_OK, {"1"}},
      {"CARD_CONFIG", 1, ZAM_ERR_STATUS, {}},
      {"DEVICE_MODEL", 10, ZAM_ERR_STATUS, {}},
      {"CARD_ENABLED_PROTOCOL_STACKS", 1, ZAM_ERR_STATUS, {}},
      // A 27-character name leaves its terminator at byte 28: 29 bytes hold it.
      {"CARD_NAME", 1, ZAM_OK, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0"}},
      {"CARD_NAME", 2, ZAM_ERR_STATUS, {}},
      {"OPERATING_MODE", 1, ZAM_ERR_STATUS, {}},
      {"NUM_FILE_SERVER_INFO", 1, ZAM_ERR_STATUS, {"0"}},
  };
  SimulatedCard card;
  card.Change([](CardState& s) { s.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0"; });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " short by " + std::to_string(c.shortBy));
    // Each case starts from fresh faults, so only shortBy differs between cases.
    CardFaults f;
    f.shortBy = c.shortBy;
    card.Faults(f);
    CZAMValueList results;
    EXPECT_EQ(c.expected, Call("GetRcfg", card.Instance(), results, {c.key}));
    EXPECT_EQ(c.texts, Texts(results));
  }
}

TEST(GetRcfg, FaultsOfTheChannel) {
  struct Case {
    const char* name;
    CardFaults faults;
    ZAMResult expected;
  };
  CardFaults silent;
  silent.silent = true;
  CardFaults strays;
  strays.strayReplies = -1;
  CardFaults closing;
  closing.closeOnRequest = true;
  CardFaults split;
  split.pieces = 7;
  CardFaults longer;
  longer.extraBytes = 200;
  // Replies that never arrive, or only stray ones, end in a time-out, while a connection the card
  // closes ends in ZAM_ERR_STATUS. A reply split into 7 pieces or followed by 200 extra bytes
  // still parses.
  const Case cases[] = {
      {"no answer", silent, ZAM_ERR_TIMEOUT},
      {"strays only", strays, ZAM_ERR_TIMEOUT},
      {"closed connection", closing, ZAM_ERR_STATUS},
      {"split replies", split, ZAM_OK},
      {"over-long replies", longer, ZAM_OK},
  };
  SimulatedCard card;
  card.Change(ReadCard);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The faults are replaced on the same card for each case; the card state from ReadCard stays.
    card.Faults(c.faults);
    CZAMValueList results;
    EXPECT_EQ(c.expected, Call("GetRcfg", card.Instance(), results, {"QSERVER_QUEUE_CONFIG"}));
    if (c.expected == ZAM_OK) {
      EXPECT_EQ("4", Texts(results).at(0));
    }
  }
}

// The channel waits the second time-out of the SNMP settings and tries as
// often as their second retry count says; the first ones are the SNMP
// requests'.
TEST(GetRcfg, TheChannelTakesTheSecondTimeoutAndRetryCount) {
  struct Case {
    int timeout2;
    int retries2;
  };
  const Case cases[] = {{120, 3}, {250, 1}};
  SimulatedCard card;
  CZAMDeviceInst* instance = card.Instance();
  CardFaults silent;
  silent.silent = true;
  card.Faults(silent);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeout2) + " ms x " + std::to_string(c.retries2));
    // Only the second time-out and the second retry count vary here; 200 and 5 are the SNMP values
    // and must not govern the channel.
    LibraryEnvironment::Library().SetSNMPInfo(200, c.timeout2, 5, c.retries2);
    card.ClearRequests();
    CZAMValueList results;
    const int64_t start = zam::card::CardClockMs();
    EXPECT_EQ(ZAM_ERR_TIMEOUT, Call("GetRcfg", instance, results, {"CARD_NAME"}));
    const int64_t took = zam::card::CardClockMs() - start;
    // With a silent card every try sends one request, so the request count equals the retry count.
    EXPECT_EQ(static_cast<size_t>(c.retries2), card.Requests().size());
    // The window allows 20 ms early and 600 ms late: for 120 ms × 3, a time between 340 and 960 ms
    // passes.
    EXPECT_GE(took, c.timeout2 * c.retries2 - 20);
    EXPECT_LE(took, c.timeout2 * c.retries2 + 600);
  }
}

// --- writes -------------------------------------------------------------------

struct SetCase {
  const char* key;
  std::vector<CZAMValue> values;
  ZAMResult expected;
  // The command strings the card received, in order; check, if set, inspects the card's state
  // afterwards.
  std::vector<std::string> commands;  // the card received
  std::function<void(const CardState&)> check;
};

CZAMValue S(const char* text) { return CZAMValue(text, ZAM_TYPE_STRING); }
// Builds a binary value from the given bytes, as CARD_CONFIG takes.
CZAMValue B(std::vector<uint8_t> bytes) {
  return CZAMValue(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(SetRcfg, EveryKey) {
  const std::string longName(60, 'q');
  // Names are upper-cased and cut to 31 characters. A frame-type, poll, PJL or SAP write reads the
  // configuration with 12 and writes it back with 13, so the other fields carry over. Non-numeric
  // SAP text writes 0. CARD_CONFIG takes six values, sends only 13, and stores the two interval
  // bytes 05 04 as 0x0405. An unknown stack name writes 15.
  const SetCase cases[] = {
      {"CARD_NAME", {S("front desk card, with a name far too long")}, ZAM_OK, {"0"},
       [](const CardState& s) { EXPECT_EQ("FRONT DESK CARD, WITH A NAME FA", s.name); }},
      {"CARD_RESTART_FACTORY_DEFAULTS", {}, ZAM_OK, {"0"},
       [](const CardState& s) {
         EXPECT_EQ(1, s.factoryResets);
         EXPECT_EQ("ZC-CARD", s.name);
       }},
      {"CARD_RESTART_CONNECTIONS", {}, ZAM_OK, {"11"},
       [](const CardState& s) { EXPECT_EQ(1, s.restarts); }},
      {"CARD_RESTART_INIT", {}, ZAM_OK, {"11"},
       [](const CardState& s) { EXPECT_EQ(1, s.reinits); }},
      {"ENABLED_FRAME_TYPES", {CZAMValue(3)}, ZAM_OK, {"12", "13"},
       [](const CardState& s) {
         EXPECT_EQ(3, s.frameTypes);
         EXPECT_EQ(0x21, s.config1) << "other fields carried over";
         EXPECT_EQ(258, s.sapInterval);
         EXPECT_EQ(0x42, s.config2);
       }},
      {"QS_POLL_INTERVAL", {S("9")}, ZAM_OK, {"12", "13"},
       [](const CardState& s) {
         EXPECT_EQ(9, s.pollInterval);
         EXPECT_EQ(0x0F, s.frameTypes);
       }},
      {"PJL_SETTINGS", {CZAMValue(0)}, ZAM_OK, {"12", "13"},
       [](const CardState& s) { EXPECT_EQ(0, s.pjl); }},
      {"SAP_BROADCAST_INTERVAL", {CZAMValue(0x0304)}, ZAM_OK, {"12", "13"},
       [](const CardState& s) {
         EXPECT_EQ(0x0304, s.sapInterval);
         EXPECT_EQ(1, s.pjl);
       }},
      {"SAP_BROADCAST_INTERVAL", {S("not a number")}, ZAM_OK, {"12", "13"},
       [](const CardState& s) { EXPECT_EQ(0, s.sapInterval); }},
      {"CARD_CONFIG", {B({1}), B({2}), B({3}), B({0x05, 0x04}), B({6}), B({7})}, ZAM_OK, {"13"},
       [](const CardState& s) {
         EXPECT_EQ(1, s.config1);
         EXPECT_EQ(2, s.frameTypes);
         EXPECT_EQ(3, s.pollInterval);
         EXPECT_EQ(0x0405, s.sapInterval);
         EXPECT_EQ(6, s.pjl);
         EXPECT_EQ(7, s.config2);
       }},
      {"CARD_CONFIG", {B({1}), B({2})}, ZAM_ERR_MISSING_ARGUMENT, {}, nullptr},
      {"CARD_ENABLED_PROTOCOL_STACKS", {S("tcp_atalk")}, ZAM_OK, {"15"},
       [](const CardState& s) { EXPECT_EQ(12, s.stacks); }},
      {"CARD_ENABLED_PROTOCOL_STACKS", {S("NONE")}, ZAM_OK, {"15"},
       [](const CardState& s) { EXPECT_EQ(0, s.stacks); }},
      {"CARD_ENABLED_PROTOCOL_STACKS", {S("carrier pigeon")}, ZAM_OK, {"15"},
       [](const CardState& s) { EXPECT_EQ(15, s.stacks); }},
      {"CARD_ENABLED_PROTOCOL_STACKS", {}, ZAM_ERR_UNDEFINED, {}, nullptr},
      {"FILE_SERVER_INFO", {S("FS-A"), S("FS-B"), S(longName.c_str())}, ZAM_OK,
       {"1", "19", "2/0", "20"},
       [&](const CardState& s) {
         EXPECT_EQ("FS-A", s.EntryName(0));
         EXPECT_EQ("FS-B", s.EntryName(1));
         EXPECT_EQ(std::string(47, 'q'), s.EntryName(2)) << "cut to fit";
         EXPECT_EQ("", s.EntryName(9)) << "the rest emptied";
         EXPECT_EQ(1, s.entries[9].status);
       }},
      {"OPERATING_MODE", {CZAMValue(0)}, ZAM_OK, {"1", "19", "2/0", "20"},
       [](const CardState& s) {
         EXPECT_EQ(0, s.operatingMode);
         EXPECT_EQ("FS-NINE", s.EntryName(9)) << "names written back as they were";
       }},
      {"R_PRINTER_PSERVER", {S("PS-TWO")}, ZAM_OK, {"1", "19", "20", "2/0", "2/1"},
       [](const CardState& s) {
         EXPECT_EQ(1, s.operatingMode);
         EXPECT_EQ("PS-TWO", s.printServer);
       }},
      {"R_PRINTER_PSERVER", {S("")}, ZAM_OK, {"1", "19", "2/0", "20"},
       [](const CardState& s) { EXPECT_EQ(0, s.operatingMode); }},
      {"R_PRINTER_PNUMBER", {S("4")}, ZAM_ERR_FAILURE, {"1", "19"}, nullptr},
      {"MAX_FS", {CZAMValue(1)}, ZAM_ERR_NOT_FOUND, {}, nullptr},
      {"card_name", {S("x")}, ZAM_ERR_NOT_FOUND, {}, nullptr},
  };
  // A new card per case keeps command lists and restart or reset counters from adding up across
  // cases.
  for (const SetCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " #" + std::to_string(c.values.size()));
    SimulatedCard card;
    card.Change(ReadCard);
    CZAMValueList results;
    for (const CZAMValue& v : c.values) results.AddValue(v);
    EXPECT_EQ(c.expected, Call("SetRcfg", card.Instance(), results, {c.key}));
    EXPECT_EQ(c.commands, card.Commands());
    if (c.check) c.check(card.State());
  }
}

TEST(SetRcfg, RemotePrinterSettings) {
  struct Case {
    const char* key;
    const char* value;
    ZAMResult expected;
    std::vector<std::string> commands;
    uint8_t number;
    const char* printServer;
  };
  // A remote-printer write sends 20, then 2/0 and 2/1. A refused or empty change stops after the
  // reads 1 and 19, and a long print-server name is cut to 47 bytes.
  const Case cases[] = {
      {"R_PRINTER_PNUMBER", "7", ZAM_OK, {"1", "19", "20", "2/0", "2/1"}, 7, "PS-ONE"},
      // 0 writes nothing.
      {"R_PRINTER_PNUMBER", "0", ZAM_OK, {"1", "19"}, 3, "PS-ONE"},
      // An empty name in remote-printer mode is refused.
      {"R_PRINTER_PSERVER", "", ZAM_ERR_FAILURE, {"1", "19"}, 3, "PS-ONE"},
      {"R_PRINTER_PSERVER", "PS-THREE-WITH-A-NAME-LONGER-THAN-FORTY-SEVEN-BYTES", ZAM_OK,
       {"1", "19", "20", "2/0", "2/1"}, 3, "PS-THREE-WITH-A-NAME-LONGER-THAN-FORTY-SEVEN-BY"},
      // Leaving remote-printer mode writes the names of the table.
      {"OPERATING_MODE", "0", ZAM_OK, {"1", "19", "2/0", "20"}, 3, "PS-ONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    SimulatedCard card;
    card.Change([](CardState& s) {
      s.operatingMode = 1;
      s.printServer = "PS-ONE";
      s.printerNumber = 3;
    });
    CZAMValueList results;
    results.AddValue(S(c.value));
    EXPECT_EQ(c.expected, Call("SetRcfg", card.Instance(), results, {c.key}));
    EXPECT_EQ(c.commands, card.Commands());
    const CardState s = card.State();
    EXPECT_EQ(c.number, s.printerNumber);
    EXPECT_EQ(c.printServer, s.printServer);
  }
}

TEST(SetRcfg, RequestBytes) {
  SimulatedCard card;
  card.Change([](CardState& s) {
    s.SetEntryName(0, "FIRST");
    s.SetEntryName(7, "EIGHTH");
    s.SetEntryName(8, "NINTH");
  });
  CZAMValueList results;
  results.AddValue(CZAMValue(0));
  ASSERT_EQ(ZAM_OK, Call("SetRcfg", card.Instance(), results, {"OPERATING_MODE"}));
  // The four requests follow the commands 1, 19, 2/0, 20, so index 2 is the first table write and
  // index 3 the second.
  const auto requests = card.Requests();
  ASSERT_EQ(4u, requests.size());
  const std::vector<uint8_t>& first = requests[2];
  // Bytes 0 and 1 are 2 and 0 and the first name starts at byte 2. The eighth name is at 51 + 6 ×
  // 48 = 339; the ninth goes to the second request at byte 2.
  ASSERT_EQ(388u, first.size());
  EXPECT_EQ(2, first[0]);
  EXPECT_EQ(0, first[1]);
  EXPECT_EQ("FIRST", std::string(reinterpret_cast<const char*>(&first[2])));
  EXPECT_EQ("EIGHTH", std::string(reinterpret_cast<const char*>(&first[51 + 6 * 48])));
  const std::vector<uint8_t>& second = requests[3];
  EXPECT_EQ(20, second[0]);
  EXPECT_EQ("NINTH", std::string(reinterpret_cast<const char*>(&second[2])));

  card.ClearRequests();
  results.RemoveAll();
  results.AddValue(S("abc"));
  ASSERT_EQ(ZAM_OK, Call("SetRcfg", card.Instance(), results, {"CARD_NAME"}));
  // The name request is 33 bytes: command byte 0, then the upper-cased name from byte 1,
  // zero-padded.
  std::vector<uint8_t> name(33, 0);
  name[1] = 'A';
  name[2] = 'B';
  name[3] = 'C';
  EXPECT_EQ(std::vector<std::vector<uint8_t>>{name}, card.Requests());
}

TEST(SetRcfg, AFailedConfigurationReadIsAMissingArgument) {
  SimulatedCard card;
  CardFaults f;
  f.shortBy = 1;
  // Cutting one byte from the reply makes the configuration read with 12 fail. No write with 13
  // follows, and the failure is reported as a missing argument.
  card.Faults(f);
  CZAMValueList results;
  results.AddValue(CZAMValue(1));
  EXPECT_EQ(ZAM_ERR_MISSING_ARGUMENT,
            Call("SetRcfg", card.Instance(), results, {"ENABLED_FRAME_TYPES"}));
  EXPECT_EQ((std::vector<std::string>{"12"}), card.Commands()) << "nothing written";
}

}  // namespace

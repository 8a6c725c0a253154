// The Kestrel NC card family read and written end to end: a device handle
// on the recording sim/kestrel_nc40.snmprec (served by the simulator) and the
// simulated card on the same loopback address, every object of the family
// through CZAMDevice::Get and the writable ones through CZAMDevice::Set.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access/card_functions.h"
#include "access/card_support.h"

using namespace cardtest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;

// Reads the whole recording into one string through the stream's buffer; if the file cannot be
// opened the result is empty.
std::string Recording() {
  std::ifstream in(zamtest::SourcePath("sim/kestrel_nc40.snmprec"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lab card state the model tests expect. Entry 2 carries status 2 and status2 0x1F, which
// NC_QUEUE_SERVERS shows as the row "2", "2", "31", "FS-SOUTH"; entry 0 is the row "0", "0", "0",
// "FS-NORTH".
void LabCard(CardState& s) {
  s.name = "NC40-LAB";
  s.modelCode = 3624;
  s.sapInterval = 90;
  s.SetEntryName(0, "FS-NORTH");
  s.entries[0].status = 0;
  s.SetEntryName(2, "FS-SOUTH");
  s.entries[2].status = 2;
  s.entries[2].status2 = 0x1F;
}

class KestrelCard : public ::testing::Test {
 protected:
  // The card is built from the recording and changed to the lab state before any test reads it.
  // The http port is saved before it is redirected so TearDown can put it back.
  void SetUp() override {
    card_ = std::make_unique<SimulatedCard>(Recording());
    card_->Change(LabCard);
    savedHttp_ = zam::card::CardServicePort("http");
    // The card's diagnostics port stands in for its web server.
    zam::card::CardSetServicePort("http", card_->Card().DiagPort(0));
  }
  void TearDown() override {
    // The saved port is restored before the card is destroyed, so no later test is sent to a port
    // that no longer serves.
    zam::card::CardSetServicePort("http", savedHttp_);
    card_.reset();
  }

  // Gets object on a fresh handle of the device; texts of its values.
  ZAMResult Get(const char* object, Strings& texts, const char* language = nullptr) {
    // Each call builds its own CZAMDevice on the card's address, so nothing cached by one call
    // reaches the next.
    CZAMDevice device(card_->Device().address, 1);
    CZAMBinding binding{CZAMObject(object)};
    const ZAMResult r = device.Get(binding, 0, language);
    // texts is overwritten from the binding whether or not the get succeeded.
    texts = Texts(binding.ValueList());
    return r;
  }
  ZAMResult Set(const char* object, const std::vector<CZAMValue>& values) {
    // Values are added to the one binding in the order given, which is the order a multi-value
    // object such as NC_FILE_SERVERS receives them.
    CZAMDevice device(card_->Device().address, 1);
    CZAMBinding binding{CZAMObject(object)};
    for (const CZAMValue& v : values) binding.AddValue(v);
    return device.Set(binding);
  }

  std::unique_ptr<SimulatedCard> card_;
  // The http port in effect before SetUp; it is only meaningful between SetUp and TearDown.
  int savedHttp_ = 0;
};

TEST_F(KestrelCard, IsIdentifiedIntoItsFamily) {
  Strings texts;
  ASSERT_EQ(ZAM_OK, Get("ZAM_DEVICEMODEL", texts));
  EXPECT_EQ(Strings{"Kestrel NC-40"}, texts);
  // The family file overrides what generic says of the vendor.
  ASSERT_EQ(ZAM_OK, Get("ZAM_VENDOR", texts));
  EXPECT_EQ(Strings{"Kestrel"}, texts);
}

TEST_F(KestrelCard, EveryObjectReads) {
  struct Case {
    const char* object;
    Strings texts;
  };
  // NC_CARD_CONFIG shows the SAP interval low byte first: 90 is 0x005A, so it appears as "5A00".
  // NC_QUEUE_SERVERS begins with the row count 2 and the row width 4.
  const Case cases[] = {
      {"ZAM_VENDOR", {"Kestrel"}},
      {"NC_CARD_NAME", {"NC40-LAB"}},
      {"NC_CARD_MODEL", {"Veltra Photo 7468"}},
      {"NC_FRAME_TYPES", {"15"}},
      {"NC_SAP_INTERVAL", {"90"}},
      {"NC_CARD_CONFIG", {"21", "0F", "05", "5A00", "01", "42"}},
      {"NC_CHANNEL_STACKS", {"IPX_TCP"}},
      {"NC_OPERATING_MODE", {"0"}},
      {"NC_QUEUE_SERVERS", {"2", "4", "0", "0", "0", "FS-NORTH", "2", "2", "31", "FS-SOUTH"}},
      {"NC_PROTOCOL_STACK", {"IPX_TCP"}},
      {"NC_MAILBOX_MODE", {"HCO_MODE_MAILBOX"}},
      {"NC_STAPLER_MODE", {"STAPLER_TWO_STAPLES"}},
      {"NC_STACKER_OFFSET", {"STACKER_OFFSET_ON"}},
      {"NC_STACKER_SWITCH", {"STACKER_OFFSET_OFF"}},
      {"NC_NDS_PRINT_SERVER", {"CN=NC40-PS.OU=Lab.O=Kestrel"}},
      {"NC_HAS_WEB_PAGES", {"ZAM_TRUE"}},
      {"NC_IPX_SERVERS",
       {"2", "6", "0", "$IPX_MODE_QUEUE_SERVER", "FS-NORTH", "$RCFG_CONN_STAT_000",
        "$NCP_CONNECTED", "$NDS_LOGGED_IN", "1", "$IPX_MODE_QUEUE_SERVER", "FS-SOUTH",
        "$RCFG_CONN_STAT_002", "$NCP_NO_QUEUE", "$NDS_NOT_USED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    Strings texts;
    EXPECT_EQ(ZAM_OK, Get(c.object, texts));
    EXPECT_EQ(c.texts, texts);
  }
  // The file-server table: 16 rows of three.
  Strings servers;
  ASSERT_EQ(ZAM_OK, Get("NC_FILE_SERVERS", servers));
  // The table is 2 header values (row count 16 and width 3) followed by 48 cells, so 50 texts in
  // all.
  ASSERT_EQ(2u + 48, servers.size());
  EXPECT_EQ((Strings{"16", "3", "0", "0", "FS-NORTH"}), Strings(servers.begin(), servers.begin() + 5));
}

TEST_F(KestrelCard, TheConnectionTableReadsInEnglish) {
  Strings texts;
  // With "en" the $-prefixed texts of NC_IPX_SERVERS come back as English words. Texts 3 to 7 are
  // the first row, "$IPX_MODE_QUEUE_SERVER" through "$NDS_LOGGED_IN" in the default language.
  ASSERT_EQ(ZAM_OK, Get("NC_IPX_SERVERS", texts, "en"));
  ASSERT_EQ(14u, texts.size());
  EXPECT_EQ((Strings{"Queue server", "FS-NORTH", "Attached", "Connected", "Logged in"}),
            Strings(texts.begin() + 3, texts.begin() + 8));
}

TEST_F(KestrelCard, WritesReachTheCard) {
  // The wait scale is 0 only around the writes and is set back to 100 before the state is checked.
  zam::access::SetCardWaitScale(0);
  EXPECT_EQ(ZAM_OK, Set("NC_CARD_NAME", {CZAMValue("nc40-annex", ZAM_TYPE_STRING)}));
  EXPECT_EQ(ZAM_OK, Set("NC_SAP_INTERVAL", {CZAMValue(120)}));
  EXPECT_EQ(ZAM_OK, Set("NC_CHANNEL_STACKS", {CZAMValue("tcp", ZAM_TYPE_STRING)}));
  EXPECT_EQ(ZAM_OK, Set("NC_FILE_SERVERS", {CZAMValue("FS-EAST", ZAM_TYPE_STRING),
                                            CZAMValue("FS-WEST", ZAM_TYPE_STRING)}));
  EXPECT_EQ(ZAM_OK, Set("NC_PROTOCOL_STACK", {CZAMValue("TCP", ZAM_TYPE_STRING)}));
  // Mailbox mode 1: the two bytes 01 01.
  EXPECT_EQ(ZAM_OK, Set("NC_MAILBOX_MODE", {CZAMValue("HCO_MODE_STACKER", ZAM_TYPE_STRING)}));
  zam::access::SetCardWaitScale(100);

  // The written name "nc40-annex" is stored upper-cased, and "tcp" is stored as stack value 4.
  // Writing two file-server names empties entry 2, which held FS-SOUTH.
  const CardState s = card_->State();
  EXPECT_EQ("NC40-ANNEX", s.name);
  EXPECT_EQ(120, s.sapInterval);
  EXPECT_EQ(4, s.stacks);
  EXPECT_EQ("FS-EAST", s.EntryName(0));
  EXPECT_EQ("FS-WEST", s.EntryName(1));
  EXPECT_EQ("", s.EntryName(2));
  Strings texts;
  ASSERT_EQ(ZAM_OK, Get("NC_CARD_NAME", texts));
  EXPECT_EQ(Strings{"NC40-ANNEX"}, texts);
  ASSERT_EQ(ZAM_OK, Get("NC_PROTOCOL_STACK", texts));
  EXPECT_EQ(Strings{"TCP"}, texts);
  // The mailbox write must show in the simulator's line for that object as the value 0101.
  EXPECT_NE(std::string::npos,
            card_->Device().Line("1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.7.3.1.2.0").find("value=0101"))
      << card_->Device().Line("1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.7.3.1.2.0");
}

TEST_F(KestrelCard, ASilentCardFailsItsObjectsInBoundedTime) {
  CardFaults silent;
  silent.silent = true;
  card_->Faults(silent);
  const int64_t start = zam::card::CardClockMs();
  Strings texts;
  EXPECT_EQ(ZAM_ERR_TIMEOUT, Get("NC_CARD_NAME", texts));
  // The bound is one channel time-out per retry plus 800 ms of slack.
  EXPECT_LE(zam::card::CardClockMs() - start, kChannelTimeoutMs * kChannelRetries + 800);
}

}  // namespace

// Device identity: name texts and ports, keys, look-ups in the database,
// Clone, and the validity rules of the handle.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "frame/globals.h"
#include "frame/platform/common/archive.h"
#include "frame/platform/os/dfile.h"
#include "support/paths.h"
#include "frame/hooks.h"
#include "zam/database.h"
#include "zam/device.h"

namespace {

// Builds an address record with the given hardware bytes. With the IP kind it also fills in a
// fixed IP address and gateway, so an IP record differs from a bare-node one; the look-up test
// relies on this difference.
UADDR MakeAddress(const uint8_t (&node)[6], uint32_t kinds = 0) {
  UADDR a;
  std::memset(&a, 0, sizeof(a));
  a.length = sizeof(UADDR);
  a.kinds = kinds;
  std::memcpy(a.node, node, 6);
  if (kinds & UADDR_KIND_IP) {
    const uint8_t ip[4] = {192, 168, 1, 20}, gw[4] = {192, 168, 1, 1};
    std::memcpy(a.ip, ip, 4);
    std::memcpy(a.gateway, gw, 4);
  }
  return a;
}

// Written as hex text, this is "02000000AB01", the name the tests below use.
constexpr uint8_t kNode[6] = {0x02, 0x00, 0x00, 0x00, 0xAB, 0x01};

// Reaches the protected parts the database and the file code use.
class ProbeDevice : public CZAMDevice {
 public:
  using CZAMDevice::CZAMDevice;
  // A lookup argument of 0 builds a free-standing device from exactly the text or record given.
  // The tests pass 1 to look the device up in the table, which fails for an address never added.
  ProbeDevice(int lookup, const char* hw, int port) : CZAMDevice(lookup, hw, port) {}
  ProbeDevice(int lookup, const UADDR& a, int port) : CZAMDevice(lookup, a, port) {}
  // Fails the test if GetKey does not return ZAM_OK, then returns the key text in "hex:port" form.
  CCString Key() const {
    CCString k;
    EXPECT_EQ(GetKey(k), ZAM_OK);
    return k;
  }
  ZAMResult MakeInstance() { return CreateDeviceInstance(); }
  // The archive's direction decides whether the device is written or read. Record returns 1 on
  // success and 0 for a record it rejects.
  int Record(DArchive& archive) { return Serialize(archive); }
};

class DeviceTest : public ::testing::Test {
 protected:
  // Every test starts with a fresh device table, and TearDown destroys it again.
  void SetUp() override { ASSERT_EQ(zam::hooks::CreateDeviceTable(), ZAM_OK); }
  void TearDown() override { zam::hooks::DestroyDeviceTable(); }
};

TEST_F(DeviceTest, NameTextsPickThePort) {
  CZAMDatabase db;
  // The same hardware address is added on three ports, so the port part of a name text has to
  // choose among them.
  for (int port : {1, 3, 12}) ASSERT_LE(db.AddDevice(MakeAddress(kNode), port), ZAM_OK) << port;
  struct Case {
    const char* name;
    int32_t state;
    int port;
  } cases[] = {
      {"02000000AB01,3", ZAM_OK, 3},
      {"02000000AB01,12", ZAM_OK, 12},
      {"02000000AB01", ZAM_OK, 1},
      {"02000000AB01,", ZAM_OK, 1},
      {"02000000AB01,0", ZAM_OK, 1},
      {"02000000ab01,3", ZAM_OK, 3},          // either letter case parses
      {"02000000AB01,3,9", ZAM_OK, 3},        // only the second piece counts
      {"02000000AB01,4", ZAM_ERR_NO_DEFINITION, -1},  // port not added
      {"02000000AB02", ZAM_ERR_NO_DEFINITION, -1},    // address not added
      {"02000000AB01:3", ZAM_ERR_FAILURE, -1},  // 14 characters before any comma
      {"02000000AB0", ZAM_ERR_FAILURE, -1},
      {"02000000AB0G", ZAM_ERR_FAILURE, -1},    // not hexadecimal
      {"", ZAM_ERR_FAILURE, -1},
      {",3", ZAM_ERR_FAILURE, -1},
      {nullptr, ZAM_ERR_FAILURE, -1},
  };
  // A name text is twelve hex digits, optionally followed by a comma and a port. Exactly twelve
  // hex characters must come before any comma. An empty port or 0 means port 1, and anything after
  // a second comma is ignored. Any text that fails these rules gives ZAM_ERR_FAILURE and port -1.
  for (const Case& c : cases) {
    CZAMDevice device(c.name);
    EXPECT_EQ(device.GetState(), c.state) << (c.name ? c.name : "(null)");
    EXPECT_EQ(device.GetPortNumber(), c.port) << (c.name ? c.name : "(null)");
  }
}

TEST_F(DeviceTest, PortZeroIsPortOneEverywhere) {
  CZAMDatabase db;
  ASSERT_EQ(db.AddDevice(MakeAddress(kNode), 0), ZAM_OK);
  // Port 0 was stored as port 1, so adding port 1 finds the existing device and the count stays at
  // one.
  EXPECT_EQ(db.AddDevice(MakeAddress(kNode), 1), ZAM_DEVICE_EXISTS);
  EXPECT_EQ(db.NumberOfDevices(), 1u);

  // A free-standing device given port 0 also takes port 1, in its port number and in its key.
  ProbeDevice free(0, "02000000AB01", 0);
  ASSERT_TRUE(free.IsValid());
  EXPECT_EQ(free.GetPortNumber(), 1);
  EXPECT_STREQ(free.Key().c_str(), "02000000AB01:1");
  EXPECT_EQ(CZAMDevice("02000000AB01", 0).GetPortNumber(), 1);
  EXPECT_EQ(CZAMDevice(MakeAddress(kNode), 0).GetPortNumber(), 1);
}

TEST_F(DeviceTest, KeyUsesUpperCaseHexWhateverTheInputCase) {
  // Both spellings of the address give the same upper-case key and the same MAC text, so keys
  // compare equal whatever case the caller used.
  ProbeDevice lower(0, "0a0b0c0d0e0f", 7);
  ProbeDevice upper(0, "0A0B0C0D0E0F", 7);
  EXPECT_STREQ(lower.Key().c_str(), "0A0B0C0D0E0F:7");
  EXPECT_STREQ(upper.Key().c_str(), "0A0B0C0D0E0F:7");
  CCString mac;
  ASSERT_EQ(lower.GetMACAddress(mac), ZAM_OK);
  EXPECT_STREQ(mac.c_str(), "0A0B0C0D0E0F");
}

TEST_F(DeviceTest, InvalidDeviceAnswersMinusOneAndFive) {
  CZAMDevice device;
  EXPECT_EQ(device.GetState(), ZAM_ERR_FAILURE);
  EXPECT_EQ(device.GetPortNumber(), -1);
  CCString mac("untouched");
  EXPECT_EQ(device.GetMACAddress(mac), ZAM_ERR_FAILURE);
  EXPECT_STREQ(mac.c_str(), "untouched");
  // A default device converts to an all-zero address record rather than to garbage.
  const UADDR* a = device;
  const UADDR zero{};
  EXPECT_EQ(std::memcmp(a, &zero, sizeof(UADDR)), 0);
}

TEST_F(DeviceTest, DefaultDeviceWhileShuttingDownIs61) {
  // The flag is read at construction, so both objects keep ZAM_ERR_SHUTTING_DOWN after it is
  // cleared. The database then counts no devices and refuses additions with ZAM_ERR_INVALID_STATE.
  zam::frame::g_shuttingDown.store(true);
  CZAMDevice device;
  CZAMDatabase db;
  zam::frame::g_shuttingDown.store(false);
  EXPECT_EQ(device.GetState(), ZAM_ERR_SHUTTING_DOWN);
  EXPECT_EQ(db.GetState(), ZAM_ERR_SHUTTING_DOWN);
  EXPECT_EQ(db.NumberOfDevices(), 0u);
  EXPECT_EQ(db.AddDevice(MakeAddress(kNode), 1), ZAM_ERR_INVALID_STATE);
}

TEST_F(DeviceTest, LookupTakesTheStoredAddressRecord) {
  CZAMDatabase db;
  UADDR stored = MakeAddress(kNode, UADDR_KIND_IP);
  // A reserved byte marks the stored record. The comparisons below therefore show that a look-up
  // returns the table's full record, not the record the caller supplied.
  stored.reserved[0] = 0x5A;
  ASSERT_EQ(db.AddDevice(stored, 2), ZAM_OK);

  // A record that carries only the hardware address finds the full one.
  CZAMDevice byRecord(MakeAddress(kNode), 2);
  ASSERT_TRUE(byRecord.IsValid());
  EXPECT_EQ(std::memcmp(static_cast<const UADDR*>(byRecord), &stored, sizeof(UADDR)), 0);

  CZAMDevice byText("02000000AB01", 2);
  ASSERT_TRUE(byText.IsValid());
  EXPECT_EQ(std::memcmp(static_cast<const UADDR*>(byText), &stored, sizeof(UADDR)), 0);

  // Without the look-up the record is taken exactly as given.
  UADDR given = MakeAddress(kNode);
  ProbeDevice freeStanding(0, given, 2);
  EXPECT_TRUE(freeStanding.IsValid());
  EXPECT_EQ(std::memcmp(static_cast<const UADDR*>(freeStanding), &given, sizeof(UADDR)), 0);

  // Port 9 was never added, so the look-up answers ZAM_ERR_NO_DEFINITION.
  CZAMDevice unknown(MakeAddress(kNode), 9);
  EXPECT_EQ(unknown.GetState(), ZAM_ERR_NO_DEFINITION);
}

TEST_F(DeviceTest, NoDatabaseMeansInvalidDevicesAndHandles) {
  // The table is destroyed inside the test and recreated at the end, so TearDown still has a table
  // to destroy. Creating it a second time reports ZAM_ERR_ALREADY_CREATED.
  zam::hooks::DestroyDeviceTable();
  CZAMDatabase db;
  EXPECT_EQ(db.GetState(), ZAM_ERR_NO_DATABASE);
  // A look-up in a missing table fails as any operation of an invalid handle.
  EXPECT_EQ(CZAMDevice("02000000AB01,1").GetState(), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(CZAMDevice("02000000AB01", 1).GetState(), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(CZAMDevice(MakeAddress(kNode), 1).GetState(), ZAM_ERR_INVALID_STATE);
  // Made while the library shuts down, a device is marked so.
  zam::frame::g_shuttingDown.store(true);
  CZAMDevice late("02000000AB01,1");
  zam::frame::g_shuttingDown.store(false);
  EXPECT_EQ(late.GetState(), ZAM_ERR_SHUTTING_DOWN);
  // Removal through a database made without a table fails in the same way as the device look-ups.
  EXPECT_EQ(db.RemoveDevice("02000000AB01", 1), ZAM_ERR_INVALID_STATE);
  ASSERT_EQ(zam::hooks::CreateDeviceTable(), ZAM_OK);
  EXPECT_EQ(zam::hooks::CreateDeviceTable(), ZAM_ERR_ALREADY_CREATED);
}

TEST_F(DeviceTest, CloneCopiesIdentityOrState) {
  CZAMDatabase db;
  ASSERT_EQ(db.AddDevice(MakeAddress(kNode, UADDR_KIND_IP), 4), ZAM_OK);
  CZAMDevice original("02000000AB01,4");
  ASSERT_TRUE(original.IsValid());

  CZAMDevice copy;
  // Clone of a valid device copies both the port and the full stored address record, including the
  // IP fields.
  EXPECT_EQ(copy.Clone(original), ZAM_OK);
  EXPECT_EQ(copy.GetPortNumber(), 4);
  EXPECT_EQ(std::memcmp(static_cast<const UADDR*>(copy), static_cast<const UADDR*>(original),
                        sizeof(UADDR)), 0);

  CZAMDevice assigned;
  assigned = original;
  EXPECT_TRUE(assigned.IsValid());
  CZAMDevice constructed(original);
  EXPECT_EQ(constructed.GetPortNumber(), 4);

  CZAMDevice bad("nonsense");
  // Cloning from an invalid device copies its failure: state ZAM_ERR_FAILURE and port -1.
  EXPECT_EQ(copy.Clone(bad), ZAM_ERR_FAILURE);
  EXPECT_EQ(copy.GetState(), ZAM_ERR_FAILURE);
  EXPECT_EQ(copy.GetPortNumber(), -1);
  EXPECT_EQ(copy.Clone(copy), ZAM_ERR_FAILURE);  // self-copy keeps the state
}

TEST_F(DeviceTest, InstanceIsMadeOnlyForAValidDevice) {
  ProbeDevice device(0, "02000000AB01", 1);
  EXPECT_EQ(device.MakeInstance(), ZAM_OK);
  EXPECT_EQ(device.MakeInstance(), ZAM_OK);  // made once, kept
  // An invalid device gets no instance and answers with its own state, never
  // as if memory had run out.
  ProbeDevice invalid(0, "not hex text", 1);
  // Text that is not hex gives an invalid device, and MakeInstance returns that device's state.
  EXPECT_EQ(invalid.MakeInstance(), ZAM_ERR_FAILURE);
  ProbeDevice unset;
  EXPECT_EQ(unset.MakeInstance(), ZAM_ERR_FAILURE);
  // With the look-up on, an address missing from the table answers ZAM_ERR_NO_DEFINITION.
  ProbeDevice unknown(1, "02000000AB09", 1);
  EXPECT_EQ(unknown.MakeInstance(), ZAM_ERR_NO_DEFINITION);
  zam::frame::g_shuttingDown.store(true);
  ProbeDevice late;
  zam::frame::g_shuttingDown.store(false);
  EXPECT_EQ(late.MakeInstance(), ZAM_ERR_SHUTTING_DOWN);
}

// Stores a record through a fresh archive; loads it back into a new device.
class DeviceRecordTest : public DeviceTest {
 protected:
  // Every record file lives in the scratch directory "device-record", so the tests reuse or
  // overwrite only their own files.
  std::string Path(const char* name) { return zamtest::ScratchDir("device-record") + "/" + name; }
  // Returns false if the file cannot be opened. The archive is declared after the file, so it is
  // destroyed first, while the file is still open.
  bool Store(const std::string& path, ProbeDevice& device) {
    DFile file;
    if (!file.Open(path.c_str(), "wb")) return false;
    DArchive archive(&file, DArchive::store);
    return device.Record(archive) == 1;
  }
  // Returns -1 if the file cannot be opened, otherwise whatever Record returns for the archive.
  int Load(const std::string& path, ProbeDevice& device) {
    DFile file;
    if (!file.Open(path.c_str(), "rb")) return -1;
    DArchive archive(&file, DArchive::load);
    return device.Record(archive);
  }
};

TEST_F(DeviceRecordTest, StoreAndLoadReproduceTheRecordAndPort) {
  // Both the IP and the IPX kinds, an IPX network number and two reserved bytes are set, so every
  // part of the record must survive the store and the load.
  UADDR a = MakeAddress(kNode, UADDR_KIND_IP | UADDR_KIND_IPX);
  const uint8_t net[4] = {0x00, 0xC0, 0xFF, 0xEE};
  std::memcpy(a.ipxNet, net, 4);
  a.reserved[0] = 0x11;
  a.reserved[1] = 0x22;
  ProbeDevice stored(0, a, 515);
  std::string path = Path("dev.rec");
  ASSERT_TRUE(Store(path, stored));

  ProbeDevice loaded;
  ASSERT_EQ(loaded.GetState(), ZAM_ERR_FAILURE);
  ASSERT_EQ(Load(path, loaded), 1);
  EXPECT_TRUE(loaded.IsValid());
  EXPECT_EQ(loaded.GetPortNumber(), 515);
  EXPECT_EQ(std::memcmp(static_cast<const UADDR*>(loaded), &a, sizeof(UADDR)), 0);
}

// A record is loaded as stored: a port of 0 stays 0 (it is not a port given
// by a caller, which would become 1), and stores again as 0.
TEST_F(DeviceRecordTest, LoadedPortIsTheStoredOne) {
  for (int port : {0, 1, 7, 65535, -3}) {
    SCOPED_TRACE(port);
    std::string path = Path("port.rec");
    {
      DFile file;
      ASSERT_TRUE(file.Open(path.c_str(), "wb"));
      DArchive archive(&file, DArchive::store);
      // The record is written by hand: a length of 28, the raw address record, then the port. The
      // odd-length test shows this layout takes 4 + 28 + 4 bytes.
      long length = 28;
      archive.Serialize(length);
      UADDR a = MakeAddress(kNode);
      archive.Write(&a, sizeof(a));
      archive.Serialize(port);
    }
    ProbeDevice loaded;
    ASSERT_EQ(Load(path, loaded), 1);
    EXPECT_TRUE(loaded.IsValid());
    EXPECT_EQ(loaded.GetPortNumber(), port);
    std::string again = Path("port-again.rec");
    ASSERT_TRUE(Store(again, loaded));
    ProbeDevice reloaded;
    ASSERT_EQ(Load(again, reloaded), 1);
    EXPECT_EQ(reloaded.GetPortNumber(), port);
  }
}

TEST_F(DeviceRecordTest, OddLengthFieldIsWrittenAs28) {
  UADDR a = MakeAddress(kNode);
  a.length = 4000;  // taken as given, but never more than 28 bytes go out
  ProbeDevice stored(0, a, 1);
  std::string path = Path("odd.rec");
  ASSERT_TRUE(Store(path, stored));
  // 36 bytes in all: 4 for the length field, 28 for the record and 4 for the port.
  EXPECT_EQ(std::filesystem::file_size(path), 4u + 28u + 4u);
  ProbeDevice loaded;
  ASSERT_EQ(Load(path, loaded), 1);
  // The loaded record's length field reads 28, although the stored device held 4000.
  EXPECT_EQ(static_cast<const UADDR*>(loaded)->length, 28u);
}

TEST_F(DeviceRecordTest, BadRecordsLeaveTheDeviceInvalid) {
  std::string path = Path("bad.rec");
  {  // a length field other than 28
    DFile file;
    ASSERT_TRUE(file.Open(path.c_str(), "wb"));
    DArchive archive(&file, DArchive::store);
    // Every other byte of the record is valid; a length field of 27 alone makes Record return 0
    // and leaves the device invalid.
    long length = 27;
    archive.Serialize(length);
    UADDR a = MakeAddress(kNode);
    archive.Write(&a, sizeof(a));
    int port = 1;
    archive.Serialize(port);
  }
  ProbeDevice loaded;
  EXPECT_EQ(Load(path, loaded), 0);
  EXPECT_FALSE(loaded.IsValid());

  // Every truncated prefix of a good record fails.
  ProbeDevice good(0, MakeAddress(kNode), 2);
  std::string goodPath = Path("good.rec");
  ASSERT_TRUE(Store(goodPath, good));
  const auto size = std::filesystem::file_size(goodPath);
  // Every size from 0 bytes up to one byte short of the full record is tried. Load must return 0
  // and leave the device invalid for each size.
  for (uintmax_t cut = 0; cut < size; ++cut) {
    std::filesystem::copy_file(goodPath, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(path, cut);
    ProbeDevice partial;
    EXPECT_EQ(Load(path, partial), 0) << cut;
    EXPECT_FALSE(partial.IsValid()) << cut;
  }
}

}  // namespace

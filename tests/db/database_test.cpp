// The in-memory database: device operations, stored bindings with their time
// stamps, the well-known address bindings, and every operation's codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/binding_store.h"
#include "frame/globals.h"
#include "frame/hooks.h"
#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/object.h"
#include "zam/value.h"

namespace {

// These six bytes, written as hex, are the key "02000000AB01" that every test below names its
// devices by, joined to a port as in "02000000AB01,1".
constexpr uint8_t kNode[6] = {0x02, 0x00, 0x00, 0x00, 0xAB, 0x01};

UADDR Address(uint32_t kinds, uint8_t lastIpOctet = 20) {
  UADDR a;
  // Zeroing first leaves every field not set below at zero, so two calls with equal arguments give
  // byte-equal addresses.
  std::memset(&a, 0, sizeof(a));
  a.length = sizeof(UADDR);
  a.kinds = kinds;
  std::memcpy(a.node, kNode, 6);
  // The IPX network bytes come back as the text "00C0FFEE", alone and as the prefix of
  // "00C0FFEE.02000000AB01".
  const uint8_t ip[4] = {192, 168, 1, lastIpOctet}, gw[4] = {192, 168, 1, 1},
                net[4] = {0x00, 0xC0, 0xFF, 0xEE};
  std::memcpy(a.ip, ip, 4);
  std::memcpy(a.gateway, gw, 4);
  std::memcpy(a.ipxNet, net, 4);
  return a;
}

// Reaches the protected store with a time stamp.
class TestDatabase : public CZAMDatabase {
 public:
  using CZAMDatabase::AddBindingToDevice;
};

// Values keep the order given; an empty list gives a binding with no values, which
// StoringReplacesTheWholeEntry stores to empty an entry.
CZAMBinding Binding(const char* name, std::initializer_list<CZAMValue> values) {
  CZAMBinding b{CZAMObject(name)};
  for (const CZAMValue& v : values) b.AddValue(v);
  return b;
}

CZAMValue Str(const char* s) { return CZAMValue(s, ZAM_TYPE_STRING); }

// Values of a binding as texts joined by "|".
std::string Texts(const CZAMBinding& b) {
  // No values and one value with empty text both give "", so a test that needs to tell them apart
  // must also check the result code.
  std::string out;
  CZAMValueListIterator it(b);
  CZAMValue v;
  while (it.nextValueElement(v)) {
    CCString t;
    v.GetString(t);
    // The separator goes only between values, so "1|a|b" stands for three values and "c" for one.
    if (!out.empty()) out += "|";
    out += t.str();
  }
  return out;
}

// SetUp creates the object tables, then the device table, and only then the database.
// InvalidHandleRefusesEverything shows that a database made without the device table has state
// ZAM_ERR_NO_DATABASE.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK);
    ASSERT_EQ(zam::hooks::CreateDeviceTable(), ZAM_OK);
    handle_ = std::make_unique<TestDatabase>();
  }
  void TearDown() override {
    // The database is dropped before the tables, the reverse of SetUp.
    handle_.reset();
    zam::hooks::DestroyDeviceTable();
    zam::hooks::DestroyObjectTables();
  }

  // Reads one stored binding with timeout -1: result and values.
  std::pair<ZAMResult, std::string> Read(const CZAMDevice& device, const char* name,
                                         long timeout = -1) {
    // A new binding each time, so the texts hold only what this read filled in. The default
    // timeout -1 accepts an entry of any age (see FreshnessIsDecidedWhenReading).
    CZAMBinding b{CZAMObject(name)};
    ZAMResult r = db().GetBindingFromDevice(b, device, timeout);
    return {r, Texts(b)};
  }

  std::unique_ptr<TestDatabase> handle_;  // made once the table exists
  TestDatabase& db() { return *handle_; }
};

// A second AddDevice with the same hardware address and port answers ZAM_DEVICE_EXISTS, yet it
// does update the device. The new address is taken, stored bindings stay, and the count stays at
// one.
TEST_F(DatabaseTest, AddingADeviceAgainUpdatesItAndKeepsItsBindings) {
  ASSERT_EQ(db().AddDevice(Address(UADDR_KIND_IP, 20), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  ASSERT_TRUE(device.IsValid());
  CZAMBinding status = Binding("Status", {Str("ready")});
  ASSERT_EQ(db().AddBindingToDevice(status, device), ZAM_OK);

  EXPECT_EQ(db().AddDevice(Address(UADDR_KIND_IP, 99), 1), ZAM_DEVICE_EXISTS);
  EXPECT_EQ(db().NumberOfDevices(), 1u);
  CZAMDevice again("02000000AB01,1");
  // The 99 read back through the handle shows the re-add replaced the stored address, not only the
  // IP binding.
  EXPECT_EQ(static_cast<const UADDR*>(again)->ip[3], 99);
  EXPECT_EQ(Read(again, "Status"), std::make_pair(ZAM_OK, std::string("ready")));
  EXPECT_EQ(Read(again, "ZAM_IPADDRESS").second, "192.168.1.99");

  // Same hardware address, another port: another device.
  EXPECT_EQ(db().AddDevice(Address(0), 2), ZAM_OK);
  EXPECT_EQ(db().NumberOfDevices(), 2u);
  EXPECT_EQ(Read(CZAMDevice("02000000AB01,2"), "Status").first, ZAM_ERR_NOT_FOUND);
}

TEST_F(DatabaseTest, AddressBindingsFollowTheAddressKinds) {
  ASSERT_EQ(db().AddDevice(Address(UADDR_KIND_IP | UADDR_KIND_IPX), 3), ZAM_OK);
  CZAMDevice device("02000000AB01,3");
  struct Expect {
    const char* name;
    const char* text;
  } all[] = {
      {"ZAM_MACADDRESS", "02000000AB01"},
      {"ZAM_PORTNUMBER", "3"},
      {"ZAM_IPADDRESS", "192.168.1.20"},
      {"ZAM_GATEWAYIPADDRESS", "192.168.1.1"},
      {"ZAM_IPX_NETADDRESS", "00C0FFEE"},
      {"ZAM_IPXADDRESS", "00C0FFEE.02000000AB01"},
  };
  for (const Expect& e : all) {
    EXPECT_EQ(Read(device, e.name), std::make_pair(ZAM_OK, std::string(e.text))) << e.name;
  }
  CZAMBinding port{CZAMObject("ZAM_PORTNUMBER")};
  ASSERT_EQ(db().GetBindingFromDevice(port, device, -1), ZAM_OK);
  CZAMValue first;
  ASSERT_EQ(port.GetFirstValue(first), ZAM_OK);
  // The port is stored as an integer value, even though its text above reads "3".
  EXPECT_EQ(first.GetValueType(), ZAM_TYPE_INTEGER);

  // Re-added without network addresses: only the hardware address and port
  // stay; the IP and IPX bindings stored before are gone.
  EXPECT_EQ(db().AddDevice(Address(0), 3), ZAM_DEVICE_EXISTS);
  for (const Expect& e : all) {
    bool kept = std::string(e.name) == "ZAM_MACADDRESS" || std::string(e.name) == "ZAM_PORTNUMBER";
    EXPECT_EQ(Read(device, e.name).first, kept ? ZAM_OK : ZAM_ERR_NOT_FOUND) << e.name;
  }
}

TEST_F(DatabaseTest, AddressBindingsObeyTheirCachePolicy) {
  // Objects whose policy is "no_cache" or "zam_file" are never stored.
  CZAMObject noCache("ZAM_IPADDRESS", ZAM_TIMEOUT_NO_CACHE);
  CZAMObject zamFile("ZAM_GATEWAYIPADDRESS", ZAM_TIMEOUT_ZAM_FILE);
  // The two policy objects exist before AddDevice, which is when address bindings are written.
  // ZAM_MACADDRESS has no such object here and is still stored.
  ASSERT_EQ(db().AddDevice(Address(UADDR_KIND_IP), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  EXPECT_EQ(Read(device, "ZAM_IPADDRESS").first, ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(Read(device, "ZAM_GATEWAYIPADDRESS").first, ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(Read(device, "ZAM_MACADDRESS").first, ZAM_OK);
}

// Each operation has its own code for a device that is not in the table. Binding operations give
// ZAM_ERR_NOT_FOUND, RemoveDevice gives ZAM_ERR_OPERATION_FAILED, GetDevice gives
// ZAM_ERR_NO_DEFINITION, and text that forms no key gives ZAM_ERR_FAILURE.
TEST_F(DatabaseTest, UnknownDeviceCodes) {
  ASSERT_EQ(db().AddDevice(Address(0), 1), ZAM_OK);
  CZAMDevice known("02000000AB01,1");
  CZAMDevice unknown;
  // The clone keeps a handle to the device after RemoveDevice takes it out of the table.
  ASSERT_EQ(unknown.Clone(known), ZAM_OK);
  ASSERT_EQ(db().RemoveDevice(known), ZAM_OK);

  CZAMBinding b = Binding("Status", {Str("x")});
  EXPECT_EQ(db().AddBindingToDevice(b, unknown), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(db().GetBindingFromDevice(b, unknown, -1), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(b.GetError(), 0u);  // the device was not found: the binding is untouched
  EXPECT_EQ(db().RemoveBindingFromDevice(b, unknown), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(db().RemoveAllBindingsFromDevice(unknown), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(db().ShrinkDeviceDatabase(unknown), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(db().RemoveDevice(unknown), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(db().RemoveDevice("02000000AB01", 1), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(db().RemoveDevice("bad", 1), ZAM_ERR_FAILURE);  // no key can be formed
  CZAMDevice out;
  EXPECT_EQ(db().GetDevice(out, "02000000AB01", 1), ZAM_ERR_NO_DEFINITION);
  EXPECT_EQ(db().GetDevice(out, "02000000AB01,1"), ZAM_ERR_NO_DEFINITION);
  EXPECT_EQ(db().GetDevice(out, Address(0), 1), ZAM_ERR_NO_DEFINITION);
  // After the failed lookups, out is still not a valid device.
  EXPECT_EQ(db().GetDevice(out, "nonsense"), ZAM_ERR_FAILURE);
  EXPECT_FALSE(out.IsValid());
}

// Each store replaces the values entirely: three values, then one, then none. Storing none still
// leaves an entry, since the read gives ZAM_OK with no values rather than ZAM_ERR_NOT_FOUND.
TEST_F(DatabaseTest, StoringReplacesTheWholeEntry) {
  ASSERT_EQ(db().AddDevice(Address(0), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  CZAMBinding first = Binding("Trays", {CZAMValue(1L), Str("a"), Str("b")});
  ASSERT_EQ(db().AddBindingToDevice(first, device), ZAM_OK);
  EXPECT_EQ(Read(device, "Trays"), std::make_pair(ZAM_OK, std::string("1|a|b")));
  CZAMBinding second = Binding("Trays", {Str("c")});
  ASSERT_EQ(db().AddBindingToDevice(second, device), ZAM_OK);
  EXPECT_EQ(Read(device, "Trays"), std::make_pair(ZAM_OK, std::string("c")));
  CZAMBinding empty = Binding("Trays", {});
  ASSERT_EQ(db().AddBindingToDevice(empty, device), ZAM_OK);
  EXPECT_EQ(Read(device, "Trays"), std::make_pair(ZAM_OK, std::string()));
}

// A caller that reads into the same binding again and again gets each stored
// entry exactly, whatever the binding held before: more or fewer values,
// longer or shorter texts, another type in the same place.
TEST_F(DatabaseTest, ReusedBindingTakesEachStoredEntryExactly) {
  ASSERT_EQ(db().AddDevice(Address(0), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  struct Case {
    std::vector<CZAMValue> stored;
    const char* texts;
    ZAMValueType firstType;
  };
  const std::vector<Case> cases = {
      {{Str("a long status text"), CZAMValue(2L)}, "a long status text|2", ZAM_TYPE_STRING},
      {{Str("short"), CZAMValue(3L)}, "short|3", ZAM_TYPE_STRING},
      {{CZAMValue("tok", ZAM_TYPE_TOKEN_STRING), Str("now a longer text than before")},
       "tok|now a longer text than before", ZAM_TYPE_TOKEN_STRING},
      {{CZAMValue(7L), Str("x")}, "7|x", ZAM_TYPE_INTEGER},
      {{Str("one")}, "one", ZAM_TYPE_STRING},
      {{Str("p"), Str("q"), Str("r")}, "p|q|r", ZAM_TYPE_STRING},
  };
  // Declared outside the loop, so each read lands in a binding still holding the previous case's
  // values. For example, "one" follows two values and must come back as a single value.
  CZAMBinding reused{CZAMObject("Status")};
  for (const Case& c : cases) {
    CZAMBinding stored{CZAMObject("Status")};
    for (const CZAMValue& v : c.stored) stored.AddValue(v);
    ASSERT_EQ(db().AddBindingToDevice(stored, device), ZAM_OK);
    ASSERT_EQ(db().GetBindingFromDevice(reused, device, -1), ZAM_OK) << c.texts;
    EXPECT_EQ(Texts(reused), c.texts);
    EXPECT_EQ(reused.GetError(), 0u);
    CZAMValue first;
    ASSERT_EQ(reused.GetFirstValue(first), ZAM_OK);
    EXPECT_EQ(first.GetValueType(), c.firstType) << c.texts;
  }
  // The values handed out are the binding's own: the store keeps its copy.
  CZAMValueListIterator it(reused);
  // Changing the binding's first value through the pointer leaves the stored "p|q|r" as it was.
  it.nextValueElementPtr()->SetString("changed by the caller", ZAM_TYPE_STRING);
  EXPECT_EQ(Read(device, "Status"), std::make_pair(ZAM_OK, std::string("p|q|r")));

  // A Get from the database alone that finds nothing leaves no values behind.
  CZAMBinding gone{CZAMObject("Status")};
  ASSERT_EQ(db().RemoveBindingFromDevice(gone, device), ZAM_OK);
  // With ZAM_TIMEOUT_DB_ONLY, Get looks only in the database. After the removal it finds nothing,
  // clears the old values and sets the binding's error to the result.
  EXPECT_EQ(device.Get(reused, ZAM_TIMEOUT_DB_ONLY, nullptr), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(Texts(reused), "");
  EXPECT_EQ(reused.GetError(), static_cast<unsigned long>(ZAM_ERR_NOT_FOUND));
}

// During the shut-down wait, a handle and a binding made before it still read:
// the values copied out of the store into the binding are not new objects.
TEST_F(DatabaseTest, EarlierHandleReadsWhileShuttingDown) {
  ASSERT_EQ(db().AddDevice(Address(0), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  CZAMBinding stored =
      Binding("Trays", {CZAMValue(1L), Str("a"), Str("b"), CZAMValue(2L), Str("c")});
  ASSERT_EQ(db().AddBindingToDevice(stored, device), ZAM_OK);
  CZAMBinding read{CZAMObject("Trays")};
  // The flag is global, so it is set only around this one read and cleared before any check can
  // stop the test.
  zam::frame::g_shuttingDown = true;
  const ZAMResult result = db().GetBindingFromDevice(read, device, -1);
  zam::frame::g_shuttingDown = false;
  EXPECT_EQ(result, ZAM_OK);
  EXPECT_EQ(Texts(read), "1|a|b|2|c");
}

TEST_F(DatabaseTest, BindingsWithAnErrorOrWithoutObjectAreNotStored) {
  ASSERT_EQ(db().AddDevice(Address(0), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  CZAMBinding failed = Binding("Status", {Str("x")});
  // A binding carrying an error is refused with that same error, and nothing is stored under its
  // name.
  failed.SetError(ZAM_ERR_TIMEOUT);
  EXPECT_EQ(db().AddBindingToDevice(failed, device), ZAM_ERR_TIMEOUT);
  EXPECT_EQ(Read(device, "Status").first, ZAM_ERR_NOT_FOUND);

  CZAMBinding placeholder;  // no object: key 0xFFFFFFFF
  ASSERT_EQ(placeholder.GetKey(), ZAM_NO_OBJECT_ID);
  // The three operations differ on a binding with no object: storing and removing give
  // ZAM_ERR_OPERATION_FAILED, while reading gives ZAM_ERR_INVALID_STATE.
  EXPECT_EQ(db().AddBindingToDevice(placeholder, device), ZAM_ERR_OPERATION_FAILED);
  EXPECT_EQ(db().GetBindingFromDevice(placeholder, device, -1), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db().RemoveBindingFromDevice(placeholder, device), ZAM_ERR_OPERATION_FAILED);
  CZAMBinding absent{CZAMObject("NeverStored")};
  // Removing a name never stored gives the same code as removing the object-less binding.
  EXPECT_EQ(db().RemoveBindingFromDevice(absent, device), ZAM_ERR_OPERATION_FAILED);
}

// The stored time stamp is compared with the timeout at read time. From the table: -1, -2 and -3
// accept any age; a positive N accepts an entry younger than N seconds; 0 and other negatives such
// as -4 or -256 call even a fresh entry stale. "Now" is about 0 seconds old, so it passes 60,
// while "Old" is stamped at zero and fails it.
TEST_F(DatabaseTest, FreshnessIsDecidedWhenReading) {
  ASSERT_EQ(db().AddDevice(Address(0), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  CZAMBinding now = Binding("Now", {Str("n")});
  ASSERT_EQ(db().AddBindingToDevice(now, device), ZAM_OK);
  CZAMTime epoch;
  epoch.SetZero();
  CZAMBinding old = Binding("Old", {Str("o")});
  ASSERT_EQ(db().AddBindingToDevice(old, device, epoch), ZAM_OK);

  struct Case {
    const char* name;
    long timeout;
    ZAMResult result;
  } cases[] = {
      {"Now", -1, ZAM_OK},     {"Now", -2, ZAM_OK},        {"Now", -3, ZAM_OK},
      {"Now", 60, ZAM_OK},     {"Now", 0, ZAM_ERR_STALE},  {"Now", -4, ZAM_ERR_STALE},
      {"Now", -256, ZAM_ERR_STALE},
      {"Old", -1, ZAM_OK},     {"Old", -2, ZAM_OK},        {"Old", -3, ZAM_OK},
      {"Old", 60, ZAM_ERR_STALE}, {"Old", 0, ZAM_ERR_STALE},
  };
  for (const Case& c : cases) {
    CZAMBinding b{CZAMObject(c.name)};
    EXPECT_EQ(db().GetBindingFromDevice(b, device, c.timeout), c.result)
        << c.name << " " << c.timeout;
    // The binding's error always equals the returned code, ZAM_ERR_STALE included.
    EXPECT_EQ(b.GetError(), static_cast<unsigned long>(c.result));
    // A stale entry still hands back its values.
    CZAMValue v;
    b.SetError(0);
    EXPECT_EQ(b.GetFirstValue(v), ZAM_OK) << c.name << " " << c.timeout;
  }
}

// The store is used directly, to put in an object id that no object has.
TEST_F(DatabaseTest, StoredObjectIdThatIsUnknownFailsTheFill) {
  ASSERT_EQ(db().AddDevice(Address(0), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  CZAMObject ghost;
  // The object name is set together with an id that no object was given.
  ghost.Set("Ghost", 900000, ZAM_TIMEOUT_NO_POLICY);  // an id never given
  CZAMBinding b(ghost, Str("x"));
  CZAMBindingStore store;
  ASSERT_EQ(store.SetFromBinding(b), ZAM_OK);
  EXPECT_EQ(store.GetObjectId(), 900000);
  EXPECT_EQ(store.GetValueCount(), 1);
  CZAMBinding placeholder;  // filled by id, as the database's walks do
  // The placeholder is filled by id, and an id with no object behind it fails with
  // ZAM_ERR_NO_MEMORY.
  EXPECT_EQ(store.FillBinding(placeholder), ZAM_ERR_NO_MEMORY);

  CZAMBinding known = Binding("Known", {Str("k")});
  // The same store, refilled from a known object, fills the same placeholder and supplies the
  // object's name as well.
  ASSERT_EQ(store.SetFromBinding(known), ZAM_OK);
  EXPECT_EQ(store.FillBinding(placeholder), ZAM_OK);
  EXPECT_STREQ(placeholder.GetObjectName(), "Known");
  EXPECT_EQ(Texts(placeholder), "k");
}

TEST_F(DatabaseTest, RemovingBindingsKeepsTheDevice) {
  ASSERT_EQ(db().AddDevice(Address(UADDR_KIND_IP), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  CZAMBinding b = Binding("Status", {Str("x")});
  ASSERT_EQ(db().AddBindingToDevice(b, device), ZAM_OK);
  EXPECT_EQ(db().RemoveBindingFromDevice(b, device), ZAM_OK);
  EXPECT_EQ(Read(device, "Status").first, ZAM_ERR_NOT_FOUND);
  // A second removal of the same binding finds nothing and gives ZAM_ERR_OPERATION_FAILED.
  EXPECT_EQ(db().RemoveBindingFromDevice(b, device), ZAM_ERR_OPERATION_FAILED);

  // RemoveAllBindingsFromDevice also drops the address bindings such as ZAM_MACADDRESS. The device
  // itself stays, still counted and still found by GetDevice.
  EXPECT_EQ(db().RemoveAllBindingsFromDevice(device), ZAM_OK);
  EXPECT_EQ(Read(device, "ZAM_MACADDRESS").first, ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(db().NumberOfDevices(), 1u);
  CZAMDevice out;
  EXPECT_EQ(db().GetDevice(out, "02000000AB01", 1), ZAM_OK);
  EXPECT_TRUE(out.IsValid());
  EXPECT_EQ(db().ShrinkDeviceDatabase(device), ZAM_OK);

  EXPECT_EQ(db().AddDevice(Address(0), 2), ZAM_OK);
  // RemoveAll takes out every device, here both ports.
  EXPECT_EQ(db().RemoveAll(), ZAM_OK);
  EXPECT_EQ(db().NumberOfDevices(), 0u);
  EXPECT_EQ(db().GetDevice(out, "02000000AB01", 1), ZAM_ERR_NO_DEFINITION);
}

// Names are sorted before comparing, so no list order is relied on. A search on a device removed
// from the table gives an empty list with ZAM_OK.
TEST_F(DatabaseTest, BindingListFiltersByNameAndAge) {
  ASSERT_EQ(db().AddDevice(Address(UADDR_KIND_IP | UADDR_KIND_IPX), 1), ZAM_OK);
  CZAMDevice device("02000000AB01,1");
  CZAMTime epoch;
  epoch.SetZero();
  CZAMBinding old = Binding("ZAM_IPAOLD", {Str("o")});
  ASSERT_EQ(db().AddBindingToDevice(old, device, epoch), ZAM_OK);

  auto names = [&](CZAMSearchBinding& search, long timeout) {
    CZAMBindingList list;
    EXPECT_EQ(db().GetBindingListFromDevice(list, search, device, timeout), ZAM_OK);
    std::vector<std::string> out;
    for (int i = 0; i < list.Length(); ++i) {
      CZAMBinding b;
      list.GetBindingAt(i, b);
      out.push_back(b.GetObjectName());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  CZAMSearchBinding ip{CZAMObject("ZAM_IPA*")};
  // "ZAM_IPA*" matches by prefix: ZAM_IPADDRESS and ZAM_IPAOLD. A 60-second limit then drops the
  // zero-stamped ZAM_IPAOLD.
  EXPECT_EQ(names(ip, -1), (std::vector<std::string>{"ZAM_IPADDRESS", "ZAM_IPAOLD"}));
  EXPECT_EQ(names(ip, 60), (std::vector<std::string>{"ZAM_IPADDRESS"}));
  CZAMSearchBinding all;
  // 7 is the six address bindings that IP plus IPX gives, plus ZAM_IPAOLD.
  EXPECT_EQ(names(all, -1).size(), 7u);

  CZAMDevice gone;
  gone.Clone(device);
  ASSERT_EQ(db().RemoveDevice(device), ZAM_OK);
  EXPECT_TRUE(names(all, -1).empty());
}

TEST_F(DatabaseTest, InvalidHandleRefusesEverything) {
  // With the device table destroyed before construction, this database starts in
  // ZAM_ERR_NO_DATABASE. Every operation then answers ZAM_ERR_INVALID_STATE, and NumberOfDevices
  // answers 0.
  zam::hooks::DestroyDeviceTable();
  TestDatabase db;
  ASSERT_EQ(db.GetState(), ZAM_ERR_NO_DATABASE);
  CZAMDevice device;
  CZAMBinding b = Binding("Status", {Str("x")});
  CZAMBindingList list;
  CZAMSearchBinding search;
  EXPECT_EQ(db.AddDevice(Address(0), 1), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.RemoveDevice(device), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.RemoveDevice("02000000AB01", 1), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.RemoveAll(), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.GetDevice(device, "02000000AB01", 1), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.NumberOfDevices(), 0u);
  EXPECT_EQ(db.ShrinkDeviceDatabase(device), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.AddBindingToDevice(b, device), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.GetBindingFromDevice(b, device, -1), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.GetBindingListFromDevice(list, search, device, -1), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.RemoveBindingFromDevice(b, device), ZAM_ERR_INVALID_STATE);
  EXPECT_EQ(db.RemoveAllBindingsFromDevice(device), ZAM_ERR_INVALID_STATE);
  // The table is made again so that TearDown destroys it as it does after every other test.
  ASSERT_EQ(zam::hooks::CreateDeviceTable(), ZAM_OK);
}

TEST(TimeTest, FreshnessAndDifference) {
  CZAMTime now, then;
  // then is 30 seconds before now.
  then.Set(0, now.GetSeconds() - 30);
  EXPECT_EQ(now.Difference(then), 30);
  EXPECT_TRUE(then.IsFresh(31));
  // A stamp counts as fresh only while its age is below the limit. With age 30, a limit of 31
  // passes and 30 fails; -1 accepts any age and 0 accepts none.
  EXPECT_FALSE(then.IsFresh(30));  // 30 whole seconds have passed
  EXPECT_TRUE(then.IsFresh(-1));
  EXPECT_FALSE(then.IsFresh(0));

  CZAMTime flagged;
  flagged.Set(1, 5);
  // A stamp with flag 1 gives a difference of -1.
  EXPECT_EQ(flagged.Difference(now), -1);
  // SetZero keeps a flagged stamp's seconds, and a copy keeps the flag.
  flagged.SetZero();  // a flagged stamp keeps its seconds
  EXPECT_EQ(flagged.GetSeconds(), 5);
  CZAMTime copy(flagged);
  EXPECT_EQ(copy.GetFlag(), 1);

  // Stamps from a damaged file: the difference wraps instead of overflowing.
  CZAMTime low, high;
  low.Set(0, INT32_MIN);
  high.Set(0, INT32_MAX);
  // INT32_MAX minus INT32_MIN is 2^32 - 1, which wraps in 32 bits to -1.
  EXPECT_EQ(high.Difference(low), -1);
}

}  // namespace

// Search devices and the database iterators: which devices and bindings each
// walk yields, in which order, under which criteria; walks that go on while
// the table changes; and the walks of a library that shuts down.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/hooks.h"
#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/database.h"
#include "zam/database_iterators.h"
#include "zam/device.h"
#include "zam/object.h"
#include "zam/search_device.h"
#include "zam/value.h"

namespace {

// Builds an address record from twelve hex digits: byte i is parsed in base 16 from characters 2i
// and 2i+1. For example, "0080AA000003" gives node bytes 00 80 AA 00 00 03. The IP bytes 10 and 7
// are set whatever the kinds are, and length is the record's own size.
UADDR Address(const char* hex12, uint32_t kinds) {
  UADDR a;
  std::memset(&a, 0, sizeof(a));
  a.length = sizeof(UADDR);
  a.kinds = kinds;
  for (int i = 0; i < 6; ++i) {
    a.node[i] = static_cast<uint8_t>(std::stoi(std::string(hex12 + 2 * i, 2), nullptr, 16));
  }
  a.ip[0] = 10;
  a.ip[3] = 7;
  return a;
}

// Makes AddBindingToDevice public so the tests can store a binding with a time stamp they choose.
class TestDatabase : public CZAMDatabase {
 public:
  using CZAMDatabase::AddBindingToDevice;
};

// Reaches the binding iterator's walk with time stamps.
class TimedBindingIterator : public CZAMBindingDbIterator {
 public:
  using CZAMBindingDbIterator::CZAMBindingDbIterator;
  using CZAMBindingDbIterator::nextBindingElement;
};

// Builds the same "hex:port" text as the device keys, so the lists a walk collects can be compared
// with kAll.
std::string Key(const CZAMDevice& d) {
  CCString mac;
  d.GetMACAddress(mac);
  return mac.str() + ":" + std::to_string(d.GetPortNumber());
}

class IteratorsTest : public ::testing::Test {
 protected:
  // The object and device tables must exist before the database object is made; TearDown destroys
  // them in the reverse order.
  void SetUp() override {
    ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK);
    ASSERT_EQ(zam::hooks::CreateDeviceTable(), ZAM_OK);
    db_ = std::make_unique<TestDatabase>();
    // Added out of order; the walks give ascending keys.
    Add("0080AA000003", UADDR_KIND_IP, 1);
    // Same hardware address as the next device but on port 2 and without the IP kind. The
    // binding-criterion test expects only devices added with UADDR_KIND_IP to carry a
    // ZAM_IPADDRESS binding.
    Add("0080AA000001", 0, 2);
    Add("0080AA000001", UADDR_KIND_IP, 1);
    Add("00C0EE000009", UADDR_KIND_IP, 2);
    Add("0080AA000002", 0, 1);
    // One device without any stored binding.
    Add("0080AA0000FF", 0, 1);
    // The device stays in the table with no bindings: NumberOfDevices still counts it, yet no
    // device walk visits it.
    EXPECT_EQ(db_->RemoveAllBindingsFromDevice(CZAMDevice("0080AA0000FF", 1)), ZAM_OK);
  }
  void TearDown() override {
    // The shut-down flag is cleared first, so a test that set it and then failed cannot leave it
    // set for the next test.
    zam::frame::g_shuttingDown.store(false);
    db_.reset();
    zam::hooks::DestroyDeviceTable();
    zam::hooks::DestroyObjectTables();
  }
  void Add(const char* mac, uint32_t kinds, int port) {
    ASSERT_EQ(db_->AddDevice(Address(mac, kinds), port), ZAM_OK);
  }
  // Collects keys until nextDeviceElement returns zero; the same helper serves both the plain and
  // the sorted device iterator.
  template <class It>
  std::vector<std::string> Walk(It& it) {
    std::vector<std::string> keys;
    CZAMDevice d;
    while (it.nextDeviceElement(d)) keys.push_back(Key(d));
    return keys;
  }
  std::unique_ptr<TestDatabase> db_;
};

// The five devices that still hold bindings, in ascending key order; 0080AA0000FF is absent
// because its bindings were removed.
const std::vector<std::string> kAll = {"0080AA000001:1", "0080AA000001:2", "0080AA000002:1",
                                       "0080AA000003:1", "00C0EE000009:2"};

TEST_F(IteratorsTest, DeviceCriteriaPickTheirDevices) {
  struct Case {
    const char* pattern;
    int port;
    std::vector<std::string> want;
  } cases[] = {
      {nullptr, -1, kAll},
      {"", -1, kAll},
      {"", 2, {"0080AA000001:2", "00C0EE000009:2"}},
      {"0080aa*", -1, {"0080AA000001:1", "0080AA000001:2", "0080AA000002:1", "0080AA000003:1"}},
      {"0080AA*", 1, {"0080AA000001:1", "0080AA000002:1", "0080AA000003:1"}},
      {"0080AA00000?", 0, {"0080AA000001:1", "0080AA000002:1", "0080AA000003:1"}},  // 0 is 1
      {"*9", -1, {"00C0EE000009:2"}},
      {"0080AA0000FF", -1, {}},  // no stored binding: never visited
      {"NOPE", -1, {}},
  };
  // Each pattern and port pair is walked twice, plain and sorted, and both walks must give the
  // same ordered list. Patterns match without regard to letter case and take * and ?. A null or
  // empty pattern matches every device, port -1 means any port, and 0 behaves as 1.
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern ? c.pattern : "(null)") + " port " +
                 std::to_string(c.port));
    CZAMSearchDevice search(c.pattern, c.port);
    CZAMDeviceDbIterator it(*db_, search);
    EXPECT_EQ(Walk(it), c.want);
    CZAMDeviceDbSortedIterator sorted(*db_, search);
    EXPECT_EQ(Walk(sorted), c.want);
  }
  EXPECT_EQ(db_->NumberOfDevices(), 6u);  // the device without bindings counts
}

TEST_F(IteratorsTest, BindingCriterionPicksDevicesByTheirBindings) {
  // A binding criterion that has only an object name picks every device that holds that object,
  // whatever its value.
  CZAMSearchBinding withIp{CZAMObject("ZAM_IPADDRESS")};
  CZAMDeviceDbIterator it(*db_, withIp);
  EXPECT_EQ(Walk(it), (std::vector<std::string>{"0080AA000001:1", "0080AA000003:1",
                                                "00C0EE000009:2"}));

  // Both criteria at once; a value criterion on the port binding.
  CZAMBinding port2{CZAMObject("ZAM_PORTNUMBER"), CZAMValue(2)};
  CZAMSearchBinding onPort2(port2);
  CZAMSearchDevice aa("0080AA*", -1);
  // With both criteria, a device must match the address pattern and also hold ZAM_PORTNUMBER with
  // value 2. Only 0080AA000001:2 does both.
  CZAMDeviceDbIterator both(*db_, aa, onPort2);
  EXPECT_EQ(Walk(both), (std::vector<std::string>{"0080AA000001:2"}));

  CZAMSearchBinding nothing{CZAMObject("NoSuchObject")};
  CZAMDeviceDbSortedIterator none(*db_, nothing);
  EXPECT_TRUE(Walk(none).empty());
}

TEST_F(IteratorsTest, PointerWalkGivesTheStoredDevicesAndRestarts) {
  CZAMDeviceDbIterator it(*db_);
  std::vector<std::string> keys;
  while (const CZAMDevice* d = it.nextDeviceElementPtr()) keys.push_back(Key(*d));
  EXPECT_EQ(keys, kAll);
  EXPECT_EQ(it.nextDeviceElementPtr(), nullptr);
  it.restart();
  CZAMDevice first;
  ASSERT_EQ(it.nextDeviceElement(first), 1);
  EXPECT_EQ(Key(first), kAll[0]);
}

TEST_F(IteratorsTest, BindingWalkFiltersByAgeAndCriterion) {
  CZAMDevice device("0080AA000002", 1);
  CZAMTime old;
  // A time 60 seconds before now, stored as the time stamp of Iter.A; Iter.B gets the current
  // time.
  old.Set(0, old.GetSeconds() - 60);
  CZAMBinding a{CZAMObject("Iter.A"), CZAMValue(1)};
  CZAMBinding b{CZAMObject("Iter.B"), CZAMValue(2)};
  ASSERT_EQ(db_->AddBindingToDevice(a, device, old), ZAM_OK);
  ASSERT_EQ(db_->AddBindingToDevice(b, device), ZAM_OK);

  // Runs one binding walk with the given timeout and optional criterion, and gathers the object
  // names into a set, so order does not matter. Besides the two bindings added here, the device
  // also holds ZAM_MACADDRESS and ZAM_PORTNUMBER.
  auto names = [&](long timeout, CZAMSearchBinding* search) {
    std::set<std::string> out;
    std::unique_ptr<CZAMBindingDbIterator> it =
        search ? std::make_unique<CZAMBindingDbIterator>(*db_, device, *search, timeout)
               : std::make_unique<CZAMBindingDbIterator>(*db_, device, timeout);
    CZAMBinding got;
    while (it->nextBindingElement(got)) out.insert(got.GetObjectName());
    return out;
  };
  const std::set<std::string> all = {"Iter.A", "Iter.B", "ZAM_MACADDRESS", "ZAM_PORTNUMBER"};
  // Negative timeouts, -1 here and -3 next, yield every binding whatever its age; a timeout of 0
  // yields none.
  EXPECT_EQ(names(-1, nullptr), all);
  EXPECT_EQ(names(-3, nullptr), all);
  // Stored 60 seconds ago: too old for 60, young enough for 61.
  EXPECT_EQ(names(60, nullptr), (std::set<std::string>{"Iter.B", "ZAM_MACADDRESS",
                                                       "ZAM_PORTNUMBER"}));
  EXPECT_EQ(names(61, nullptr), all);
  EXPECT_TRUE(names(0, nullptr).empty());
  CZAMSearchBinding iter{CZAMObject("Iter.*")};
  // The criterion filters by name, and the timeout filters by age: with 60, only Iter.B is both
  // matching and young enough.
  EXPECT_EQ(names(-1, &iter), (std::set<std::string>{"Iter.A", "Iter.B"}));
  EXPECT_EQ(names(60, &iter), (std::set<std::string>{"Iter.B"}));

  // The time stamps come with the entries; ids ascend.
  TimedBindingIterator timed(*db_, device, -1);
  CZAMBinding got;
  CZAMTime when;
  uint32_t lastId = 0;
  int n = 0;
  // Each step gives the binding and its stored time. Keys must rise strictly above the previous
  // one, starting above 0, and Iter.A must report the back-dated second.
  while (timed.nextBindingElement(got, when)) {
    EXPECT_GT(got.GetKey(), lastId);
    lastId = got.GetKey();
    if (std::string(got.GetObjectName()) == "Iter.A") {
      EXPECT_EQ(when.GetSeconds(), old.GetSeconds());
    }
    ++n;
  }
  // Four bindings in all: Iter.A, Iter.B, and the two address bindings.
  EXPECT_EQ(n, 4);
}

TEST_F(IteratorsTest, WalksOfUnknownOrVanishingDevicesEnd) {
  CZAMBinding got;
  CZAMDevice unknown("0080AA0000EE", 1);  // not in the table: invalid handle
  CZAMBindingDbIterator none(*db_, unknown, -1);
  // The walk of a device that is not in the table returns 0 at its first step.
  EXPECT_EQ(none.nextBindingElement(got), 0);

  CZAMDevice device("0080AA000003", 1);
  CZAMBindingDbIterator it(*db_, device, -1);
  ASSERT_EQ(it.nextBindingElement(got), 1);
  // The device goes between two steps: the walk ends rather than reading a
  // table that is gone.
  ASSERT_EQ(db_->RemoveDevice(device), ZAM_OK);
  EXPECT_EQ(it.nextBindingElement(got), 0);
  CZAMTime t;
  // The pointer form of the walk also ends, with null, once the device is gone.
  EXPECT_EQ(it.nextBindingStoreElementPtr(t), nullptr);

  // A device walk goes on after the device it stood on was removed.
  CZAMDeviceDbIterator devices(*db_);
  CZAMDevice d;
  ASSERT_EQ(devices.nextDeviceElement(d), 1);
  EXPECT_EQ(Key(d), "0080AA000001:1");
  // The device the walk currently stands on is removed. The next step still succeeds and moves on
  // to the following key.
  ASSERT_EQ(db_->RemoveDevice(d), ZAM_OK);
  ASSERT_EQ(devices.nextDeviceElement(d), 1);
  EXPECT_EQ(Key(d), "0080AA000001:2");
}

TEST_F(IteratorsTest, IteratorsMadeWhileShuttingDownYieldNothing) {
  // The flag is read when an iterator is built: iterators made while it is set report
  // ZAM_ERR_SHUTTING_DOWN. Their walks yield nothing even after the flag is cleared.
  zam::frame::g_shuttingDown.store(true);
  CZAMDeviceDbIterator it(*db_);
  CZAMDeviceDbSortedIterator sorted(*db_);
  zam::frame::g_shuttingDown.store(false);
  EXPECT_EQ(it.GetState(), ZAM_ERR_SHUTTING_DOWN);
  CZAMDevice d;
  EXPECT_EQ(it.nextDeviceElement(d), 0);
  EXPECT_EQ(it.nextDeviceElementPtr(), nullptr);
  EXPECT_EQ(sorted.nextDeviceElement(d), 0);
}

TEST_F(IteratorsTest, SearchDeviceCopies) {
  // The pattern is upper-cased when stored and port 0 is stored as 1. The copy and the assignment
  // keep both values and report state 0.
  CZAMSearchDevice source("ab*", 0);
  EXPECT_EQ(source.GetPattern().str(), "AB*");
  EXPECT_EQ(source.GetPort(), 1);
  CZAMSearchDevice copy(source);
  EXPECT_EQ(copy.GetPattern().str(), "AB*");
  CZAMSearchDevice assigned;
  assigned = source;
  EXPECT_EQ(assigned.GetPort(), 1);
  EXPECT_EQ(assigned.GetState(), 0);
}

}  // namespace

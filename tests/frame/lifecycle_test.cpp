// The library handle: creation, attachment and teardown in every order, the
// results 11, 26, 61 and 62, the shut-down wait for live objects (with the
// sleep between counts replaced, so no test waits 32 s), the loader thread
// and the start-up wait, the data directory, the model root, "demo.zam" and
// ZAMFormatDeviceFile.
//
// The library's state is process-wide: every test ends with the library
// fully down, which the fixture checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "frame/globals.h"
#include "support/paths.h"
#include "zam/counter.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"
#include "zam/uaddr.h"

namespace fs = std::filesystem;
namespace frame = zam::frame;

namespace {

// A handle whose Destroy the test can call and whose result it can see. A
// later destructor call of the same handle then only clamps the reference
// count at 0.
class TestHandle : public CZAM {
 public:
  using CZAM::CZAM;
  using CZAM::Destroy;
};

struct Counted : CZAMCounter {};

// The library's "\\" form of a path of this machine.
std::string Backslashed(std::string path) {
  for (char& ch : path) {
    if (ch == '/') ch = '\\';
  }
  return path;
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Shut-down sleeps are counted and cost nothing; the test can act at a given
// sleep.
std::atomic<int> g_sleeps{0};
std::atomic<unsigned long> g_lastInterval{0};
std::function<void(int)> g_onSleep;
void CountingSleep(unsigned long ms) {
  g_lastInterval = ms;
  const int n = ++g_sleeps;
  if (g_onSleep) g_onSleep(n);
}

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(frame::Initialized());
    ASSERT_EQ(frame::LibraryRefCount(), 0);
    ASSERT_EQ(frame::InstanceCount(), 0u);
    models_ = zamtest::ScratchDir("lifecycle-models");
    data_ = zamtest::ScratchDir("lifecycle-data");
    WriteFile(fs::path(models_) / "generic" / "generic.zam", "[objects]\n");
    g_sleeps = 0;
    g_lastInterval = 0;
    g_onSleep = nullptr;
    frame::SetShutdownSleepForTests(&CountingSleep);
  }

  void TearDown() override {
    frame::SetShutdownSleepForTests(nullptr);
    frame::SetLoaderStepForTests(nullptr);
    frame::SetDemoFlags(0);
    g_onSleep = nullptr;
    EXPECT_FALSE(frame::Initialized());
    EXPECT_FALSE(frame::ShuttingDown());
    EXPECT_EQ(frame::LibraryRefCount(), 0);
    EXPECT_EQ(frame::LoadedSemaphore(), nullptr);
    EXPECT_EQ(frame::SaveSemaphore(), nullptr);
    EXPECT_TRUE(frame::ModelRoot().IsEmpty());
  }

  std::unique_ptr<TestHandle> Make(int load = 0, int wait = 0, const std::string& data = "") {
    return std::make_unique<TestHandle>(models_.c_str(), (data.empty() ? data_ : data).c_str(),
                                        nullptr, 0, load, wait);
  }

  std::string models_;
  std::string data_;
};

TEST_F(LifecycleTest, CreateBuildsTheGlobalStateAndDestroyRemovesIt) {
  {
    auto lib = Make();
    ASSERT_EQ(lib->State(), ZAM_OK);
    EXPECT_TRUE(frame::Initialized());
    EXPECT_EQ(frame::LibraryRefCount(), 1);
    EXPECT_EQ(frame::ModelRoot(), CCString(Backslashed(models_) + "\\"));
    EXPECT_EQ(frame::DataDirectory(), CCString(Backslashed(data_) + "\\"));
    ASSERT_NE(frame::SaveSemaphore(), nullptr);
    EXPECT_EQ(frame::SaveSemaphore()->Down(0), 1) << "the save semaphore starts at 1";
    EXPECT_EQ(frame::SaveSemaphore()->Down(0), 0);
    frame::SaveSemaphore()->Up();
    // Without a load the start-up load is over when Create returns.
    EXPECT_EQ(frame::WaitOnLoad(0), 1);
    EXPECT_EQ(frame::WaitOnLoad(0), 1) << "every waiter passes, any number of times";
    EXPECT_EQ(lib->PurgeCachedZAMFiles(), ZAM_OK);
  }
  EXPECT_EQ(g_sleeps, 0) << "no live object, no wait";
}

// Devices held only by the database are not live objects of the program: a
// program that added devices and let go of its handles ends at once.
TEST_F(LifecycleTest, DevicesHeldOnlyByTheDatabaseDoNotDelayDestroy) {
  {
    auto lib = Make();
    ASSERT_EQ(lib->State(), ZAM_OK);
    for (uint8_t host = 1; host <= 3; ++host) {
      UADDR address{};
      address.length = sizeof address;
      address.kinds = UADDR_KIND_IP;
      const uint8_t ip[4] = {127, 0, 0, host};
      std::memcpy(address.ip, ip, 4);
      address.node[0] = 0x02;
      address.node[5] = host;
      CZAMDatabase database;
      EXPECT_EQ(database.AddDevice(address, 1), ZAM_OK);
      CZAMDevice device(address, 1);
      EXPECT_TRUE(device.IsValid());
    }
    EXPECT_GT(frame::InstanceCount(), 0u) << "the database holds its devices";
  }
  EXPECT_EQ(g_sleeps, 0) << "nothing but the database held a device";
  EXPECT_EQ(frame::InstanceCount(), 0u);
}

TEST_F(LifecycleTest, ModelRootIsKeptWithBackslashesAndATrailingOne) {
  const std::string withSlash = models_ + "/";
  const struct {
    const char* argument;
    std::string expected;
  } cases[] = {
      {models_.c_str(), Backslashed(models_) + "\\"},
      {withSlash.c_str(), Backslashed(models_) + "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    TestHandle lib(c.argument, data_.c_str(), nullptr, 0, 0, 0);
    EXPECT_EQ(lib.State(), ZAM_OK);
    EXPECT_EQ(frame::ModelRoot(), CCString(c.expected));
  }
}

TEST_F(LifecycleTest, MissingGenericModelFileGives11AndStillCountsTheHandle) {
  const std::string empty = zamtest::ScratchDir("lifecycle-nomodels");
  {
    TestHandle lib(empty.c_str(), data_.c_str(), nullptr, 0, 1, 1);
    EXPECT_EQ(lib.State(), ZAM_ERR_MODEL_FILE);
    EXPECT_FALSE(frame::Initialized());
    EXPECT_EQ(frame::LibraryRefCount(), 1);
    EXPECT_EQ(frame::WaitOnLoad(0), 0) << "no load was started";

    // Nothing to attach to: the attached handle holds no reference and its
    // destruction must not release the failed handle's one.
    { CZAM attached; EXPECT_EQ(attached.State(), ZAM_ERR_NOT_CREATED); }
    EXPECT_EQ(frame::LibraryRefCount(), 1);
    EXPECT_FALSE(frame::ModelRoot().IsEmpty()) << "the failed handle's teardown has not run";
  }
  // An empty model root means "\\": no generic model there either.
  {
    TestHandle lib("", data_.c_str(), nullptr, 0, 0, 0);
    EXPECT_EQ(lib.State(), ZAM_ERR_MODEL_FILE);
    EXPECT_EQ(frame::ModelRoot(), CCString("\\"));
  }
}

TEST_F(LifecycleTest, AttachWithoutLibraryGives62AndChangesNothing) {
  {
    CZAM attached;
    EXPECT_EQ(attached.State(), ZAM_ERR_NOT_CREATED);
    EXPECT_EQ(frame::LibraryRefCount(), 0);
  }
  EXPECT_EQ(frame::LibraryRefCount(), 0);
  EXPECT_EQ(frame::LoadedSemaphore(), nullptr);
}

// Whichever handle goes last tears the library down, and only that one.
TEST_F(LifecycleTest, SecondHandleInEitherOrder) {
  const struct {
    const char* name;
    bool secondIsCreate;  // a second six-argument handle (26) or CZAM()
    bool firstGoesFirst;
    int load;
  } cases[] = {
      {"attach, creator first", false, true, 0},
      {"attach, attached first", false, false, 0},
      {"attach, creator first, loader", false, true, 1},
      {"create 26, creator first", true, true, 0},
      {"create 26, second first", true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = Make(c.load, 1);
    ASSERT_EQ(first->State(), ZAM_OK);
    std::unique_ptr<CZAM> second;
    if (c.secondIsCreate) {
      const std::string other = zamtest::ScratchDir("lifecycle-otherdata");
      second = std::make_unique<CZAM>(models_.c_str(), other.c_str(), nullptr, 0, 1, 1);
      EXPECT_EQ(second->State(), ZAM_ERR_ALREADY_CREATED);
      // The running library keeps its data directory.
      EXPECT_EQ(frame::DataDirectory(), CCString(Backslashed(data_) + "\\"));
    } else {
      second = std::make_unique<CZAM>();
      EXPECT_EQ(second->State(), ZAM_OK);
    }
    EXPECT_EQ(frame::LibraryRefCount(), 2);

    if (c.firstGoesFirst) {
      first.reset();
    } else {
      second.reset();
    }
    EXPECT_TRUE(frame::Initialized());
    EXPECT_EQ(frame::LibraryRefCount(), 1);
    EXPECT_NE(frame::LoadedSemaphore(), nullptr);
    first.reset();
    second.reset();
    EXPECT_FALSE(frame::Initialized());
    EXPECT_EQ(frame::LoadedSemaphore(), nullptr);
  }
}

TEST_F(LifecycleTest, DestroyWaitsForALiveObjectAndGivesUpAfter32Sleeps) {
  std::optional<Counted> held;
  held.emplace();
  {
    TestHandle lib(models_.c_str(), data_.c_str(), nullptr, 0, 1, 1);
    ASSERT_EQ(lib.State(), ZAM_OK);
    EXPECT_EQ(lib.Destroy(), ZAM_ERR_OPERATION_FAILED);
    EXPECT_EQ(g_sleeps, 32);
    EXPECT_EQ(g_lastInterval, 1000u);
    EXPECT_TRUE(frame::ShuttingDown());
    EXPECT_FALSE(frame::Initialized());
    EXPECT_NE(frame::LoadedSemaphore(), nullptr) << "nothing is torn down after the wait failed";

    // From now on the library refuses to start and to be attached to.
    {
      CZAM again(models_.c_str(), data_.c_str(), nullptr, 0, 0, 0);
      EXPECT_EQ(again.State(), ZAM_ERR_SHUTTING_DOWN);
      EXPECT_EQ(frame::LibraryRefCount(), 0);
      CZAM attached;
      EXPECT_EQ(attached.State(), ZAM_ERR_NOT_CREATED);
    }
    EXPECT_EQ(frame::LibraryRefCount(), 0);
    EXPECT_TRUE(frame::ShuttingDown());
  }
  EXPECT_EQ(frame::LibraryRefCount(), 0) << "a second Destroy of the handle only clamps the count";
  EXPECT_TRUE(frame::ShuttingDown());

  // Once the object is gone the teardown can be finished.
  held.reset();
  g_sleeps = 0;
  EXPECT_EQ(frame::TearDownGlobalState(), ZAM_OK);
  EXPECT_EQ(g_sleeps, 0);
}

TEST_F(LifecycleTest, CopyConstructedObjectKeepsDestroyWaitingUntilItGoes) {
  std::optional<Counted> original;
  original.emplace();
  std::optional<Counted> copy(*original);
  original.reset();
  g_onSleep = [&](int n) {
    if (n == 3) copy.reset();
  };
  {
    TestHandle lib(models_.c_str(), data_.c_str(), nullptr, 0, 0, 0);
    ASSERT_EQ(lib.State(), ZAM_OK);
    EXPECT_EQ(lib.Destroy(), ZAM_OK);
  }
  EXPECT_EQ(g_sleeps, 3);
}

// The loader is held in its last step by a gate the test opens.
CJThreadSem* g_gate = nullptr;
std::atomic<bool> g_loadDone{false};
void GatedLoaderStep() {
  g_gate->Down(-1);
  g_loadDone = true;
}

class LoaderTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    g_gate = &gate_;
    g_loadDone = false;
    frame::SetLoaderStepForTests(&GatedLoaderStep);
  }
  CJThreadSem gate_{0};
};

TEST_F(LoaderTest, WaitOnLoadWaitsForTheLoaderThread) {
  auto lib = Make(/*load=*/1, /*wait=*/0);
  ASSERT_EQ(lib->State(), ZAM_OK);
  EXPECT_EQ(frame::WaitOnLoad(20), 0) << "the loader has not finished";
  EXPECT_FALSE(g_loadDone);
  gate_.Up();
  EXPECT_EQ(frame::WaitOnLoad(-1), 1);
  EXPECT_TRUE(g_loadDone);
  EXPECT_EQ(frame::WaitOnLoad(0), 1);
  EXPECT_EQ(frame::WaitOnLoad(0xFFFFFFFFL), 1);
}

TEST_F(LoaderTest, ConstructorWithWaitReturnsOnlyAfterTheLoad) {
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate_.Up();
  });
  auto lib = Make(/*load=*/1, /*wait=*/1);
  EXPECT_TRUE(g_loadDone);
  EXPECT_EQ(lib->State(), ZAM_OK);
  opener.join();
}

TEST_F(LoaderTest, WithoutLoadNoLoaderRunsAndTheWaitIsOver) {
  auto lib = Make(/*load=*/0, /*wait=*/1);
  EXPECT_EQ(lib->State(), ZAM_OK);
  EXPECT_EQ(frame::WaitOnLoad(0), 1);
  EXPECT_FALSE(g_loadDone);
}

// The creator asked for the load; the attached handle that goes last did
// not. The loader must still be finished before anything is deleted.
TEST_F(LoaderTest, LastDestroyJoinsTheLoaderWhateverItsOwnFlag) {
  auto creator = Make(/*load=*/1, /*wait=*/0);
  ASSERT_EQ(creator->State(), ZAM_OK);
  auto attached = std::make_unique<CZAM>();
  creator.reset();
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate_.Up();
  });
  attached.reset();
  EXPECT_TRUE(g_loadDone) << "the teardown ran while the loader was still busy";
  opener.join();
}

TEST(WaitOnLoadWithoutLibrary, ReturnsZeroAtOnceForAnUnlimitedWait) {
  ASSERT_EQ(frame::LoadedSemaphore(), nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(frame::WaitOnLoad(0), 0);
  EXPECT_EQ(frame::WaitOnLoad(-1), 0);
  EXPECT_EQ(frame::WaitOnLoad(0xFFFFFFFFL), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(DataDirectory, IsNormalisedToBackslashesWithATrailingOne) {
  const struct {
    const char* argument;
    const char* expected;
  } cases[] = {
      {"c:/data", "c:\\data\\"},
      {"c:\\data\\", "c:\\data\\"},
      {"c:\\data", "c:\\data\\"},
      {"/var/lib/zam/", "\\var\\lib\\zam\\"},
      {"relative/dir", "relative\\dir\\"},
      {"", "\\"},
      {nullptr, "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument ? c.argument : "(null)");
    EXPECT_EQ(frame::NormalizeDataDirectory(c.argument), CCString(c.expected));
  }
}

TEST_F(LifecycleTest, DemoFlagsComeFromDemoZamInTheDataDirectory) {
  const struct {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"[demo]\ncreate=1\nSaveTextDB=5\n", 5},
      {"[demo]\nrun=1\n", 2},
      {"[DEMO]\r\nCREATE=2\r\nrun=0\r\n", 1},
      {"[demo]\ncreate=0\nrun=0\nSaveTextDB=0\n", 0},
      {"[other]\ncreate=1\n", 0},
      {"[demo]\ncreate=yes\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    frame::SetDemoFlags(0);
    const std::string data = zamtest::ScratchDir("lifecycle-demo");
    WriteFile(fs::path(data) / "demo.zam", c.text);
    auto lib = Make(0, 0, data);
    EXPECT_EQ(lib->State(), ZAM_OK);
    EXPECT_EQ(frame::DemoFlags(), c.expected);
  }
}

TEST_F(LifecycleTest, DemoFlagsStayWithoutTheFileAndAreOnlyAdded) {
  frame::SetDemoFlags(frame::kDemoRun);
  { auto lib = Make(); }  // no demo.zam
  EXPECT_EQ(frame::DemoFlags(), uint32_t{frame::kDemoRun});

  WriteFile(fs::path(data_) / "demo.zam", "[demo]\ncreate=1\nrun=0\n");
  { auto lib = Make(); }
  EXPECT_EQ(frame::DemoFlags(), uint32_t{frame::kDemoRun | frame::kDemoCreate});
}

TEST(ZAMFormatDeviceFile, TurnsModelNamesIntoDirectoryNames) {
  const std::string longName(300, 'a');
  const std::string longWithRun = std::string(258, 'b') + "--cc";
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  Alpha 12-X (PS) ", "alpha_12_x_ps"},
      {"A..B", "a_b"},
      {"LaserJet 4000", "laserjet_4000"},
      {"Model ( Inner Part ) trailing", "model_inner_part"},
      {"Model(Inner", "modelinner"},
      {"Model ( open to end  ", "model_open_to_end"},
      {"Odd) order (x", "odd)_order_"},
      {"a/b\\c.d,e-f", "a_b_c_d_e_f"},
      {"__a  - b__", "_a_b_"},
      {"\t x \t", "x"},
      {"", ""},
      {longName, std::string(259, 'a')},
      // Cut first, then runs shrink: the 259th character is the first "_".
      {longWithRun, std::string(258, 'b') + "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CCString text(c.input);
    ZAMFormatDeviceFile(text);
    EXPECT_EQ(text.str(), c.expected);
  }
}

TEST(SnmpSettings, DefaultsAndSetSNMPInfo) {
  const frame::SnmpSettings d = frame::GetSnmpSettings();
  EXPECT_EQ(d.timeout1, 100);
  EXPECT_EQ(d.timeout2, 1000);
  EXPECT_EQ(d.retries1, 2);
  EXPECT_EQ(d.retries2, 2);
  CZAM handle;  // not attached: the settings are process-wide all the same
  EXPECT_EQ(handle.SetSNMPInfo(300, 3000, 4, 5), ZAM_OK);
  const frame::SnmpSettings s = frame::GetSnmpSettings();
  EXPECT_EQ(s.timeout1, 300);
  EXPECT_EQ(s.timeout2, 3000);
  EXPECT_EQ(s.retries1, 4);
  EXPECT_EQ(s.retries2, 5);
  frame::SetSnmpSettings(d);
}

}  // namespace

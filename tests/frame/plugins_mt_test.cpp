// Stopping plug-ins while other threads call their functions: two threads
// evaluate calls of the "slow" plug-in (which stays inside its library for a
// while) and of the example plug-in, a third stops both. No call may run in
// a library that is being unloaded: every call answers either with the
// plug-in's value or with ZAM_ERR_NOT_FOUND, and after the stop only with
// ZAM_ERR_NOT_FOUND.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame/hooks.h"
#include "frame/plugins.h"
#include "support/paths.h"
#include "zam/expr.h"
#include "zam/value_list.h"

namespace fs = std::filesystem;
namespace frame = zam::frame;

namespace {

std::string Built(const std::string& group, const std::string& name) {
  return std::string(ZAM_BINARY_DIR) + "/plugins/" + group + "/" + name + "/" + name + ".so";
}

struct Tally {
  std::atomic<int> answered{0};       // the plug-in's value
  std::atomic<int> refused{0};        // ZAM_ERR_NOT_FOUND
  std::atomic<int> wrong{0};          // anything else
  std::atomic<int> answeredAfter{0};  // the plug-in's value after the stop returned
};

void Evaluate(const char* text, const char* expected, const std::atomic<bool>& stopped,
              const std::atomic<bool>& done, Tally& tally) {
  while (!done.load()) {
    const bool after = stopped.load();
    CZAMValueList result;
    const ZAMResult code = EvalExpression(CCString(text), result);
    CZAMValue first;
    CCString value;
    if (code == ZAM_OK && result.GetFirstValue(first) == ZAM_OK) first.GetString(value);
    if (code == ZAM_OK && value == expected) {
      ++tally.answered;
      if (after) ++tally.answeredAfter;
    } else if (code == ZAM_ERR_NOT_FOUND) {
      ++tally.refused;
    } else {
      ++tally.wrong;
    }
  }
}

TEST(PluginsConcurrencyTest, StopWhileTwoThreadsCallThePlugins) {
  ASSERT_EQ(ZAM_OK, zam::hooks::CreateAccessFunctionTable());
  zam::hooks::RegisterBuiltinAccessFunctions();
  const std::string root = zamtest::ScratchDir("plugins_mt");
  for (const auto& [group, name] : {std::pair{"tests", "slow"}, std::pair{"examples", "example"}}) {
    fs::create_directories(fs::path(root) / "lib" / name);
    fs::copy_file(Built(group, name), fs::path(root) / "lib" / name / (std::string(name) + ".so"));
  }
  ASSERT_EQ(ZAM_OK, frame::InitPlugins(root.c_str()));
  frame::AddPluginDirectory("lib");
  frame::DiscoverPlugins();
  ASSERT_EQ(0u, frame::StartPlugins());

  // Calls that go wrong instead of answering or being refused end the waits
  // below at this deadline, and the checks after them fail: no hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::atomic<bool> stopped{false}, done{false};
  Tally slowCalls, exampleCalls;
  std::thread first(Evaluate, "slow:wait(2)", "done", std::cref(stopped), std::cref(done),
                    std::ref(slowCalls));
  std::thread second(Evaluate, "example:greet(CombineStrings(x, slow:wait(1)))", "Hello, xdone",
                     std::cref(stopped), std::cref(done), std::ref(exampleCalls));
  long stopSlow = 99, stopExample = 99;
  std::thread stopper([&] {
    // Let both threads get well into the plug-ins first.
    while ((slowCalls.answered.load() < 20 || exampleCalls.answered.load() < 20) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    stopSlow = frame::StopPlugin("slow");
    stopExample = frame::StopPlugin("example");
    stopped.store(true);
  });
  stopper.join();
  // Both threads go on calling for a while after the stop.
  const int refusedAtStop = slowCalls.refused.load() + exampleCalls.refused.load();
  while (slowCalls.refused.load() + exampleCalls.refused.load() < refusedAtStop + 50 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  done.store(true);
  first.join();
  second.join();

  EXPECT_EQ(stopSlow, 0);
  EXPECT_EQ(stopExample, 0);
  for (const Tally* t : {&slowCalls, &exampleCalls}) {
    EXPECT_GE(t->answered.load(), 20);
    EXPECT_GT(t->refused.load(), 0);
    EXPECT_EQ(t->wrong.load(), 0);
    EXPECT_EQ(t->answeredAfter.load(), 0);
  }
  CCStringList loaded;
  frame::ListLoadedPlugins(loaded);
  EXPECT_EQ(loaded.Length(), 0);

  frame::CleanupPlugins();
  zam::hooks::DestroyAccessFunctionTable();
}

}  // namespace

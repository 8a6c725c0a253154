// Several threads, each with its own handle on one device, getting, setting
// and storing objects through the pipeline at the same time, while another
// thread localises and purges the localisation path cache. Every thread's
// answers must stay its own: no lost store, no torn value, no race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame/globals.h"
#include "model/localize.h"
#include "pipeline/pipeline_support.h"

using namespace pipelinetest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

TEST(PipelineConcurrency, HandlesOfOneDeviceOnSeveralThreads) {
  zam::frame::SetDemoFlags(0);
  {
    std::lock_guard<std::mutex> hold(Fake().lock);
    Fake().Reset();
    Fake().answers[kModelOid] = {"Test Pipeline"};
    Fake().answers[TestOid(4)] = {"shared"};
  }
  auto device = NewDevice();
  {
    CZAMDevice first;
    first.Clone(*device);
    CCString source;
    ASSERT_EQ(ZAM_OK, first.GetObjectSource(source, "TP_STATIC"));  // identifies once
  }

  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CZAMDevice handle;
      handle.Clone(*device);
      const std::string object = "TP_MT_" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        const std::string value = std::to_string(t) + ":" + std::to_string(i);
        CZAMBinding store = BindingOf(object.c_str(), value.c_str());
        if (handle.SetDb(store) != ZAM_OK) ++failures;
        CZAMBinding read = BindingOf(object.c_str());
        if (handle.Get(read, nullptr) != ZAM_OK || Texts(read) != std::vector<std::string>{value}) {
          ++failures;
        }
        CZAMBinding fresh = BindingOf("TP_NO_CACHE");
        if (handle.Get(fresh, 0L, nullptr) != ZAM_OK ||
            Texts(fresh) != std::vector<std::string>{"shared"}) {
          ++failures;
        }
        CZAMBinding localized = BindingOf("TP_ZAM_FILE");
        if (handle.Get(localized, "de") != ZAM_OK) ++failures;
        if (i % 50 == 0) {
          // A new handle identifies the device again (from the stored list).
          CZAMDevice again;
          again.Clone(*device);
          CCString source;
          if (again.GetObjectSource(source, "TP_STATIC") != ZAM_OK) ++failures;
        }
      }
    });
  }
  std::thread purger([&] {
    CCStringList files;
    files.AddTail("generic\\generic.zam");
    while (!stop.load()) {
      zam::model::LookupLocalizedText(files, LibraryEnvironment::ModelRoot().c_str(), "READY",
                                      "de");
      zam::model::PurgeLocalePathCache();
    }
  });
  for (std::thread& t : threads) t.join();
  stop = true;
  purger.join();
  EXPECT_EQ(0, failures.load());

  // Every thread's last value is the stored one.
  for (int t = 0; t < kThreads; ++t) {
    CZAMBinding read = BindingOf(("TP_MT_" + std::to_string(t)).c_str());
    ASSERT_EQ(ZAM_OK, device->GetDb(read, nullptr));
    EXPECT_EQ(std::vector<std::string>{std::to_string(t) + ":" + std::to_string(kRounds - 1)},
              Texts(read));
  }
}

}  // namespace

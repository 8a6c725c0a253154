// Readers of kept profile files while other threads keep and drop them: every
// read sees a whole file (never a half-dropped one) and nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/common/profile.h"
#include "frame/platform/common/stringlist.h"
#include "support/paths.h"

TEST(ProfileMT, ReadersWhileKeepingAndDropping) {
  const std::string dir = zamtest::ScratchDir("profile_mt");
  constexpr int kFiles = 4;
  std::vector<std::string> paths;
  for (int f = 0; f < kFiles; ++f) {
    std::string path = dir + "/f" + std::to_string(f) + ".zam";
    std::ofstream out(path, std::ios::binary);
    out << "[objects]\r\n";
    // Each value is f*1000+k, unique per file and key. For example, file 2, key 7 holds 2007, so a
    // read from the wrong file or from a half-dropped copy is counted as bad.
    for (int k = 0; k < 50; ++k) out << "key" << k << " = " << f * 1000 + k << "\r\n";
    paths.push_back(path);
  }

  std::atomic<int> bad{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      char buffer[32];
      CCStringList keys;
      for (int i = 0; i < 3000; ++i) {
        int f = (i + t) % kFiles;
        int k = i % 50;
        // "KEY" in upper case, with "Objects" and "objects" as section names, so every read also
        // goes through the case-blind matching.
        std::string key = "KEY" + std::to_string(k);
        if (xGetPrivateProfileInt("Objects", key.c_str(), -1, paths[f].c_str()) != f * 1000 + k)
          ++bad;
        int n = xGetPrivateProfileString("objects", key.c_str(), "", buffer, sizeof buffer,
                                         paths[f].c_str());
        // The return is the length of the decimal text, e.g. 2007 gives 4, which always fits the
        // 32-byte buffer.
        if (n != static_cast<int>(std::to_string(f * 1000 + k).size())) ++bad;
        if (i % 100 == 0 &&
            xGetPrivateProfileStringList("objects", nullptr, "", keys, paths[f].c_str()) != 50)
          ++bad;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      int i = t;
      while (!stop.load()) {
        const std::string& p = paths[i++ % kFiles];
        // (i/kFiles)%2 switches between 0 (keep) and 1 (drop) after each pass over all four files.
        // Both modes return 1 for an existing file.
        if (_IniDiskAccess(p.c_str(), (i / kFiles) % 2) != 1) ++bad;
      }
    });
  }
  // Readers are joined before stop is set, so the keepers run for the whole reading phase.
  for (int t = 0; t < 4; ++t) threads[t].join();
  stop = true;
  for (size_t t = 4; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(bad.load(), 0);
  // Drops every kept copy, so later tests read these files from disk.
  for (const auto& p : paths) _IniDiskAccess(p.c_str(), 1);
}

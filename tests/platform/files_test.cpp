// File search, module loading and the platform start-up hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/hooks.h"
#include "frame/platform/os/findfile.h"
#include "frame/platform/os/module.h"
#include "support/paths.h"

namespace {
// Collects every match through the first/next/close calls and appends "/" to directories, so the
// expected lists can tell them apart from plain files.
std::vector<std::string> Search(const std::string& pattern) {
  std::vector<std::string> names;
  XFINDHANDLE h = xFindFirstFile(pattern.c_str());
  // A null handle from xFindFirstFile means no match, and there is then nothing to close.
  if (!h) return names;
  // A do-while is used because the handle from xFindFirstFile already sits on the first match, so
  // that match must be read before xFindNextFile is called.
  do names.push_back(std::string(xFindGetFileStr(h)) + (xFindIsDirectory(h) ? "/" : ""));
  while (xFindNextFile(h));
  xFindClose(h);
  return names;
}
}  // namespace

TEST(FindFile, WildcardTable) {
  const std::string dir = zamtest::ScratchDir("find");
  for (const char* f : {"b.zac", "a.zac", "C.ZAC", "model.zam", "x.zac.bak", "ab"})
    std::ofstream(dir + "/" + f) << "x";
  std::filesystem::create_directory(dir + "/sub.zac");

  using V = std::vector<std::string>;
  struct Case { std::string pattern; V want; };
  // Results are compared element by element, so order matters; the lists are in byte order, with
  // "C.ZAC" before "a.zac". "*.zac" must reach the end of the name, so it skips "x.zac.bak". "/?"
  // finds nothing because every name is longer than one character.
  const Case cases[] = {
      {dir + "/*.zac", V{"C.ZAC", "a.zac", "b.zac", "sub.zac/"}},  // names without case
      {dir + "\\*.zam", V{"model.zam"}},                            // "\\" paths
      {dir + "/?b", V{"ab"}},
      {dir + "/?", V{}},
      {dir + "/a?", V{"ab"}},
      {dir + "/*", V{"C.ZAC", "a.zac", "ab", "b.zac", "model.zam", "sub.zac/", "x.zac.bak"}},
      {dir + "/none*", V{}},
      {dir + "/nosuchdir/*", V{}},
      {dir + "/", V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(Search(c.pattern), c.want) << c.pattern;
}

TEST(FindFile, NullAndEndOfSearch) {
  // Every call takes a null handle or an empty pattern without failing, and returns null, 0, "" or
  // false.
  EXPECT_EQ(xFindFirstFile(nullptr), nullptr);
  EXPECT_EQ(xFindFirstFile(""), nullptr);
  EXPECT_EQ(xFindNextFile(nullptr), 0);
  EXPECT_STREQ(xFindGetFileStr(nullptr), "");
  EXPECT_FALSE(xFindIsDirectory(nullptr));
  xFindClose(nullptr);

  const std::string dir = zamtest::ScratchDir("find");
  std::ofstream(dir + "/only.zam") << "x";
  XFINDHANDLE h = xFindFirstFile((dir + "/*.zam").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(xFindGetFileStr(h), "only.zam");
  // After the only match, xFindNextFile keeps returning 0 and leaves the handle on that match.
  EXPECT_EQ(xFindNextFile(h), 0);
  EXPECT_EQ(xFindNextFile(h), 0);
  EXPECT_STREQ(xFindGetFileStr(h), "only.zam");  // stays on the last match
  xFindClose(h);
}

TEST(Module, LoadLookUpAndFree) {
  HINSTANCE m = xLoadLibrary("libm.so.6");  // has an extension: tried as given
  ASSERT_NE(m, nullptr) << xLoadLibraryError();
  using Fn = double (*)(double);
  auto fabsFn = reinterpret_cast<Fn>(xGetProcAddress(m, "fabs"));
  ASSERT_NE(fabsFn, nullptr);
  EXPECT_EQ(fabsFn(-2.5), 2.5);
  // A failed symbol look-up also leaves error text, which the next line checks.
  EXPECT_EQ(xGetProcAddress(m, "no_such_symbol_here"), nullptr);
  EXPECT_STRNE(xLoadLibraryError(), "");
  EXPECT_EQ(xGetProcAddress(m, nullptr), nullptr);
  // xFreeLibrary returns 1 for a handle that was loaded and 0 for null.
  EXPECT_EQ(xFreeLibrary(m), 1);
}

TEST(Module, MissingOrBadLibraries) {
  const std::string dir = zamtest::ScratchDir("module");
  EXPECT_EQ(xLoadLibrary(nullptr), nullptr);
  EXPECT_EQ(xLoadLibrary(""), nullptr);
  EXPECT_EQ(xLoadLibrary((dir + "\\plugins\\net\\net").c_str()), nullptr);
  std::ofstream(dir + "/fake.so") << "not a library";
  // fake.so exists, so the load fails on its content, not on the name, and this sets the error
  // text.
  EXPECT_EQ(xLoadLibrary((dir + "/fake").c_str()), nullptr);  // ".so" added, not loadable
  EXPECT_STRNE(xLoadLibraryError(), "");
  EXPECT_EQ(xGetProcAddress(nullptr, "x"), nullptr);
  EXPECT_EQ(xFreeLibrary(nullptr), 0);
}

TEST(Common, StartupAndCleanupRepeat) {
  // Runs start-up and clean-up twice, so the pair must work again after a clean-up.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(zam::hooks::Qxcommon_startup(), 1);
    zam::hooks::Qxcommon_cleanup();
  }
}

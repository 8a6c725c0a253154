// The plug-in manager with real shared libraries: the example plug-in, the
// test plug-ins "refuse" (registers, then refuses its start), "nostart" (no
// start-up function) and "slow", and files that are no libraries at all.
// Each test builds its own plug-in root in a scratch directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expr/registry.h"
#include "frame/globals.h"
#include "frame/hooks.h"
#include "frame/plugins.h"
#include "support/paths.h"
#include "zam/expr.h"
#include "zam/value_list.h"

namespace fs = std::filesystem;
namespace frame = zam::frame;

namespace {

// A built plug-in library: <build>/plugins/<group>/<name>/<name>.so.
std::string Built(const std::string& group, const std::string& name) {
  return std::string(ZAM_BINARY_DIR) + "/plugins/" + group + "/" + name + "/" + name + ".so";
}

// A plug-in root: <root>/<listed>/<plug-in>/<file>.
class PluginRoot {
 public:
  PluginRoot() : root_(zamtest::ScratchDir("plugins")) {}
  const std::string& Path() const { return root_; }
  void Copy(const std::string& listed, const std::string& plugin, const std::string& from,
            const std::string& file = "") {
    fs::path dir = fs::path(root_) / listed / plugin;
    fs::create_directories(dir);
    fs::copy_file(from, dir / (file.empty() ? plugin + ".so" : file),
                  fs::copy_options::overwrite_existing);
  }
  void Write(const std::string& listed, const std::string& plugin, const std::string& file,
             const std::string& text) {
    fs::path dir = fs::path(root_) / listed / plugin;
    fs::create_directories(dir);
    std::ofstream(dir / file, std::ios::binary) << text;
  }

 private:
  std::string root_;
};

std::vector<std::string> Lines(void (*list)(CCStringList&)) {
  CCStringList out;
  list(out);
  std::vector<std::string> lines;
  for (int i = 0; i < out.Length(); ++i) lines.push_back(out.Get(i)->str());
  return lines;
}

// Evaluates text without a device; the texts of the values in *values.
ZAMResult Eval(const char* text, std::vector<std::string>* values = nullptr) {
  CZAMValueList result;
  ZAMResult code = EvalExpression(CCString(text), result);
  if (values != nullptr) {
    values->clear();
    CZAMValue v;
    for (int i = 0; result.GetValueAt(i, v) == ZAM_OK; ++i) {
      CCString s;
      v.GetString(s);
      values->push_back(s.str());
    }
  }
  return code;
}

// Whether a file of that name is mapped into this process.
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(fs::weakly_canonical(path).string()) != std::string::npos;
}

class PluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZAM_OK, zam::hooks::CreateAccessFunctionTable());
    zam::hooks::RegisterBuiltinAccessFunctions();
    ASSERT_EQ(ZAM_OK, frame::InitPlugins(root_.Path().c_str()));
    frame::AddPluginDirectory("lib");
  }
  void TearDown() override {
    frame::CleanupPlugins();
    zam::hooks::DestroyAccessFunctionTable();
  }
  PluginRoot root_;
};

TEST_F(PluginsTest, ExampleStartsAnswersStopsAndIsUnloaded) {
  root_.Copy("lib", "Example", Built("examples", "example"), "example.so");
  frame::DiscoverPlugins();
  EXPECT_TRUE(frame::IsPluginRegistered("EXAMPLE"));
  EXPECT_EQ(Lines(frame::ListPlugins), std::vector<std::string>{"example,0.0.0.2,PLUGIN_UNLOADED"});

  EXPECT_EQ(0u, frame::StartPlugins());
  EXPECT_EQ(Lines(frame::ListPlugins), std::vector<std::string>{"example,1.2.3.2,PLUGIN_LOADED"});
  EXPECT_EQ(Lines(frame::ListLoadedPlugins), std::vector<std::string>{"example"});
  const std::string library = root_.Path() + "/lib/Example/example.so";
  EXPECT_TRUE(Mapped(library));

  std::vector<std::string> values;
  EXPECT_EQ(ZAM_OK, Eval("example:greet(CombineStrings(a, b))", &values));
  EXPECT_EQ(values, std::vector<std::string>{"Hello, ab"});
  EXPECT_EQ(ZAM_OK, Eval("EXAMPLE:Length([#four#])", &values));
  EXPECT_EQ(values, std::vector<std::string>{"4"});
  // Only the prefixed name reaches a plug-in's function.
  EXPECT_EQ(ZAM_ERR_NULL_DATA, Eval("greet(a)"));

  EXPECT_EQ(0, frame::StopPlugin("Example"));
  EXPECT_FALSE(frame::IsPluginRegistered("example"));
  EXPECT_TRUE(Lines(frame::ListPlugins).empty());
  EXPECT_FALSE(Mapped(library)) << "the library stays mapped after the stop";
  // Its functions fail with a clear code instead of jumping into the
  // unmapped library.
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, Eval("example:greet(a)"));
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, Eval("example:length(a)"));
  EXPECT_EQ(-1, frame::StopPlugin("example"));
}

TEST_F(PluginsTest, AStoppedPluginStartsAgain) {
  root_.Copy("lib", "example", Built("examples", "example"));
  frame::DiscoverPlugins();
  ASSERT_EQ(0u, frame::StartPlugins());
  ASSERT_EQ(0, frame::StopPlugin("example"));
  ASSERT_EQ(ZAM_ERR_NOT_FOUND, Eval("example:greet(a)"));

  frame::DiscoverPlugins();
  EXPECT_EQ(0u, frame::StartPlugins());
  std::vector<std::string> values;
  EXPECT_EQ(ZAM_OK, Eval("example:greet(again)", &values));
  EXPECT_EQ(values, std::vector<std::string>{"Hello, again"});
}

// Files that cannot start: each gets a listing line that says why, registers
// nothing, and the others start all the same.
TEST_F(PluginsTest, BrokenPluginFilesAreListedAndRegisterNothing) {
  root_.Copy("lib", "example", Built("examples", "example"));
  root_.Write("lib", "empty", "empty.so", "");
  root_.Write("lib", "text", "text.so", "this is not a shared library\n");
  root_.Copy("lib", "nostart", Built("tests", "nostart"));
  root_.Copy("lib", "refuse", Built("tests", "refuse"));
  root_.Write("lib", "example", "notes.txt", "not a library name");
  frame::DiscoverPlugins();
  // The last start-up function called is refuse's (records go by name).
  EXPECT_EQ(1u, frame::StartPlugins());

  const std::vector<std::string> lines = Lines(frame::ListPlugins);
  ASSERT_EQ(lines.size(), 5u);
  struct Expected {
    const char* line;  // the start of the line
  };
  const Expected expected[] = {
      {"empty,0.0.0.2,PLUGIN_UNLOADED,cannot load: "},
      {"example,1.2.3.2,PLUGIN_LOADED"},
      {"nostart,0.0.0.2,PLUGIN_UNLOADED,no nostartStartupPlugin"},
      {"refuse,0.0.0.2,PLUGIN_UNLOADED,start refused (1)"},
      {"text,0.0.0.2,PLUGIN_UNLOADED,cannot load: "},
  };
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(expected[i].line, 0), 0u) << lines[i];
  EXPECT_EQ(Lines(frame::ListLoadedPlugins), std::vector<std::string>{"example"});

  // The refused plug-in registered a function before refusing: it is not
  // there. Neither is any library but the example's left mapped.
  EXPECT_EQ(ZAM_ERR_NULL_DATA, Eval("refuse:hidden()"));
  EXPECT_FALSE(Mapped(root_.Path() + "/lib/refuse/refuse.so"));
  EXPECT_FALSE(Mapped(root_.Path() + "/lib/nostart/nostart.so"));
  EXPECT_EQ(ZAM_OK, Eval("example:greet(x)"));
  // Records that never started cannot be stopped.
  for (const char* name : {"empty", "text", "nostart", "refuse", "unknown"})
    EXPECT_EQ(-1, frame::StopPlugin(name)) << name;
}

TEST_F(PluginsTest, StopAllStopsEveryLoadedPlugin) {
  root_.Copy("lib", "example", Built("examples", "example"));
  root_.Copy("lib", "slow", Built("tests", "slow"));
  root_.Copy("lib", "refuse", Built("tests", "refuse"));
  frame::DiscoverPlugins();
  frame::StartPlugins();
  ASSERT_EQ(Lines(frame::ListLoadedPlugins), (std::vector<std::string>{"example", "slow"}));

  EXPECT_EQ(0, frame::StopAllPlugins());
  EXPECT_TRUE(Lines(frame::ListLoadedPlugins).empty());
  // The refused record was not loaded, so it stays listed.
  const std::vector<std::string> lines = Lines(frame::ListPlugins);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("refuse,", 0), 0u);
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, Eval("slow:wait(0)"));
  EXPECT_EQ(ZAM_ERR_NOT_FOUND, Eval("example:greet(x)"));
}

// Only plug-in directories below a listed directory count, only "*.so"
// files in them; the plug-in name is the directory's name in lower case.
TEST_F(PluginsTest, DiscoveryFollowsTheLayout) {
  root_.Copy("lib", "Example", Built("examples", "example"), "example.so");
  root_.Copy("other", "slow", Built("tests", "slow"));  // not a listed directory
  fs::copy_file(Built("tests", "slow"), fs::path(root_.Path()) / "lib" / "loose.so");
  frame::AddPluginDirectory("");         // ignored
  frame::AddPluginDirectory("missing");  // not a directory
  frame::DiscoverPlugins();
  EXPECT_EQ(Lines(frame::ListPlugins), std::vector<std::string>{"example,0.0.0.2,PLUGIN_UNLOADED"});
  EXPECT_FALSE(frame::IsPluginRegistered("slow"));
  EXPECT_FALSE(frame::IsPluginRegistered("loose"));
}

TEST(PluginRecordTest, RegisterPluginNamesAndFiles) {
  ASSERT_EQ(ZAM_OK, frame::InitPlugins("/nowhere"));
  struct Case {
    const char* file;
    const char* directory;
    const char* name;
    const char* fileName;
  };
  const Case cases[] = {
      {"/p/lib/Net/net.so", "/p/lib/Net", "net", "/p/lib/Net/net"},
      {"/p/lib/Two/a.b.so", "/p/lib/Two/", "two", "/p/lib/Two/a.b"},
      {"C:\\p\\Win\\win.dll", "C:\\p\\Win\\\\", "win", "C:\\p\\Win\\win"},
      {"/p/lib/Dot/.hidden", "/p/lib/Dot", "dot", "/p/lib/Dot/.hidden"},
  };
  for (const Case& c : cases) {
    CZAMLibRegEntry* record = frame::RegisterPlugin(c.file, c.directory, 1, nullptr);
    ASSERT_NE(record, nullptr) << c.file;
    EXPECT_STREQ(record->GetPluginName().c_str(), c.name) << c.file;
    EXPECT_STREQ(record->GetFileName().c_str(), c.fileName) << c.file;
    EXPECT_STREQ(record->GetDirectory().c_str(), c.directory) << c.file;
    EXPECT_TRUE(record->isLoadable());
    EXPECT_EQ(record->GetStatus(), CZAMLibRegEntry::PLUGIN_UNLOADED);
  }
  // A second library in the same plug-in directory: the first record stays.
  CZAMLibRegEntry* again = frame::RegisterPlugin("/p/lib/Net/other.so", "/p/lib/Net", 0, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->GetFileName().c_str(), "/p/lib/Net/net");
  frame::CleanupPlugins();
  EXPECT_FALSE(frame::IsPluginRegistered("net"));
  EXPECT_EQ(frame::RegisterPlugin("/p/x/x.so", "/p/x", 1, nullptr), nullptr);
  EXPECT_EQ(5u, frame::StartPlugins());  // no manager: no start-up function called
}

// The root and the listed directories come from the environment first, then
// from "zam.ini" in the data directory.
TEST(PluginConfigTest, EnvironmentThenProfile) {
  unsetenv("ZAM_PLUGIN_ROOT");
  unsetenv("ZAM_PLUGIN_DIRECTORIES");
  const std::string data = zamtest::ScratchDir("plugin_config");
  const CCString saved = frame::DataDirectory();
  frame::DataDirectoryForWrite() = frame::NormalizeDataDirectory(data.c_str());
  EXPECT_TRUE(frame::ConfiguredPluginRoot().IsEmpty()) << "no zam.ini yet";

  std::ofstream(fs::path(data) / "zam.ini") << "[plugins]\nroot = /from/profile \n"
                                               "directories=lib;extra\n";
  EXPECT_STREQ(frame::ConfiguredPluginRoot().c_str(), "/from/profile");
  EXPECT_STREQ(frame::ConfiguredPluginDirectories().c_str(), "lib;extra");

  setenv("ZAM_PLUGIN_ROOT", "/from/env", 1);
  setenv("ZAM_PLUGIN_DIRECTORIES", "a;b", 1);
  EXPECT_STREQ(frame::ConfiguredPluginRoot().c_str(), "/from/env");
  EXPECT_STREQ(frame::ConfiguredPluginDirectories().c_str(), "a;b");
  unsetenv("ZAM_PLUGIN_ROOT");
  unsetenv("ZAM_PLUGIN_DIRECTORIES");
  frame::DataDirectoryForWrite() = saved;
}

}  // namespace

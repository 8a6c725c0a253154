// The model subsystem inside a running library: the start-up check for
// "generic\\generic.zam" through the path cache, file sets below the
// library's model root, and the database's tables made by Create.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "frame/globals.h"
#include "model/model_files.h"
#include "support/paths.h"
#include "zam/database.h"
#include "zam/device.h"
#include "zam/library.h"

namespace {

TEST(LibraryModelsTest, CreateFindsTheGenericFileThroughThePathCache) {
  std::string data = zamtest::ScratchDir("libmodels-data");
  {
    CZAM library(zamtest::SourcePath("models").c_str(), data.c_str(), nullptr, 0, 0, 0);
    ASSERT_EQ(library.State(), ZAM_OK);
    EXPECT_TRUE(zam::model::ModelFileExists("lumatek_lp_2400"));
    EXPECT_FALSE(zam::model::ModelFileExists("lumatek_lp_9999"));

    CZAMModelFileSet set;  // below the library's model root
    EXPECT_STREQ(set.GetRoot().c_str(), zam::frame::ModelRoot().c_str());
    set.AddFile("lumatek_lp_2400\\lumatek_lp_2400.zam");
    set.AddFile("lumatek_lp\\lumatek_lp.zam");
    CCString text;
    EXPECT_EQ(set.FindEntry(text, "objects", "ZAM_VENDOR"), ZAM_OK);
    EXPECT_STREQ(text.c_str(), "Lumatek");
    EXPECT_EQ(set.GetAnsweringPosition(), 1);

    CZAMDatabase db;
    ASSERT_TRUE(db.IsValid());
    UADDR a;
    std::memset(&a, 0, sizeof(a));
    a.length = sizeof(a);
    a.node[5] = 7;
    EXPECT_EQ(db.AddDevice(a, 1), ZAM_OK);
    CZAMDevice device("000000000007,1");
    EXPECT_TRUE(device.IsValid());
  }
  EXPECT_FALSE(zam::frame::Initialized());
  CZAMDatabase after;
  EXPECT_EQ(after.GetState(), ZAM_ERR_NO_DATABASE);
}

TEST(LibraryModelsTest, CreateRefusesARootWithoutTheGenericFile) {
  std::string root = zamtest::ScratchDir("libmodels-empty");
  std::filesystem::create_directories(root + "/generic");
  std::ofstream(root + "/generic/other.zam") << "[objects]\n";
  std::string data = zamtest::ScratchDir("libmodels-data");
  CZAM library(root.c_str(), data.c_str(), nullptr, 0, 0, 0);
  EXPECT_EQ(library.State(), ZAM_ERR_MODEL_FILE);
}

}  // namespace

namespace {

// IsConnected is a Get of "ZAM_DEVICE_IS_CONNECTED", whose meaning the model
// files give; here a tree whose generic file answers with a constant.
TEST(LibraryModelsTest, IsConnectedAsksTheModelFiles) {
  struct Case {
    const char* definition;
    ZAMResult result;
    int connected;
  } cases[] = {
      {"ZAM_TRUE", ZAM_OK, 1},
      {"ZAM_FALSE", ZAM_OK, 0},
      {"[x", ZAM_ERR_NULL_DATA, 0},  // the Get fails: its code, and not connected
  };
  for (const Case& c : cases) {
    std::string root = zamtest::ScratchDir("libmodels-connected");
    std::filesystem::create_directories(root + "/generic");
    std::ofstream(root + "/generic/generic.zam")
        << "[objects]\nZAM_DEVICEMODEL=Unknown\nZAM_DEVICE_IS_CONNECTED=" << c.definition
        << "\n[object cache info]\nZAM_DEVICE_IS_CONNECTED=no_cache\n";
    std::string data = zamtest::ScratchDir("libmodels-data");
    CZAM library(root.c_str(), data.c_str(), nullptr, 0, 0, 0);
    ASSERT_EQ(library.State(), ZAM_OK);
    {
      CZAMDatabase db;
      UADDR a;
      std::memset(&a, 0, sizeof(a));
      a.length = sizeof(a);
      a.node[5] = 9;
      ASSERT_EQ(db.AddDevice(a, 1), ZAM_OK);
      CZAMDevice device("000000000009,1");
      int connected = -1;
      EXPECT_EQ(device.IsConnected(connected), c.result) << c.definition;
      EXPECT_EQ(connected, c.connected) << c.definition;

      CZAMDevice invalid;
      connected = -1;
      EXPECT_EQ(invalid.IsConnected(connected), ZAM_ERR_INVALID_STATE);
      EXPECT_EQ(connected, 0);
    }
  }
}

}  // namespace

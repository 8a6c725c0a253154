// The library's Create reads the cache policies of the model tree it is
// given, so objects made afterwards carry them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frame/globals.h"
#include "support/paths.h"
#include "zam/library.h"
#include "zam/object.h"

TEST(ObjectLibrary, CreateScansTheModelTreesCachePolicies) {
  const std::string models = zamtest::SourcePath("models");
  const std::string data = zamtest::ScratchDir("object-library-data");
  {
    // Without a database load the scan runs in Create itself.
    CZAM library(models.c_str(), data.c_str(), nullptr, 0, 0, 1);
    ASSERT_TRUE(zam::frame::Initialized());
    struct Case { const char* name; long timeout; };
    const Case cases[] = {
        {"CX_INK_LEVELS", 300},
        {"CX_SCANNER_STATE", 60},
        {"LP_DUPLEX_DEFAULT", 600},
        {"LP_MAX_SPEED_PPM", -3},
        {"NOT_IN_ANY_MODEL_FILE", -2},
    };
    for (const auto& c : cases) {
      CZAMObject object(c.name);
      EXPECT_TRUE(object.isValidObject()) << c.name;
      EXPECT_EQ(object.GetTimeout(), c.timeout) << c.name;
    }
  }
  // The last handle is gone: so are the tables.
  EXPECT_FALSE(zam::frame::Initialized());
  EXPECT_FALSE(CZAMObject("CX_INK_LEVELS").isValidObject());
}

// A purge of the cached model files reads the cache policies again from the
// files as they are now: a policy added to a family file, or to an add-on
// file, after Create is seen after the purge.
TEST(ObjectLibrary, PurgeRereadsEditedModelFiles) {
  namespace fs = std::filesystem;
  const std::string root = zamtest::ScratchDir("object-purge-models");
  const std::string data = zamtest::ScratchDir("object-purge-data");
  fs::create_directories(root + "/generic");
  fs::create_directories(root + "/purgefam");
  std::ofstream(root + "/generic/generic.zam") << "[objects]\n";
  std::ofstream(root + "/purgefam/purgefam.zam") << "[object cache info]\nPURGE_A=static\n";
  CZAM library(root.c_str(), data.c_str(), nullptr, 0, 0, 1);
  ASSERT_TRUE(zam::frame::Initialized());
  EXPECT_EQ(CZAMObject("PURGE_A").GetTimeout(), -3);

  std::ofstream(root + "/purgefam/purgefam.zam", std::ios::app) << "PURGE_B=timed;30\n";
  std::ofstream(root + "/purgefam/extra.zap") << "[object cache info]\nPURGE_C=db_only\n";
  ASSERT_EQ(library.PurgeCachedZAMFiles(), ZAM_OK);
  struct Case { const char* name; long timeout; };
  const Case cases[] = {
      {"PURGE_A", -3},  // kept: the first registration fixes it
      {"PURGE_B", 30},  // added to the family file
      {"PURGE_C", -1},  // in a new add-on file
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CZAMObject(c.name).GetTimeout(), c.timeout) << c.name;
  }
}

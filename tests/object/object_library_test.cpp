// The library's Create reads the cache policies of the model tree it is
// given, so objects made afterwards carry them.
#include <gtest/gtest.h>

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

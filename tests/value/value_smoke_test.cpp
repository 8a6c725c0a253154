// First checks of values; the conversion and comparison tables follow.
#include <gtest/gtest.h>

#include "zam/value.h"

TEST(ValueSmoke, SettersAndGetters) {
  CZAMValue v(12);
  EXPECT_EQ(v.GetValueType(), ZAM_TYPE_INTEGER);
  EXPECT_EQ(v.GetInteger(), 12);
  CCString text;
  EXPECT_EQ(v.GetString(text), ZAM_OK);
  EXPECT_EQ(text, "12");
  CZAMValue s("5", ZAM_TYPE_STRING);
  bool flag = false;
  EXPECT_EQ(v.IsGreaterThan(flag, s), ZAM_OK);
  EXPECT_TRUE(flag);
  v.Free();
  EXPECT_EQ(v.GetInteger(), -1);
}

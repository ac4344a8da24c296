// The expected hunk usage of a map, read from "hunkusage.dat" before the client game loads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "fixtures/map_fixture.h"
#include "fixtures/spine_test_support.h"

namespace {

TEST(HunkUsage, TheFirstPairOfTheMapGivesTheExpectedUsage) {
  SpineTestInitCore();
  fixtures::GameFiles files;
  cls = {};
  CL_ReadHunkUsage("maps/mp/mp_demo.d3dbsp");
  EXPECT_EQ(cls.expectedHunkUsage, 0);  // no file
  struct Case {
    std::string text;
    int expected;
  };
  const Case cases[] = {
      {"maps/mp/other.d3dbsp 10\nmaps/mp/mp_demo.d3dbsp 4096\n", 4096},
      {"MAPS/MP/MP_DEMO.D3DBSP 77\nmaps/mp/mp_demo.d3dbsp 88\n", 77},
      {"maps/mp/other.d3dbsp 10\n", 0},
      {"maps/mp/other.d3dbsp\nmaps/mp/mp_demo.d3dbsp", 0},  // pairs stay pairs: the map is a number here
      {"", 0},
  };
  for (const Case &c : cases) {
    fixtures::WriteFileBytes("hunkusage.dat", std::vector<uint8_t>(c.text.begin(), c.text.end()));
    cls.expectedHunkUsage = -1;
    CL_ReadHunkUsage("maps/mp/mp_demo.d3dbsp");
    EXPECT_EQ(cls.expectedHunkUsage, c.expected) << c.text;
  }
}

}  // namespace

// Visibility rows from the map writer's regions that cannot see each other, as the collision world
// loads them.
#include <gtest/gtest.h>

#include <string>

#include "cm_map_load.h"
#include "cm_query_fixture.h"
#include "mapwriter/mapwriter.h"

namespace cmq {
namespace {

class HiddenRegions : public QueryTest {};

// Takes the row of the cluster that holds from and tests the bit of the cluster that holds to:
// byte cluster / 8, bit cluster % 8, so cluster 10 is bit 2 of byte 1. The point to must lie in a
// leaf whose cluster is not negative, or the index would fall before the row.
bool Sees(const float *from, const float *to) {
  const uint8_t *row = CM_ClusterVisibility(cm.leafs[CM_PointLeafnum(from)].cluster);
  const int cluster = cm.leafs[CM_PointLeafnum(to)].cluster;
  return (row[cluster >> 3] >> (cluster & 7)) & 1;
}

TEST_F(HiddenRegions, ClustersAcrossThePairDoNotSeeEachOther) {
  // Two floors with slabs over them, parted by a wall from x -16 to 16. The two hidden boxes cover
  // everything on either side of that wall.
  const std::string text = "material floor 0 1\n"
                           "brush -1040 -272 -16 -16 272 0\n"
                           "brush 16 -272 -16 1040 272 0\n"
                           "brush -16 -272 -16 16 272 272\n"
                           "brush -1040 -272 256 -16 272 272\n"
                           "brush 16 -272 256 1040 272 272\n"
                           "hidden -1040 -272 -16 -16 272 272  16 -272 -16 1040 272 272\n";
  mapwriter::MapDescription d;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription(text, &d, &error)) << error;
  ASSERT_EQ(d.hidden.size(), 1u);
  Load(d, "cm_hidden");
  const float a[3] = {-500, 0, 32}, a2[3] = {-100, 100, 200}, b[3] = {500, 0, 32};
  EXPECT_FALSE(Sees(a, b));
  EXPECT_FALSE(Sees(b, a));
  EXPECT_TRUE(Sees(a, a));
  EXPECT_TRUE(Sees(a, a2));
  EXPECT_TRUE(Sees(b, b));
  // Without the statement every cluster sees every other.
  d.hidden.clear();
  Load(d, "cm_hidden_open");
  EXPECT_TRUE(Sees(a, b));
}

TEST_F(HiddenRegions, StatementNeedsTwelveNumbers) {
  mapwriter::MapDescription d;
  std::string error;
  // Eleven numbers, one short of two boxes of six.
  EXPECT_FALSE(mapwriter::ParseDescription("hidden 0 0 0 1 1 1 2 2 2 3 3\n", &d, &error));
  EXPECT_NE(error.find("hidden AMINX"), std::string::npos) << error;
}

}  // namespace
}  // namespace cmq

// The map writer's distance-level groups: a pillar in two levels becomes a group record, its
// distance table with each level's surface range, and the surfaces by map-file index.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gfx/mapwriter_lumps.h"
#include "mapwriter/mapwriter.h"

namespace {
using maplumps::F32;
using maplumps::Find;
using maplumps::U32;
using maplumps::U16;

// Four box brushes give 24 surfaces: the floor, one pillar brush in each level, and a crate. The
// floor and crate stand outside the group, so only 12 of the 24 belong to levels.
const char *kPillarMap =
    "material floor 0 1\n"
    "cell -512 -512 -64 512 512 512\n"
    "brush -512 -512 -16 512 512 0 0\n"
    "lodgroup 0 0 64 100 4000\n"
    "lodlevel 100\n"
    "brush -16 -16 0 16 16 128 0\n"
    "lodlevel 1500\n"
    "brush -8 -8 0 8 8 128 0\n"
    "lodend\n"
    "brush 300 300 0 320 320 32 0\n";

TEST(MapwriterLod, APillarInTwoLevelsWritesItsGroup) {
  mapwriter::MapDescription desc;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription(kPillarMap, &desc, &error)) << error;
  desc.renderer = true;
  const std::vector<mapwriter::BspLump> lumps = mapwriter::BuildLumps(desc);
  const mapwriter::BspLump *groups = Find(lumps, 59), *levels = Find(lumps, 60), *surfaces = Find(lumps, 61);
  ASSERT_TRUE(groups && levels && surfaces);
  ASSERT_EQ(24u, groups->bytes.size());
  EXPECT_FLOAT_EQ(64, F32(groups->bytes, 8));
  EXPECT_FLOAT_EQ(4000, F32(groups->bytes, 12));
  EXPECT_EQ(0u, U32(groups->bytes, 16));
  EXPECT_EQ(2, U16(groups->bytes, 20));
  ASSERT_EQ(36u, levels->bytes.size());
  // Two levels make three 12-byte entries. Entry 0 covers no surfaces; the levels follow it, and
  // each range starts where the one before ends, so the second starts at 0 + 6 = 6.
  const float dists[] = {100, 100, 1500};
  const uint32_t firsts[] = {0, 0, 6};
  const uint16_t counts[] = {0, 6, 6};  // a box brush has six faces
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(dists[i], F32(levels->bytes, 12 * i)) << i;
    EXPECT_EQ(firsts[i], U32(levels->bytes, 12 * i + 4)) << i;
    EXPECT_EQ(counts[i], U16(levels->bytes, 12 * i + 8)) << i;
  }
  ASSERT_EQ(48u, surfaces->bytes.size());
  const mapwriter::BspLump *surfaceLump = Find(lumps, 9);
  ASSERT_TRUE(surfaceLump);
  std::set<uint32_t> seen;
  // 48 bytes hold 12 four-byte indices. A set drops repeats, so a size of 12 proves that no
  // surface is listed twice.
  for (size_t i = 0; i < 12; ++i) seen.insert(U32(surfaces->bytes, 4 * i));
  EXPECT_EQ(12u, seen.size()) << "each surface in one level";
  EXPECT_EQ(4u * 6u, surfaceLump->bytes.size() / 28) << "floor, two levels and a crate (28-byte surfaces)";
  // The set is sorted, so its last element is the largest index; below 24, each index names a
  // record in lump 9.
  EXPECT_LT(*seen.rbegin(), 24u);
}

TEST(MapwriterLod, RefusesLevelsWithoutAGroupAndBadGroups) {
  // In turn: a level with no open group, a group line with four values instead of five, and a
  // level without its distance.
  const char *bad[] = {"lodlevel 100\n", "lodgroup 0 0 0 100\n", "lodgroup 0 0 0 100 200\nlodlevel\n"};
  for (const char *text : bad) {
    mapwriter::MapDescription desc;
    std::string error;
    EXPECT_FALSE(mapwriter::ParseDescription(text, &desc, &error)) << text;
  }
  mapwriter::MapDescription plain;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription("material floor 0 1\nbrush 0 0 0 8 8 8 0\n", &plain, &error)) << error;
  // This map has no cell line, so the flag is set by hand; the missing lump then comes from having
  // no groups.
  plain.renderer = true;
  EXPECT_EQ(nullptr, Find(mapwriter::BuildLumps(plain), 59)) << "no groups, no lump";
}
}  // namespace

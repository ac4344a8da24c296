// Entity type, event and configstring range names, and the surface type of trace flags.
#include <gtest/gtest.h>

#include <string>

#include "bgame/bgame_public.h"

namespace {

// Runs the name lookups of the shared game code over tables of inputs placed at the edges of their
// ranges, and prints the input of a row that fails. Entity types from 20 up carry an event number,
// so type 48 must read as event 28. The tables pair with the pinned enum values, since several
// lookups rest on one number being added to another.
TEST(BgNames, EntityTypeNames) {
  const struct {
    int type;
    const char *name;
  } cases[] = {
      {0, "General"},
      {4, "Missle"},
      {19, "Actor corpse"},
      {20, "Event EV_NONE (0)"},
      {48, "Event EV_FIRE_WEAPON (28)"},
      {20 + 99, "Event EV_LANDING_DEFAULT (99)"},
      {20 + 174, "Event EV_CANNOTPLANT (174)"},
      // Beyond the event table only the number is named.
      {20 + 175, "Event (175)"},
      {100000, "Event (99980)"},
      {-1, "Event (-1)"},
  };
  for (const auto &c : cases) EXPECT_EQ(std::string(BG_GetEntityTypeName(c.type)), c.name) << c.type;
}

// Landing events are reached by adding a surface type to a base, so both blocks must keep the
// order of the surface types. Tall grass is 30, so the first block ends at 99 + 30 = 129 and the
// pain block starts at 130.
TEST(BgNames, EventNumbersAndRanges) {
  EXPECT_EQ(EV_MAX_EVENTS, 175);
  EXPECT_EQ(EV_RESET_ADS, 16);
  EXPECT_EQ(EV_NIGHTVISION_REMOVE, 85);
  EXPECT_EQ(EV_FOOTSTEP_SPRINT, 94);
  EXPECT_EQ(EV_FOOTSTEP_PRONE, 97);
  EXPECT_EQ(EV_LANDING_DEFAULT, 99);
  EXPECT_EQ(EV_LANDING_DEFAULT + int(SURF_TYPE_WATER), EV_LANDING_WATER);
  EXPECT_EQ(EV_LANDING_DEFAULT + int(SURF_TYPE_TALLGRASS), EV_LANDING_TALLGRASS);
  EXPECT_EQ(EV_LANDING_PAIN_DEFAULT, 130);
  EXPECT_EQ(EV_LANDING_PAIN_DEFAULT + int(SURF_TYPE_TALLGRASS), EV_LANDING_PAIN_TALLGRASS);
  EXPECT_EQ(EV_CANNOTPLANT, 174);
  EXPECT_STREQ(bgEntityEventNames[EV_MANTLE], "EV_MANTLE");
}

TEST(BgNames, ConfigStringRangeNames) {
  const struct {
    int index;
    const char *name;
  } cases[] = {
      {20, "UNKNOWN"},        {21, "TRHINFO"},           {148, "TRHINFO"},
      {149, "UNKNOWN"},       {277, "USE_TRIG_STRINGS"}, {1331, "LOCALIZED_STRINGS"},
      {1332, "UNKNOWN"},      {1349, "UNKNOWN"},         {1350, "MODELS"},
      {1861, "MODELS"},       {2586, "SCRIPT_MENUS"},    {2618, "SERVER_MATERIALS"},
      {2882, "STATUS_ICONS"}, {2883, "UNKNOWN"},         {-5, "UNKNOWN"},
  };
  for (const auto &c : cases) EXPECT_STREQ(BG_GetConfigStringRangeName(c.index), c.name) << c.index;
  EXPECT_EQ(bgConfigStringRanges[CONFIGSTRING_RANGE_COUNT].count, 0);
}

// The type is the five bits from bit 20 up: 0x2000000 is bit 25, just above them, and must not
// change the 5.
TEST(BgNames, SurfaceTypeOfFlags) {
  const struct {
    int flags;
    int type;
  } cases[] = {
      {0, 0},
      {SURF_TYPE_WATER << 20, SURF_TYPE_WATER},
      {(SURF_TYPE_TALLGRASS << 20) | 0x2003, SURF_TYPE_TALLGRASS},
      // 31 would land on the next range's first event: it counts as "default".
      {31 << 20, 0},
      {(31 << 20) | 0x1, 0},
      {0x2000000 | (5 << 20), 5},
  };
  for (const auto &c : cases) EXPECT_EQ(BG_SurfaceTypeFromFlags(c.flags), c.type) << std::hex << c.flags;
}

}  // namespace
